#pragma once
// The machine's modules: the pool their objects come from, a hash table that finds a
// module by the checksum of its name identifier, and the list of every module in the
// order it was made. A module that a failed import retired is out of the table (no name
// finds it) but stays, on a list of its own, until a collection finds it unreferenced.

#include <cstdint>

#include "script/vm/vur_pool.h"

namespace Qelvm {

class Machine;
class Module;
class Thread;
struct Installer;

class ModuleBank {
 public:
  static constexpr int kBuckets = 64;
  // The room a new namespace is made with.
  static constexpr int kNamespaceEntries = 8;

  explicit ModuleBank(Machine& machine) : machine_(machine) {}
  ModuleBank(const ModuleBank&) = delete;
  ModuleBank& operator=(const ModuleBank&) = delete;
  // Frees the table and the pool; the modules go with the pool, their destructors and
  // install handlers not run (the machine is shutting down).
  ~ModuleBank();

  // The bucket table, from the machine's memory; false when it cannot be had.
  bool Init(int buckets);
  bool CreatePool(int modules);

  // The module of the name (a string handle id), made when there is none; created tells
  // which. Null after reporting a blank name or an exhausted pool.
  Module* MakeModule(uint32_t name, Thread* thread, bool* created);
  // The module named by the identifier (a handle id); null when none is.
  Module* FindModule(uint32_t ident) const;
  // Takes the module out of the table, so that its name can be made afresh.
  void Retire(Module* module);

  // Modules that names find, in creation order.
  int Count() const;
  Module* Get(int i) const;
  Module* First() const { return named_.first; }

  // Marks every module something holds, with its namespace.
  void MarkAllItems();
  // Unmarks the marked modules and deletes the others; answers how many went.
  int Flush();
  // Every module attached to the installer lets go of it.
  void ForgetInstaller(const Installer* installer);
  // Modules live in their pool and never move.
  bool ResolveMemory() { return true; }
  void ClearSearchMemos();

  // What a module's Delete asks of its bank.
  void Unlink(Module* module);
  void ReturnToPool(Module* module);

  unsigned PoolCapacity() const { return pool_.ItemCount(); }
  unsigned ModulesInUse() const { return pool_.ItemsInUse(); }

 private:
  struct List {
    Module* first = nullptr;
    Module* last = nullptr;
    void Append(Module* module);
    void Remove(Module* module);
  };

  // A pool item, collecting garbage once when the pool is exhausted.
  void* take_item();
  Module*& bucket(uint32_t checksum) const { return buckets_[checksum % bucket_count_]; }
  void unlink_bucket(Module* module);
  template <typename Visit>
  void for_each(Visit visit);

  Machine& machine_;
  Module** buckets_ = nullptr;
  uint32_t bucket_count_ = 0;
  List named_;
  List retired_;
  VUR::BasePool pool_;
};

}  // namespace Qelvm
