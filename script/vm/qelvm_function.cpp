/*
 * Creates, names, links and collects function objects. New sizes one item-heap block for the
 * fields, the 4-byte-aligned code, the child id table and the parameter table, constructs the
 * object there and files it on the live list. NewNative builds the codeless kind bound to a native
 * entry. Loaders then fill it through the setters; SetParam and SetImage count what they keep, and
 * the destructor releases it. In a collection, MarkAllItems flags what is reachable, SweepGarbage
 * moves the rest to the garbage list, and Delete destroys the object and frees its block. Because
 * the block can move, Fullname fetches itself again by id and ResolveMemory records how far the
 * code went.
 */
#include "script/vm/qelvm_function.h"

#include <cstring>
#include <new>

#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_handle_space.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_image_info.h"
#include "script/vm/qelvm_index_map.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_string.h"

namespace Qelvm {

namespace {

// Rounds up to a multiple of 4, for example 5 to 8 and 8 to 8, so the child table after the code
// stays 4-byte aligned.
uint32_t aligned(uint32_t size) { return (size + 3u) & ~3u; }

}  // namespace

Qel::HBHandle<FunctionObject> FunctionObject::New(Machine& machine, const Shape& shape) {
  uint32_t id = 0;
  void* block = nullptr;
  // Negative counts cannot be sized; they fall through to the failure below.
  if (shape.children >= 0 && shape.params >= 0) {
    // Summed in 64 bits so that large counts cannot wrap the request.
    const uint64_t bytes = sizeof(FunctionObject) + uint64_t(aligned(shape.code_size)) +
                           uint64_t(shape.children) * sizeof(uint32_t) +
                           uint64_t(shape.params) * sizeof(Param);
    // Rejects code sizes that aligned would wrap past UINT32_MAX.
    if (shape.code_size <= UINT32_MAX - 3) block = machine.NewBlock(bytes, id);
  }
  if (!block) {
    machine.Exception(nullptr, "Unable to create new Qel::Function");
    return {};
  }
  auto* function = new (block) FunctionObject(&machine, shape);
  // flags_ is still 0 here, so list_head chooses the live list.
  function->push(id);
  return Qel::HBHandle<FunctionObject>(id);
}

Qel::HBHandle<FunctionObject> FunctionObject::NewNative(Machine& machine,
                                                        const Qel::NativeFunctionInfo& row,
                                                        uint32_t module) {
  // Interns the row's name, which may create the identifier.
  return NewNative(machine, row, module, machine.Idents()->GetIdent(row.name, nullptr));
}

Qel::HBHandle<FunctionObject> FunctionObject::NewNative(Machine& machine,
                                                        const Qel::NativeFunctionInfo& row,
                                                        uint32_t module,
                                                        const Qel::HBHandle<IdentObject>& ident) {
  // An empty Shape leaves no room for code, children or parameters.
  Qel::HBHandle<FunctionObject> function = New(machine, Shape{});
  if (!function) return {};
  function->SetIdent(ident.GetHandle());
  function->module_ = module;
  function->native_ = row.function;
  function->flags_ |= FunctionFlag::Native;
  if (row.flags & Qel::NativeFlag::Private) function->flags_ |= FunctionFlag::Private;
  return function;
}

FunctionObject::FunctionObject(Machine* machine, const Shape& shape)
    : machine_(machine),
      child_capacity_(shape.children),
      param_count_(shape.params),
      code_size_(shape.code_size),
      aligned_code_size_(aligned(shape.code_size)) {
  // Records where the code starts so that ResolveMemory can later measure a move.
  if (code_size_) code_pointer_ = reinterpret_cast<uintptr_t>(code_bytes());
}

FunctionObject::~FunctionObject() {
  // Drops the counts SetParam took.
  for (int i = 0; i < param_count_; ++i) HandleSpace::Release(params()[i].ident);
  // Must run while the block is still registered, since it looks up its own id through the heap.
  unlink(id());
  if (image_info_) image_info_->Release();
  if (index_map_) index_map_->Release();
}

void FunctionObject::Delete() {
  // Kept in a local because the object is destroyed before the block is freed.
  Machine* machine = machine_;
  this->~FunctionObject();
  machine->FreeBlock(this);
}

uint32_t FunctionObject::id() const {
  // The id of this block's heap handle, or 0 when the heap has none for this address.
  const VUR::MemHandle* handle = machine_->ItemHeap().GetHandle(this);
  return handle ? handle->Id() : 0;
}

FunctionObject* FunctionObject::at(uint32_t id) const {
  return static_cast<FunctionObject*>(machine_->Object(id));
}

Qel::HandleInterface* FunctionObject::module() const {
  return module_ ? HandleSpace::FixedObject(module_) : nullptr;
}

// A reference into the machine's lists, chosen by the Garbage flag; unlink and push write through
// it, so the flag must match the list the function is on.
uint32_t& FunctionObject::list_head() {
  ItemLists& lists = machine_->Lists();
  return (flags_ & FunctionFlag::Garbage) ? lists.garbage_functions : lists.live_functions;
}

void FunctionObject::unlink(uint32_t id) {
  if (next_) at(next_)->previous_ = previous_;
  if (previous_) at(previous_)->next_ = next_;
  uint32_t& head = list_head();
  // Only the head needs moving; a function elsewhere in the list has a previous node that was
  // already patched.
  if (head == id) head = next_;
  next_ = 0;
  previous_ = 0;
}

void FunctionObject::push(uint32_t id) {
  uint32_t& head = list_head();
  next_ = head;
  previous_ = 0;
  if (head) at(head)->previous_ = id;
  head = id;
}

const char* FunctionObject::NameText() const {
  const IdentObject* ident = ident_.Get();
  return ident ? ident->Text() : nullptr;
}

Qel::HBHandle<StringObject> FunctionObject::Name() const {
  if (const IdentObject* ident = ident_.Get()) return Qel::HBHandle<StringObject>(ident->StringHandle());
  return machine_->GetQelvmString("???", nullptr);
}

Qel::HBHandle<StringObject> FunctionObject::ModuleName() const {
  if (const Qel::HandleInterface* owner = module()) {
    return Qel::HBHandle<StringObject>(owner->NameHandle());
  }
  return machine_->GetQelvmString("???", nullptr);
}

// The pieces are held through handles and this function is read before any of them is
// made: every string made may move it.
Qel::HBHandle<StringObject> FunctionObject::Fullname() const {
  Machine* machine = machine_;
  const uint32_t self = id();
  // Name may create a string and so move this block; me is fetched again by id after it.
  const Qel::HBHandle<StringObject> name = Name();
  const FunctionObject* me = at(self);
  const auto* owner = static_cast<const ClassObject*>(machine->Object(me->class_));
  // A class member takes the class's prefix even when it also has a parent.
  const FunctionObject* parent = owner ? nullptr : at(me->parent_);
  const Qel::HBHandle<StringObject> prefix =
      owner ? owner->Fullname() : parent ? parent->Fullname() : me->ModuleName();
  const Qel::HBHandle<StringObject> mark =
      machine->GetQelvmString(owner || parent ? "." : ":", nullptr);
  StringBank* strings = machine->Strings();
  return strings->ConcatStrings(strings->ConcatStrings(prefix, mark, nullptr), name, nullptr);
}

Qel::Handle<Qel::HandleInterface> FunctionObject::Module() const {
  return Qel::Handle<Qel::HandleInterface>(module());
}

Qel::HBHandle<ClassObject> FunctionObject::Class() const { return Qel::HBHandle<ClassObject>(class_); }

Qel::HBHandle<IdentObject> FunctionObject::Ident() const { return ident_; }

Qel::HBHandle<Qel::FunctionInterface> FunctionObject::GetParent() const {
  return Qel::HBHandle<Qel::FunctionInterface>(parent_);
}

Qel::HBHandle<Qel::FunctionInterface> FunctionObject::GetChild(const char* name) const {
  // FindIdent never creates an identifier, so an unknown name returns empty before the loop.
  const Qel::HBHandle<IdentObject> ident = machine_->Idents()->FindIdent(name);
  if (!ident) return {};
  for (int i = 0; i < child_count_; ++i) {
    const FunctionObject* child = at(children()[i]);
    // Matched by identifier handle; the first child with that handle wins.
    if (child && child->ident_.GetHandle() == ident.GetHandle()) {
      return Qel::HBHandle<Qel::FunctionInterface>(children()[i]);
    }
  }
  return {};
}

uint32_t FunctionObject::GetChildFunctionHandle(int i) const {
  return i >= 0 && i < child_count_ ? children()[i] : 0;
}

Qel::HBHandle<FunctionObject> FunctionObject::GetChildFunction(int i) const {
  return Qel::HBHandle<FunctionObject>(GetChildFunctionHandle(i));
}

void FunctionObject::AddChildFunction(uint32_t child) {
  FunctionObject* function = at(child);
  // Silently ignored when the id is not an object or the table is full.
  if (!function || child_count_ >= child_capacity_) return;
  children()[child_count_++] = child;
  // Only the parent link is set; the child's class is left as it was, and Fullname checks the
  // class first.
  function->parent_ = id();
}

Qel::HBHandle<IdentObject> FunctionObject::GetParamIdent(int i) const {
  if (i < 0 || i >= param_count_) return {};
  return Qel::HBHandle<IdentObject>(params()[i].ident);
}

bool FunctionObject::IsParamConst(int i) const {
  return i >= 0 && i < param_count_ && params()[i].is_const;
}

void FunctionObject::SetParam(int i, uint32_t ident, bool is_const) {
  if (i < 0 || i >= param_count_) return;
  // Acquired before the old one is released, so setting the same identifier again never drops its
  // count to zero in between.
  HandleSpace::Acquire(ident);
  HandleSpace::Release(params()[i].ident);
  params()[i] = Param{ident, is_const ? 1u : 0u};
  // Never cleared, so it stays set once any parameter has been const.
  if (is_const) flags_ |= FunctionFlag::ConstParams;
}

void FunctionObject::SetIndexes(int32_t function, int32_t parent) {
  function_index_ = function;
  parent_index_ = parent;
}

void FunctionObject::SetFrame(int32_t max_locals, int32_t max_stack) {
  max_locals_ = max_locals;
  max_stack_ = max_stack;
}

void FunctionObject::SetSpan(int32_t start_line, int32_t start_column, int32_t end_line,
                             int32_t end_column) {
  start_line_ = start_line;
  start_column_ = start_column;
  end_line_ = end_line;
  end_column_ = end_column;
}

void FunctionObject::SetCode(const uint8_t* code) {
  // The caller must supply at least code_size_ bytes.
  if (code && code_size_) std::memcpy(code_bytes(), code, code_size_);
}

void FunctionObject::SetImage(IndexMapObject* index_map, Qel::ImageInfoInterface* image_info) {
  // Acquires before releasing, so passing the objects already held keeps them alive.
  if (index_map) index_map->Acquire();
  if (image_info) image_info->Acquire();
  if (index_map_) index_map_->Release();
  if (image_info_) image_info_->Release();
  index_map_ = index_map;
  image_info_ = image_info;
}

const uint8_t* FunctionObject::Code() const { return code_size_ ? code_bytes() : nullptr; }

bool FunctionObject::AddrToFLAddr(const uint8_t* address, uint32_t& offset) const {
  // Unsigned arithmetic: with the code at 0x1000 and 16 bytes long, 0x1008 gives 8 (true), while
  // 0x0fff wraps to 0xffffffff (false).
  offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) -
                                 reinterpret_cast<uintptr_t>(Code()));
  return offset < code_size_;
}

bool FunctionObject::AddrToLAddr(const uint8_t* address, uint32_t& laddress) const {
  uint32_t offset = 0;
  if (!AddrToFLAddr(address, offset)) return false;
  // For example, base 0x200 and offset 8 give 0x208.
  laddress = offset + local_base_;
  return true;
}

bool FunctionObject::ResolveMemory() {
  if (code_size_) {
    const auto now = reinterpret_cast<uintptr_t>(code_bytes());
    // For example, code moved from 0x1000 to 0x1400 gives 0x400; the delta stays until
    // ClearRelocation.
    relocation_delta_ = static_cast<int32_t>(now - code_pointer_);
    code_pointer_ = now;
  }
  return true;
}

unsigned FunctionObject::MemoryUsed() const {
  // The heap's real size of the block, which may exceed the size asked for.
  unsigned bytes = machine_->ItemHeap().GetRealSize(this);
  for (int i = 0; i < child_count_; ++i) {
    if (const FunctionObject* child = at(children()[i])) bytes += child->MemoryUsed();
  }
  return bytes;
}

void FunctionObject::MarkAllItems() {
  // Stops at a function already marked, so the parent and child links cannot loop.
  if (flags_ & FunctionFlag::Marked) return;
  flags_ |= FunctionFlag::Marked;
  if (Qel::HandleInterface* owner = module()) owner->Mark();
  // The parent and the class are read by Fullname: they must not go before the function.
  if (FunctionObject* parent = at(parent_)) parent->MarkAllItems();
  if (Qel::HandleInterface* owner = machine_->Object(class_)) owner->Mark();
  for (int i = 0; i < child_count_; ++i) {
    if (FunctionObject* child = at(children()[i])) child->MarkAllItems();
  }
}

bool FunctionObject::SweepGarbage() {
  // The mark is cleared so that the next mark phase starts fresh.
  if (flags_ & FunctionFlag::Marked) {
    flags_ &= ~FunctionFlag::Marked;
    return false;
  }
  const uint32_t self = id();
  // Unlinked while still flagged live, so unlink adjusts the live head; pushed after the flag is
  // set, so it lands on the garbage list.
  unlink(self);
  flags_ |= FunctionFlag::Garbage;
  push(self);
  return true;
}

bool FunctionObject::References(const Variant& target) {
  // Answers from the memo until ClearSearchMemo; a function reached again while its own search is
  // still running answers false, because Found is not yet set.
  if (flags_ & FunctionFlag::Visited) return flags_ & FunctionFlag::Found;
  flags_ |= FunctionFlag::Visited;
  // A zero id counts as no reference; any other id is wrapped as a cell of that tag and asked
  // whether it reaches the target.
  const auto references = [&](uint32_t tag, uint32_t id) {
    const Variant cell(tag, id);
    return id && cell.References(target);
  };
  bool found = false;
  if (Qel::HandleInterface* owner = module()) {
    // A direct match on the module's id, or anything the module itself references.
    found = (target.Is(VType::Module) && target.Payload() == module_) ||
            owner->References(target);
  }
  // Each test runs only while nothing has been found yet.
  found = found || (index_map_ && index_map_->References(target.Tag(), target.Payload()));
  found = found || references(VTag::Function, parent_);
  found = found || references(VTag::Class, class_);
  found = found || (target.Is(VType::Ident) && target.Payload() == ident_.GetHandle());
  for (int i = 0; !found && i < child_count_; ++i) {
    found = references(VTag::Function, children()[i]);
  }
  if (found) flags_ |= FunctionFlag::Found;
  return found;
}

}  // namespace Qelvm
