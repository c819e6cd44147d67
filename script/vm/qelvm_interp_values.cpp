/*
 * Carries out the interpreter's value ops that need the machine: joining strings and identifiers,
 * merging and pruning structs and tables, building container literals, reading properties, looking
 * up members, module data and enumerations, and declaring classes. Each op reads its operands from
 * the top of the stack the loop stored and writes its result back there. An operand of the wrong
 * kind leaves a pending code through Fail. AddValues and RemoveKeys take a flag for the plain
 * stack form: there an unowned container is first swapped for an owned copy through own_copy, so
 * the variable it came from keeps its contents. The assignment forms change a in place.
 */
#include "script/vm/qelvm_interp_values.h"

#include <cstdint>

#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_enums.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_opcodes.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"

namespace Qelvm::Interp {

namespace {

namespace Code = PendingError;

// The plain forms work on a copy of a container the stack cell does not own, so that a
// struct read from a variable is not changed through the expression.
bool own_copy(Registers& r, Variant& a) {
  // An owned cell already holds a container of its own, so it can be changed directly.
  if (a.IsOwned()) return true;
  Variant copy;
  // When the copy cannot be made, a is left as it was and false makes the caller skip the change
  // without a code.
  if (!copy.Copy(a, r.thread)) return false;
  // The copy keeps its type tag and is marked Owned and Literal, as NewContainer marks fresh
  // containers. Later plain ops on this cell then take the early return above.
  a = Variant(copy.Tag() | VFlag::Owned | VFlag::Literal, copy.Payload());
  // The stack cell reaches the copy from here on; stack cells count nothing.
  copy.Release();
  return true;
}

template <typename Object>
Qel::HBHandle<Object> handle_of(const Variant& cell) {
  // Only the payload is used: every caller has checked the cell's type before choosing Object.
  return Qel::HBHandle<Object>(cell.Payload());
}

// The string or identifier result of an addition.
void set_text(Variant& a, const Variant& result, bool plain) {
  // The plain form overwrites the stack cell as it stands; the assignment form stores through
  // StoreCell into the selected target.
  if (plain) {
    a = result;
  } else {
    StoreCell(a, result);
  }
}

// The module of a value, for property 10. A module is its own, while a function or a class gives
// its ModuleId. Other values and missing objects give 0, which property turns into nil.
uint32_t module_of(Registers& r, const Variant& v) {
  if (v.Is(VType::Module)) return v.Payload();
  if (v.Is(VType::Function)) {
    const auto* function = static_cast<const FunctionObject*>(r.machine->Object(v.Payload()));
    return function ? function->ModuleId() : 0;
  }
  if (v.Is(VType::Class)) {
    const auto* type = static_cast<const ClassObject*>(r.ItemOf(v));
    return type ? type->ModuleId() : 0;
  }
  return 0;
}

// An object is resolved to its class id, and a class cell gives its own id. ItemAt(0) is null, so
// other values and a classless object give 0, that is nil for property 9.
uint32_t bases_of(Registers& r, const Variant& v) {
  uint32_t type = 0;
  if (v.Is(VType::Object)) {
    if (const auto* object = static_cast<const ObjectObject*>(r.ItemOf(v)))
      type = object->ClassId();
  } else if (v.Is(VType::Class)) {
    type = v.Payload();
  }
  const auto* found = static_cast<const ClassObject*>(r.ItemAt(type));
  return found ? found->BaseClasses().GetHandle() : 0;
}

// Numbers past 10 give nil. For example, number 0 counts the entries of the item GetContainer
// names; when that is 0, ItemAt answers null and the count is 0.
Variant property(Registers& r, const Variant& v, uint8_t number) {
  Machine& machine = *r.machine;
  switch (number) {
    case 0: {
      const Item* item = r.ItemAt(v.GetContainer());
      return Variant::Integer(item ? item->Entries() : 0);
    }
    case 1:
      // Only strings and identifiers have a CRC here; the integer cell carries it as its raw
      // payload.
      return v.Is(VType::String) || v.Is(VType::Ident) ? Variant(VTag::Integer, v.CRC())
                                                       : Variant();
    case 2: {
      // A string that cannot be made gives nil instead of a pending code; cases 3 and 6 do the
      // same.
      const auto name = machine.GetQelvmString(v.VTypeName(), r.thread);
      return name ? Variant(VTag::String, name.GetHandle()) : Variant();
    }
    case 3: {
      const auto text = machine.GetQelvmString(v, r.thread);
      return text ? Variant(VTag::String, text.GetHandle()) : Variant();
    }
    case 4: return Variant::Number(v.ToNumber());
    case 5: return Variant::Integer(v.ToInteger());
    case 6: {
      const auto ident = machine.GetQelvmIdent(v, r.thread);
      return ident ? Variant(VTag::Ident, ident.GetHandle()) : Variant();
    }
    case 7: return Variant::Boolean(v.ToBoolean());
    case 8: {
      // Only objects have a class; an object whose ClassId is 0 answers nil as well.
      if (!v.Is(VType::Object)) return Variant();
      const auto* object = static_cast<const ObjectObject*>(r.ItemOf(v));
      return object && object->ClassId() ? Variant(VTag::Class, object->ClassId()) : Variant();
    }
    case 9: {
      const uint32_t bases = bases_of(r, v);
      return bases ? Variant(VTag::Array, bases) : Variant();
    }
    case 10: {
      const uint32_t module = module_of(r, v);
      return module ? Variant(VTag::Module, module) : Variant();
    }
    default: return Variant();
  }
}

// Values with a string of their own join with it; the others join with their text
// directly, which is never interned on its own.
Qel::HBHandle<StringObject> join_string(Registers& r, const Qel::HBHandle<StringObject>& first,
                                        const Variant& b) {
  Machine& machine = *r.machine;
  // These five types become a string object through GetQelvmString and are joined handle to
  // handle. Every other type is formatted into a local buffer of kValueTextSize bytes.
  switch (b.Code()) {
    case VType::String:
    case VType::Ident:
    case VType::Function:
    case VType::Class:
    case VType::Module: {
      const auto second = machine.GetQelvmString(b, r.thread);
      return second ? machine.ConcatQelvmStrings(first, second, r.thread)
                    : Qel::HBHandle<StringObject>();
    }
    default: {
      char text[kValueTextSize];
      int count = 0;
      // A value that cannot be formatted joins as empty text.
      if (!b.ToString(text, sizeof(text), false, count)) text[0] = '\0';
      const auto joined = machine.Strings()->ConcatText(first, text, r.thread);
      // Only this path raises an exception when the join fails. It passes the left text (empty
      // when first is null) and the right text.
      if (!joined) machine.Exception(r.thread, kConcatFailure, first ? first->Text() : "", text);
      return joined;
    }
  }
}

}  // namespace

// The item's own slot wins. The object's class is searched only when there is none, search_class
// is set and the item is an object, so a member defined on the class is found through an instance.
// A class id of 0 gives null.
Variant* FindSlot(Registers& r, Item* item, const Variant& key, bool search_class) {
  Variant* slot = item->GetItemSlot(key, r.thread);
  if (slot || !search_class || item->ItemType() != ItemType::Object) return slot;
  Item* type = r.ItemAt(static_cast<ObjectObject*>(item)->ClassId());
  return type ? type->GetItemSlot(key, r.thread) : nullptr;
}

// Tried in order: numbers, two strings, two identifiers, then a struct or table with one of the
// same type. Any other mix answers Incompatible. A failed join or copy is not a code here: a stays
// as it was and None is returned.
int AddValues(Registers& r, Variant& a, const Variant& b, uint8_t variant, bool plain) {
  if (Operations::IsNumeric(a) && Operations::IsNumeric(b)) return Operations::AddNumeric(a, b);
  Machine& machine = *r.machine;
  if (a.Is(VType::String) && b.Is(VType::String)) {
    const auto joined = machine.ConcatQelvmStrings(handle_of<StringObject>(a),
                                                   handle_of<StringObject>(b), r.thread);
    if (joined) set_text(a, Variant(VTag::String, joined.GetHandle()), plain);
    return Code::None;
  }
  if (a.Is(VType::Ident) && b.Is(VType::Ident)) {
    const auto joined = machine.Idents()->ConcatIdents(handle_of<IdentObject>(a),
                                                       handle_of<IdentObject>(b), r.thread);
    if (joined) set_text(a, Variant(VTag::Ident, joined.GetHandle()), plain);
    return Code::None;
  }
  // Comparing codes means a struct merges only a struct and a table only a table.
  if (IsStructOrTable(a) && a.Code() == b.Code()) {
    if (plain && !own_copy(r, a)) return Code::None;
    if (Assoc* target = r.AssocOf(a)) {
      // The KeepExisting bit turns overwriting off and the Recursive bit merges nested containers.
      // For example, variant 6 (2|4) keeps a's existing keys and recurses.
      target->MergeQelvm(b.Payload(), !(variant & AddBit::KeepExisting),
                         (variant & AddBit::Recursive) != 0, r.thread);
    }
    return Code::None;
  }
  return Code::Incompatible;
}

void RemoveKeys(Registers& r, Variant& a, const Variant& b, bool plain) {
  if (plain && !own_copy(r, a)) return;
  // A cell that is not associative, such as an array, is left alone without a code.
  if (Assoc* target = r.AssocOf(a)) target->RemoveKey(b, r.thread);
}

// Runs after the loop's integer fast path. Popping b leaves the left operand on top, and AddValues
// rewrites it as the result.
void Add(Registers& r, uint8_t variant) {
  const Variant b = r.Pop();
  if (const int code = AddValues(r, *r.top, b, variant, true)) r.Fail(code);
}

// The loop calls this only with a struct or table on the left; the popped right operand names the
// keys to drop.
void SubtractKeys(Registers& r) {
  const Variant b = r.Pop();
  RemoveKeys(r, *r.top, b, true);
}

// Both operands are popped and the result is pushed, so a failed join leaves the stack two cells
// shorter. Only a left side that is neither a string nor an identifier fails with BadConcat.
void Concat(Registers& r) {
  const Variant b = r.Pop();
  const Variant a = r.Pop();
  Machine& machine = *r.machine;
  if (a.Is(VType::String)) {
    const auto joined = join_string(r, handle_of<StringObject>(a), b);
    if (joined) r.Push(Variant(VTag::String, joined.GetHandle()));
  } else if (a.Is(VType::Ident)) {
    // Popped, the left side is held here alone while the right one is interned.
    const auto first = handle_of<IdentObject>(a);
    // The right side is made an identifier of its own before the join; when that fails nothing is
    // pushed.
    const auto ident = machine.GetQelvmIdent(b, r.thread);
    if (!ident) return;
    const auto joined = machine.Idents()->ConcatIdents(first, ident, r.thread);
    if (joined) r.Push(Variant(VTag::Ident, joined.GetHandle()));
  } else {
    r.Fail(Code::BadConcat);
  }
}

// The popped hint is passed to the allocator. Each new container is marked Owned and Literal, so
// the plain add and sub forms change it without copying. Any op other than NewStruct and NewArray
// makes a table.
void NewContainer(Registers& r, uint8_t op) {
  const auto hint = static_cast<int32_t>(r.Pop().Payload());
  Machine& machine = *r.machine;
  constexpr uint32_t kFresh = VFlag::Owned | VFlag::Literal;
  switch (op) {
    case Op::NewStruct:
      if (const auto made = machine.NewQelvmStruct(hint, r.thread)) {
        r.Push(Variant(VTag::Struct | kFresh, made.GetHandle()));
      }
      break;
    case Op::NewArray:
      if (const auto made = machine.NewQelvmArray(hint, r.thread)) {
        r.Push(Variant(VTag::Array | kFresh, made.GetHandle()));
      }
      break;
    default:
      if (const auto made = machine.NewQelvmTable(hint, r.thread)) {
        r.Push(Variant(VTag::Table | kFresh, made.GetHandle()));
      }
      break;
  }
}

// Stack: array, index, value. The value goes into the array at the index, and the index cell is
// incremented in place, so successive ops fill successive positions. For example, with index 3 and
// Size 5 cell 3 is set and the index becomes 4; an index of 5 fails with BadIndex.
void InitArray(Registers& r) {
  const Variant value = r.Pop();
  Variant& index = *r.top;
  auto* array =
      r.top[-1].Is(VType::Array) ? static_cast<ArrayObject*>(r.ItemOf(r.top[-1])) : nullptr;
  if (!array) {
    r.Fail(Code::Incompatible);
    return;
  }
  // at is read before the type test; the same condition rejects a non-integer index, and the
  // signed cast catches negatives.
  const auto at = static_cast<int32_t>(index.Payload());
  if (!index.Is(VType::Integer) || at < 0 || at >= array->Size()) {
    r.Fail(PendingError::BadIndex);
    return;
  }
  StoreCell(array->Cells()[at], value);
  index = Variant(index.Tag(), index.Payload() + 1);
}

// Stack: container, key, value. The key and value are popped, and the container stays on top for
// the next entry. Only structs, tables and classes take entries.
void AddEntry(Registers& r, uint8_t flags) {
  Variant value = r.Pop();
  const Variant key = r.Pop();
  const Variant& container = *r.top;
  const bool takes_entries =
      container.Is(VType::Struct) || container.Is(VType::Table) || container.Is(VType::Class);
  Assoc* target = takes_entries ? r.AssocOf(container) : nullptr;
  if (!target) {
    r.Fail(Code::Incompatible);
    return;
  }
  // The entry flags become flags on the stored value itself.
  if (flags & EntryFlag::Const) value.AddFlags(VFlag::Const);
  if (flags & EntryFlag::Private) value.AddFlags(VFlag::Private);
  // A function added to a class is marked Owned and Literal and given the class through
  // SetQelvmClass.
  if (container.Is(VType::Class) && value.Is(VType::Function)) {
    value.AddFlags(VFlag::Owned | VFlag::Literal);
    if (auto* function = static_cast<FunctionObject*>(r.machine->Object(value.Payload()))) {
      function->SetQelvmClass(container.Payload());
    }
  }
  target->SetAssocValue(key, value, r.thread);
}

void MakeWeak(Registers& r, uint8_t flags) {
  const Variant& top = *r.top;
  // Only an owned table is made weak; any other top is left unchanged without a code. The two flag
  // bits choose weak keys and weak values independently.
  if (!top.IsOwned() || !top.Is(VType::Table)) return;
  if (Item* table = r.ItemOf(top)) {
    table->MakeItemWeak((flags & WeakFlag::Keys) != 0, (flags & WeakFlag::Values) != 0);
  }
}

void MakeConst(Registers& r) {
  Variant& top = *r.top;
  // An owned item becomes a const item. Any other value, including an unowned container, only gets
  // ConstValue on this stack cell.
  Item* item = top.IsOwned() && top.HasFlags(VFlag::Item) ? r.ItemOf(top) : nullptr;
  if (item) {
    item->MakeConstItem(true);
  } else {
    top.AddFlags(VFlag::ConstValue);
  }
}

void Bind(Registers& r) {
  const Variant type = r.Pop();
  // The class is popped, and anything else fails with Incompatible.
  auto* found = type.Is(VType::Class) ? static_cast<ClassObject*>(r.ItemOf(type)) : nullptr;
  if (!found) {
    r.Fail(Code::Incompatible);
    return;
  }
  found->BindNativeFunctions(nullptr);
}

void GetProperty(Registers& r, uint8_t number) {
  // The top is replaced by the property of its value; the stack depth does not change.
  const Variant v = *r.top;
  *r.top = property(r, v, number);
}

void Member(Registers& r, uint32_t ident, bool private_access, bool with_object) {
  const Variant container = *r.top;
  // Private access is carried as a flag on the key cell.
  const Variant key(VTag::Ident | (private_access ? VFlag::Private : 0), ident);
  Item* item = r.ItemOf(container);
  // The container's class is searched too, so an object finds members defined on its class.
  Variant* slot = item ? FindSlot(r, item, key, true) : nullptr;
  if (!slot) {
    r.Fail(Code::NoReference);
    return;
  }
  Variant value = CopiedCell(*slot);
  // A member read through a const container is const as well.
  if (container.IsConstValue()) value.AddFlags(VFlag::ConstValue);
  *r.top = value;
  // The value stays in the container's place, and the object (or nil) is pushed above it: the
  // callee and object cells that call_op reads below the arguments.
  if (with_object) r.Push(container.Is(VType::Object) ? CopiedCell(container) : Variant());
}

void PushData(Registers& r, uint32_t ident) {
  // A module without a namespace and a name not found both fail with NoReference.
  Assoc* names = r.AssocOf(r.ModuleCell());
  int index;
  const Entry* entry = names ? names->GetEntry(Variant(VTag::Ident, ident), index) : nullptr;
  if (!entry) {
    r.Fail(Code::NoReference);
    return;
  }
  r.Push(CopiedCell(entry->value));
}

void PushEnum(Registers& r, uint32_t key) {
  Variant value;
  // A machine without an enumeration table and an unknown key both fail with UndefinedEnum.
  if (!r.machine->Enums() || !r.machine->Enums()->GetValue(key, value)) {
    r.Fail(Code::UndefinedEnum);
    return;
  }
  r.Push(value);
}

void DeclareClass(Registers& r, uint32_t ident, uint8_t flags) {
  const Variant base = r.Pop();
  // The popped base must be a struct, passed by its handle, or nil, passed as 0; other types fail
  // with BadBase.
  if (!base.Is(VType::Struct) && !base.IsNil()) {
    r.Fail(Code::BadBase);
    return;
  }
  // A class is public unless the Local flag is set; the new class is pushed only when it was made.
  const bool is_public = !(flags & DeclareFlag::Local);
  const auto made = r.machine->NewQelvmClass(r.module, ident, is_public,
                                             base.IsNil() ? 0 : base.Payload(), r.thread);
  if (made) r.Push(Variant(VTag::Class, made.GetHandle()));
}

}  // namespace Qelvm::Interp
