/*
 * Builds script classes on the shared associative entries: New places a class in a fresh block
 * with room for eight members, Inherit copies members from named bases and records the bases in an
 * array, and BindNativeFunctions makes member functions from native rows. Any step that allocates
 * or grows the block may move the class. So methods keep their id and, after such steps, re-read
 * the class through at<ClassObject> instead of using this.
 */
#include "script/vm/qelvm_class.h"

#include <new>

#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_handle_space.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_string.h"

namespace Qelvm {

Qel::HBHandle<ClassObject> ClassObject::New(Machine& machine, uint32_t ident, uint32_t module,
                                            Thread* thread) {
  uint32_t id = 0;
  // The block holds the ClassObject header followed by eight 16-byte entries; new_block has
  // already raised any failure.
  void* block =
      new_block(machine, ItemType::Class, sizeof(ClassObject), kInitialEntries, thread, id);
  if (!block) return {};
  new (block) ClassObject(&machine, id, kInitialEntries, ident, module);
  return Qel::HBHandle<ClassObject>(id);
}

Qel::HandleInterface* ClassObject::module() const {
  // A module id of 0 means the class has no module.
  return module_ ? HandleSpace::FixedObject(module_) : nullptr;
}

const char* ClassObject::NameText() const {
  const IdentObject* ident = ident_.Get();
  return ident ? ident->Text() : nullptr;
}

Qel::HBHandle<StringObject> ClassObject::Name() const {
  if (const IdentObject* ident = ident_.Get()) {
    return Qel::HBHandle<StringObject>(ident->StringHandle());
  }
  return GetMachine()->GetQelvmString("???", nullptr);
}

Qel::HBHandle<StringObject> ClassObject::ModuleName() const {
  if (const Qel::HandleInterface* owner = module()) {
    return Qel::HBHandle<StringObject>(owner->NameHandle());
  }
  return GetMachine()->GetQelvmString("???", nullptr);
}

Qel::HBHandle<StringObject> ClassObject::Fullname() const {
  Machine* machine = GetMachine();
  const uint32_t self = Id();
  const Qel::HBHandle<StringObject> name = Name();
  // Name() may create a string, so the class is re-read through its id; module game and class Foo
  // give "game:Foo".
  const Qel::HBHandle<StringObject> module_name = at<ClassObject>(machine, self)->ModuleName();
  const Qel::HBHandle<StringObject> colon = machine->GetQelvmString(":", nullptr);
  StringBank* strings = machine->Strings();
  return strings->ConcatStrings(strings->ConcatStrings(module_name, colon, nullptr), name,
                                nullptr);
}

Qel::Handle<Qel::HandleInterface> ClassObject::Module() const {
  return Qel::Handle<Qel::HandleInterface>(module());
}

Qel::HBHandle<ArrayObject> ClassObject::BaseClasses() const {
  return Qel::HBHandle<ArrayObject>(base_classes_);
}

int ClassObject::NumBaseClasses() const {
  const auto* bases = at<ArrayObject>(GetMachine(), base_classes_);
  return bases ? bases->Entries() : 0;
}

Qel::HBHandle<Qel::ClassInterface> ClassObject::BaseClass(int i) const {
  const auto* bases = at<ArrayObject>(GetMachine(), base_classes_);
  // An index out of range, or a cell that holds no class, gives an empty handle.
  if (!bases || i < 0 || i >= bases->Entries() || !bases->Cells()[i].Is(VType::Class)) return {};
  return Qel::HBHandle<Qel::ClassInterface>(bases->Cells()[i].Payload());
}

void ClassObject::ClearItem() {
  module_ = 0;
  Assoc::ClearItem();
}

void ClassObject::MarkAllItems() {
  // An item already marked is skipped, so cycles through members end.
  if (ItemFlags() & ItemFlag::Marked) return;
  if (Qel::HandleInterface* owner = module()) owner->Mark();
  // Neither the module nor the bases array is an entry, so both are marked here.
  if (auto* bases = at<ArrayObject>(GetMachine(), base_classes_)) bases->MarkAllItems();
  Assoc::MarkAllItems();
}

bool ClassObject::BindNativeFunctions(const Qel::NativeFunctionInfo* table) {
  Machine* machine = GetMachine();
  const uint32_t self = Id();
  // The module's rows end at one with no functions. The first row whose class name is this class's
  // identifier is bound, and no match counts as success.
  if (!table) {
    const Qel::HandleInterface* owner = module();
    const Qel::NativeInfo* rows = owner ? owner->NativeInfoTable() : nullptr;
    for (; rows && rows->functions; ++rows) {
      const Qel::HBHandle<IdentObject> name = machine->Idents()->FindIdent(rows->class_name);
      if (name && name.GetHandle() == ident_.GetHandle()) return BindNativeFunctions(rows->functions);
    }
    return true;
  }
  // Rows end at a null name; rows bound before a failing row stay bound.
  for (; table->name; ++table) {
    // Binding allocates: the class is read through its id for every row.
    if (!at<ClassObject>(machine, self)->bind_native(*table)) return false;
  }
  return true;
}

bool ClassObject::bind_native(const Qel::NativeFunctionInfo& row) {
  Machine* machine = GetMachine();
  const uint32_t self = Id();
  // Held for the whole binding: making the function may run a collection.
  const Qel::HBHandle<IdentObject> name = machine->Idents()->GetIdent(row.name, nullptr);
  if (!name) {
    machine->ReportError("Failed to add member function '%s' to class %s", row.name,
                         at<ClassObject>(machine, self)->NameText());
    return false;
  }
  const Variant key(VTag::Ident, name.GetHandle());
  const auto me = [&] { return at<ClassObject>(machine, self); };
  int index;
  // A name already present may only be rebound onto a literal native function, whose function
  // pointer is swapped in place.
  if (const Entry* entry = me()->GetEntry(key, index)) {
    const Variant& value = entry->value;
    auto* function = static_cast<FunctionObject*>(value.Referent());
    if (!value.Is(VType::Function) || !value.IsLiteral() || !function) {
      machine->ReportError("native member function name '%s' collides with existing item in class %s",
                           row.name, me()->NameText());
      return false;
    }
    if (!function->IsNative()) {
      machine->ReportError(
          "Member function '%s' already defined as a non-native member in class %s", row.name,
          me()->NameText());
      return false;
    }
    function->SetNativeFunction(row.function);
    return true;
  }
  const Qel::HBHandle<FunctionObject> function =
      FunctionObject::NewNative(*machine, row, me()->module_, name);
  // The member is owned and literal, and private when the row says so; with no thread, a failed
  // add is reported through ReportError, not raised.
  uint32_t tag = VTag::Function | VFlag::Owned | VFlag::Literal;
  if (row.flags & Qel::NativeFlag::Private) tag |= VFlag::Private;
  if (!function || !me()->SetQelvmValue(key, Variant(tag, function.GetHandle()), true, true,
                                        nullptr)) {
    machine->ReportError("Failed to add member function '%s' to class %s", row.name,
                         me()->NameText());
    return false;
  }
  // The function records the class by id, since the class may have moved during the add.
  function->SetQelvmClass(self);
  return true;
}

bool ClassObject::take_members(uint32_t base, Thread* thread) {
  Machine* machine = GetMachine();
  const uint32_t self = Id();
  // The base is re-read on each pass and its entry copied out, because adding to this class can
  // grow its block.
  for (int i = 0;; ++i) {
    const auto* source = at<ClassObject>(machine, base);
    if (i >= source->Entries()) return true;
    const Entry member = source->EntryTable()[i];
    // Inherited entries are the base's own base-class names, whose members the base already holds.
    if (member.value.Tag() & VFlag::Inherited) continue;
    // Replace is false, so a member this class already has is kept.
    if (!at<ClassObject>(machine, self)->SetQelvmValue(member.key, member.value, true, false,
                                                       thread)) {
      return false;
    }
  }
}

bool ClassObject::Inherit(uint32_t bases, Thread* thread) {
  Machine* machine = GetMachine();
  const uint32_t self = Id();
  const auto* named = at<Assoc>(machine, bases);
  // A missing or empty struct succeeds without recording a bases array.
  if (!named || named->Entries() == 0) return true;
  const Qel::HBHandle<ArrayObject> list = ArrayObject::New(*machine, named->Entries(), thread);
  if (!list) return false;
  for (int i = 0; i < list->Entries(); ++i) {
    const Entry base = at<Assoc>(machine, bases)->EntryTable()[i];
    if (!base.key.Is(VType::Ident)) {
      raise(thread, "bad Struct passed to Qelvm::ClassObject::Inherit");
      return false;
    }
    const auto* base_name = static_cast<const IdentObject*>(base.key.Referent());
    if (!base.value.Is(VType::Class)) {
      raise(thread, "%s is not a class", base_name ? base_name->Text() : "");
      return false;
    }
    // Bases go in struct order, so with A then B, a member both define comes from A.
    if (!at<ClassObject>(machine, self)->take_members(base.value.Payload(), thread)) return false;
    int index;
    auto* me = at<ClassObject>(machine, self);
    // The base's name must not be a member yet, even one just taken from the base.
    if (me->GetEntry(base.key, index)) {
      raise(thread, "%s is already defined", base_name ? base_name->Text() : "");
      return false;
    }
    // The base is stored under its name as a const member, flagged Inherited so classes deriving
    // from this one skip it; the bases array gets it without that flag.
    Variant key = base.key;
    key.MakeConst();
    const Variant value((base.value.Tag() & ~VFlag::NotCopied) | VFlag::Inherited,
                        base.value.Payload());
    if (!me->SetQelvmValue(key, value, true, true, thread)) return false;
    list->SetQelvmValue(i, Variant(base.value.Tag() & ~VFlag::NotCopied, base.value.Payload()));
  }
  // The array is recorded only when every base succeeded; members taken before a failure stay.
  at<ClassObject>(machine, self)->base_classes_ = list.GetHandle();
  return true;
}

}  // namespace Qelvm
