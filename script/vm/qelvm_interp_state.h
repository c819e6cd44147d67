#pragma once
// The interpreter's working state for one run: raw pointers into the thread's stack and
// the current function's code and index map, copied out of the thread's context so the
// loop touches the thread only around calls, returns and exits. The pointers are valid
// while the heaps stay locked: every call (the only place a block can move) is followed
// by Load, and anything that can call out or collect is preceded by Store.
//
// The pending slot is the target an assignment selected (a local, a parameter, a
// container entry, or nothing yet for a table key to be added) together with the
// container, key and value that go with it; the three cells hold counted references.

#include <cstdint>

#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_index_map.h"
#include "script/vm/qelvm_item.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_operations.h"
#include "script/vm/qelvm_stack.h"
#include "script/vm/qelvm_thread.h"
#include "script/vm/qelvm_variant.h"

namespace Qelvm {
class Assoc;
}

namespace Qelvm::Interp {

// A struct or a table: the containers the addition family merges and sub takes keys from.
inline bool IsStructOrTable(const Variant& cell) {
  return cell.Is(VType::Struct) || cell.Is(VType::Table);
}

struct Pending {
  bool active = false;
  Variant* slot = nullptr;
  Variant container;
  Variant key;
  Variant value;
  uint8_t flags = 0;  // the reference flags, kind in the low three bits

  void Begin(uint8_t reference_flags) {
    End();
    active = true;
    flags = reference_flags;
  }
  // The cells take their references as they are set.
  void SetContainer(const Variant& cell) { set(container, cell); }
  void SetKey(const Variant& cell) { set(key, cell); }
  void SetValue(const Variant& cell) { set(value, cell); }
  void End() {
    clear(container);
    clear(key);
    clear(value);
    slot = nullptr;
    flags = 0;
    active = false;
  }

 private:
  // Only cells of counted objects take references: the others skip the object lookup.
  static bool counted(const Variant& cell) {
    return cell.Tag() & (VFlag::Handle | VFlag::HBHandle);
  }
  static void set(Variant& cell, const Variant& from) {
    if (counted(from)) from.Acquire();
    if (counted(cell)) cell.Release();
    cell = from;
  }
  static void clear(Variant& cell) {
    if (counted(cell)) cell.Release();
    cell = Variant();
  }
};

// Where the run goes on after an op that leaves the loop's straight line.
enum class Flow : uint8_t {
  Checked,    // the error test, then the next instruction
  Entered,    // the next instruction of a context just entered, unchecked
  EntryLeft,  // the call that started the run has returned or gone
  Leave,      // the run ends
};

struct Registers {
  Thread* thread = nullptr;
  Machine* machine = nullptr;
  FunctionObject* function = nullptr;

  Variant* base = nullptr;   // stack cell 0
  Variant* top = nullptr;    // the most recently pushed cell
  Variant* frame = nullptr;  // the frame base: the current call's operands lie above it
  Variant* limit = nullptr;  // the highest cell the function's operand stack may reach
  Variant* locals = nullptr;
  Variant* params = nullptr;
  Variant* missing = nullptr;
  int32_t argc = 0;
  int32_t missing_count = 0;
  int32_t local_count = 0;
  int32_t live_locals = 0;

  const uint8_t* code = nullptr;
  uint32_t code_size = 0;
  int32_t max_stack = 0;
  const uint8_t* pc = nullptr;     // the next byte to read
  const uint8_t* start = nullptr;  // the first byte of the instruction being run

  const uint32_t* strings = nullptr;
  const uint32_t* idents = nullptr;
  const uint32_t* data32 = nullptr;
  const uint64_t* data64 = nullptr;
  int32_t num_data32 = 0;

  uint32_t module = 0;
  uint32_t self = 0;

  Pending pending;

  // Copies the thread's current context and stack into the registers; false when the
  // context has no script code to run.
  bool Load();
  // Writes pc (the next instruction), top and live locals back into the thread.
  void Store() { StoreAt(pc); }
  void StoreAt(const uint8_t* position);

  int32_t Depth() const { return static_cast<int32_t>(top - frame); }
  void Push(const Variant& cell) { *++top = cell; }
  Variant Pop() { return *top--; }
  // Parameter n: the argument when passed, else its missing cell.
  Variant& Param(int32_t n) { return n < argc ? params[n] : missing[n - argc]; }
  // Whether parameter n exists at all (passed or declared).
  bool HasParam(int32_t n) const { return n >= 0 && n < argc + missing_count; }
  bool HasLocal(int32_t n) const { return n >= 0 && n < local_count; }

  // Leaves the code on the thread unless one is pending already (the first failure is
  // the one reported).
  void Fail(int code) const {
    if (thread->PendingCode() == 0) thread->SetPendingCode(code);
  }
  bool Failed() const { return thread->Error(); }

  // The container cell of the current module (the namespace's owner).
  Variant ModuleCell() const { return Variant(VTag::Module, module); }
  // The item behind a container cell: the payload of an item cell, the namespace of a
  // module; null for anything else.
  Item* ItemOf(const Variant& cell) const;
  Item* ItemAt(uint32_t id) const { return id ? static_cast<Item*>(machine->Object(id)) : nullptr; }
  // The associative item (struct, table, class, object, namespace) behind a cell.
  Assoc* AssocOf(const Variant& cell) const;
  uint32_t Ident(int32_t index) const { return idents[index]; }

 private:
  // The function's code and tables, kept from the last load while they stay valid.
  bool load_function(uint32_t id);
  uint32_t loaded_id_ = 0;
  unsigned loaded_collections_ = 0;
  unsigned loaded_compactions_ = 0;
};

// Inline: the interpreter runs these around every call and return.
inline bool Registers::Load() {
  const Context& context = thread->CurrentContext();
  const Stack& stack = thread->GetStack();
  base = stack.Cell(0);
  top = base + stack.TopIndex();
  frame = base + stack.FrameBaseIndex();
  locals = base + context.locals;
  params = base + context.params;
  missing = base + context.missing_params;
  argc = context.argc;
  missing_count = context.missing_count;
  local_count = context.local_count;
  live_locals = context.live_locals;
  module = context.module;
  self = context.self;
  if (!load_function(context.function)) return false;
  if (context.pc >= code_size) return false;
  pc = code + context.pc;
  start = pc;
  limit = frame + max_stack;
  return true;
}

inline bool Registers::load_function(uint32_t id) {
  // A function's block moves only when the heap is compacted, and its id can name
  // another function only after a collection: until either happens the copies hold.
  const unsigned collections = machine->NumGarbageCollections();
  const unsigned compactions = machine->NumHeapCompactions();
  if (function && id == loaded_id_ && collections == loaded_collections_ &&
      compactions == loaded_compactions_) {
    return true;
  }
  loaded_id_ = 0;
  // Only call_start puts a function into a context, and only after checking its type.
  function = id ? static_cast<FunctionObject*>(machine->Object(id)) : nullptr;
  code = function ? function->Code() : nullptr;
  if (!code) {
    function = nullptr;
    return false;
  }
  code_size = function->CodeSize();
  max_stack = function->MaxStack();
  const IndexMapObject* map = function->IndexMap();
  strings = map ? map->Strings() : nullptr;
  idents = map ? map->Idents() : nullptr;
  data32 = map ? map->Data32Table() : nullptr;
  data64 = map ? map->Data64Table() : nullptr;
  num_data32 = map ? map->NumData32() : 0;
  loaded_id_ = id;
  loaded_collections_ = collections;
  loaded_compactions_ = compactions;
  return true;
}

inline void Registers::StoreAt(const uint8_t* position) {
  Context& context = thread->CurrentContext();
  context.pc = static_cast<uint32_t>(position - code);
  context.live_locals = live_locals;
  thread->GetStack().SetTopIndex(static_cast<int32_t>(top - base));
}

}  // namespace Qelvm::Interp
