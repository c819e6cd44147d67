#pragma once
// The script machine: it owns the movable item heap every script object lives in, the
// string, identifier and enum banks, the table of fixed objects (modules, threads) that
// cells refer to by id, and the routing of its errors. It is configured by setters before
// Init and used from one thread.

#include <cstdint>

#include "script/vm/qel_base_interface.h"
#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_item_lists.h"
#include "script/vm/vur_hbmemmanager.h"
#include "script/vm/vur_memory.h"
#include "script/vm/xbool.h"

namespace Qelvm {

class EnumsBank;
class IdentBank;
class StringBank;
class StringObject;
class Thread;
class ThreadSide;

// Holds the data block the base interface fills, so that it exists before that base is
// built.
struct MachineBaseData {
  Qel::BaseData base_data_;
};

class Machine : private MachineBaseData, public Qel::BaseInterface {
 public:
  // The allocation flags of the item heap's own heaps.
  static constexpr unsigned kHeapFlags = 2048;

  // A machine allocated from memory; null when memory is null or full, or when as many
  // machines live as there are handle spaces.
  static Machine* Create(VUR::Memory* memory);
  // Shuts down and gives the machine's memory back to the source it came from.
  void Delete() override;
  // Builds the heap and the banks from the configuration; true on success. A second
  // call warns and answers true.
  xbool Init() override;
  bool IsInitialised() const { return data_->initialised; }

  // Configuration, read by Init.
  void SetStringTableSize(int size) { string_table_size_ = size < 1024 ? 1024 : size; }
  int GetStringTableSize() const { return string_table_size_; }
  void SetIdentTableSize(int size) { ident_table_size_ = size < 1024 ? 1024 : size; }
  int GetIdentTableSize() const { return ident_table_size_; }
  void ConfigMemHandles(unsigned handles, unsigned grow) {
    handles_ = handles;
    handle_grow_ = grow;
  }
  void SetInitialHeapSize(unsigned size, unsigned chunk) {
    heap_size_ = size;
    heap_chunk_ = chunk;
  }
  unsigned GetInitialHeapSize() const { return heap_size_; }
  unsigned GetInitialHeapChunkSize() const { return heap_chunk_; }
  void SetMinGrowSize(unsigned size) { min_grow_ = size; }
  unsigned GetMinGrowSize() const { return min_grow_; }

  // Formats the message (at most 2,048 characters) and raises it as a machine error.
  Qel::Exception::Action Exception(Thread* thread, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // Interns the text; when the text is not null and no string results, raises
  // "Unable to create string '%s'".
  Qel::HBHandle<StringObject> GetQelvmString(const char* text, Thread* thread);

  StringBank* Strings() const { return strings_; }
  IdentBank* Idents() const { return idents_; }
  EnumsBank* Enums() const { return enums_; }

  VUR::HBMemManager& ItemHeap() { return heap_; }
  const VUR::HBMemManager& ItemHeap() const { return heap_; }
  // A zeroed block of the item heap and its handle id; null when there is none.
  void* NewBlock(uint64_t size, uint32_t& id);
  void FreeBlock(void* block) { heap_.Free(block); }
  // The object in the block of a handle id, at its current address.
  Qel::HandleInterface* Object(uint32_t id) const {
    return static_cast<Qel::HandleInterface*>(heap_.Block(id));
  }

  // Modules and threads stay where they are built; cells name them by these ids.
  uint32_t AddFixedObject(Qel::HandleInterface* object);
  void RemoveFixedObject(uint32_t id);
  Qel::HandleInterface* FixedObject(uint32_t id) const;

  uint32_t Space() const { return space_; }

  // The heads of the item and function lists.
  ItemLists& Lists() { return lists_; }
  const ItemLists& Lists() const { return lists_; }
  // What items ask of script threads; null until the thread side installs it.
  void SetThreadSide(ThreadSide* side) { thread_side_ = side; }
  ThreadSide* GetThreadSide() const { return thread_side_; }

 private:
  Machine(VUR::Memory* memory, uint32_t space);
  ~Machine() override;

  void uninit();
  bool grow_fixed_objects();

  uint32_t space_;
  VUR::HBMemManager heap_;
  StringBank* strings_ = nullptr;
  IdentBank* idents_ = nullptr;
  EnumsBank* enums_ = nullptr;
  Qel::HandleInterface** fixed_ = nullptr;
  uint32_t fixed_capacity_ = 0;
  ItemLists lists_;
  ThreadSide* thread_side_ = nullptr;

  int string_table_size_ = 2048;
  int ident_table_size_ = 2048;
  unsigned handles_ = 10000;
  unsigned handle_grow_ = 5000;
  unsigned heap_size_ = 102400;
  unsigned heap_chunk_ = 0;
  unsigned min_grow_ = 101400;
};

}  // namespace Qelvm
