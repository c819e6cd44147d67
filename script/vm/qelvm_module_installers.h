#pragma once
// The machine's registry of native module installers: a copy of each registered
// installer, taken from a fixed pool and kept in a list, newest first, found by the
// identifier of its name (so names differing only in case are one name).

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/vur_pool.h"

namespace Qelvm {

class IdentObject;
class Machine;
class StringObject;

struct Installer {
  Qel::HBHandle<IdentObject> name;
  // Empty when the module has no script part.
  Qel::HBHandle<StringObject> file_name;
  const Qel::NativeFunctionInfo* functions = nullptr;
  const Qel::NativeInfo* info = nullptr;
  Qel::InstallHandler handler = nullptr;
  Installer* next = nullptr;
};

class InstallerRegistry {
 public:
  explicit InstallerRegistry(Machine& machine) : machine_(machine) {}
  InstallerRegistry(const InstallerRegistry&) = delete;
  InstallerRegistry& operator=(const InstallerRegistry&) = delete;

  // The pool of count records, from the machine's memory.
  bool Create(int count);
  // Drops every record with the pool, releasing nothing: the machine is shutting down.
  void Discard();

  // Copies the installer, with the file name given or else its own; reports and answers
  // false for a null name, a name already registered and a full pool.
  bool Register(const Qel::ModuleInstaller& installer, const char* file_name);
  // Takes the installer of that name out of the list; null when none is registered. The
  // caller gives it back with Free once nothing points at it.
  Installer* Unlink(const char* name);
  // The newest installer taken out of the list; null when none is registered.
  Installer* UnlinkFirst();
  void Free(Installer* installer);

  // The installer registered under the identifier (a handle id); null when none is.
  Installer* Find(uint32_t ident) const;
  Installer* First() const { return head_; }
  int Count() const;
  int Capacity() const { return static_cast<int>(pool_.ItemCount()); }

 private:
  Machine& machine_;
  VUR::BasePool pool_;
  Installer* head_ = nullptr;
};

}  // namespace Qelvm
