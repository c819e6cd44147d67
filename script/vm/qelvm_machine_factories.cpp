// The machine's factories: every heap object the host, the interpreter or a native module
// asks for is made here, its failures raised on the calling thread (the machine's own
// exception when there is none).

#include <cstring>

#include "script/vm/qel_native.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"
#include "script/vm/vur_crc.h"

namespace Qelvm {

namespace {

// The longest text form a value is named by.

Assoc* assoc_at(Machine& machine, uint32_t id) { return static_cast<Assoc*>(machine.Object(id)); }

// A member an object takes from its class: a variable, neither const nor inherited.
bool is_instance_member(const Variant& value) {
  // An entry counts only when it is not const, has no Inherited flag and is not a function, so
  // NewQelvmObject leaves methods, constants and inherited entries on the class and copies only
  // the rest into each object.
  return !value.IsConst() && !value.HasFlags(VFlag::Inherited) && !value.Is(VType::Function);
}

}  // namespace

// Unlike the struct and table makers, this raises nothing itself on failure; an empty handle
// passes straight back to the caller.
Qel::HBHandle<ArrayObject> Machine::NewQelvmArray(int size, Thread* thread) {
  return ArrayObject::New(*this, size, thread);
}

Qel::HBHandle<StructObject> Machine::NewQelvmStruct(int entries, Thread* thread) {
  Qel::HBHandle<StructObject> made = StructObject::New(*this, entries, thread);
  // Raised on the given thread; the host-facing wrappers pass a null thread, so for them the
  // failure goes to the machine's own exception.
  if (!made) Exception(thread, "Unable to create new struct");
  return made;
}

Qel::HBHandle<TableObject> Machine::NewQelvmTable(int entries, Thread* thread) {
  Qel::HBHandle<TableObject> made = TableObject::New(*this, entries, thread);
  if (!made) Exception(thread, "Unable to create new table");
  return made;
}

Qel::HBHandle<Qel::ArrayInterface> Machine::NewArray(int size) {
  return NewQelvmArray(size, nullptr);
}

Qel::HBHandle<Qel::ArrayInterface> Machine::NewArray(const Qel::Params* arguments) {
  // A null Params or a null args pointer gives an empty array, and count is then never read.
  const int count = arguments && arguments->args ? arguments->count : 0;
  Qel::HBHandle<ArrayObject> array = NewQelvmArray(count, nullptr);
  if (!array) return {};
  // Fills from the last slot down, each from the argument with the same index; for example, with
  // count 3 it sets indices 2, 1 and 0.
  for (int i = count - 1; i >= 0; --i) array->SetQelvmValue(i, arguments->args[i]);
  return array;
}

Qel::HBHandle<Qel::StructInterface> Machine::NewStruct(int entries) {
  return NewQelvmStruct(entries, nullptr);
}

Qel::HBHandle<Qel::TableInterface> Machine::NewTable(int entries) {
  return NewQelvmTable(entries, nullptr);
}

// Makes the class, links its bases, enters it under its name in the owning module's namespace,
// then binds any native functions the module declares for that name; each failure gives an empty
// handle.
Qel::HBHandle<ClassObject> Machine::NewQelvmClass(uint32_t module, uint32_t name, bool is_public,
                                                  uint32_t bases, Thread* thread) {
  // The module's fixed object supplies both the namespace that the class is entered in and the
  // native info table scanned below.
  Qel::HandleInterface* owner = FixedObject(module);
  if (!owner) {
    Exception(thread, "NewClass(): NULL module passed in");
    return {};
  }
  const auto* ident = static_cast<const IdentObject*>(HandleSpace::Object(name));
  if (!ident || ident->IsBlank()) {
    Exception(thread, "NewClass(): NULL name passed in");
    return {};
  }
  // The base may be held by nothing else (a popped stack cell) while the class is made.
  const Qel::HBHandle<Qel::HandleInterface> held_bases(bases);
  Qel::HBHandle<ClassObject> made = ClassObject::New(*this, name, module, thread);
  if (!made) {
    Exception(thread, "Unable to create new class");
    return {};
  }
  // Inherit raises its own error on failure, so nothing more is raised here before the empty
  // handle is returned.
  if (bases && !made->Inherit(bases, thread)) return {};

  const uint32_t space = owner->NamespaceHandle();
  Assoc* names = assoc_at(*this, space);
  const Variant key(VTag::Ident, name);
  int index;
  // A namespace that cannot be found is reported with the same duplicate-name message as a name
  // already present in it.
  if (!names || names->GetEntry(key, index)) {
    const auto* text = static_cast<const IdentObject*>(HandleSpace::Object(name));
    // A name with no ident prints as empty text.
    Exception(thread, "identifier %s already defined in module", text ? text->Text() : "");
    return {};
  }
  // The class is stored as an owned literal, and it is also flagged private unless is_public was
  // set.
  const uint32_t tag =
      VTag::Class | VFlag::Literal | VFlag::Owned | (is_public ? 0u : VFlag::Private);
  if (!names->SetQelvmValue(key, Variant(tag, made.GetHandle()), true, false, thread)) return {};

  // Scans the table up to the first entry whose functions pointer is null; every entry whose
  // class_name hashes to this ident's CRC binds its functions, so several entries can bind to one
  // class.
  if (const Qel::NativeInfo* info = owner->NativeInfoTable()) {
    const uint32_t checksum = static_cast<const IdentObject*>(HandleSpace::Object(name))->CRC();
    for (; info->functions; ++info) {
      if (info->class_name && Qel::GetIdentCRC(info->class_name) == checksum) {
        made->BindNativeFunctions(info->functions);
      }
    }
  }
  return made;
}

Qel::HBHandle<Qel::ClassInterface> Machine::NewClass(
    uint32_t module, const char* name, bool is_public,
    const Qel::HBHandle<Qel::StructInterface>& bases) {
  // The name is interned first; NewQelvmClass then rejects it if the handle resolves to no ident
  // or to a blank one.
  const Qel::HBHandle<IdentObject> ident = GetQelvmIdent(name, nullptr);
  return NewQelvmClass(module, ident.GetHandle(), is_public, bases.GetHandle(), nullptr);
}

// Makes the object, copies each instance member of the class into it, then runs the class's init
// function, if it has one, with either the Params or the argument array.
Qel::HBHandle<ObjectObject> Machine::NewQelvmObject(uint32_t type, Qel::Params* arguments,
                                                    uint32_t argument_array, Thread* thread) {
  Qel::HBHandle<ObjectObject> made = ObjectObject::New(*this, type, thread);
  if (!made) {
    Exception(thread, "Unable to create new object");
    return {};
  }
  // Each step may move the class and the object: both are re-read through their ids.
  for (int i = 0;; ++i) {
    const Assoc* source = assoc_at(*this, type);
    // A class that no longer resolves ends the copying early, and the object is still given its
    // init step below.
    if (!source || i >= source->Entries()) break;
    // The entry is copied out by value, so a later step that moves the class's table does not
    // leave it pointing at stale memory.
    const Entry entry = source->EntryTable()[i];
    if (!is_instance_member(entry.value)) continue;
    Variant copy;
    if (!copy.Copy(entry.value, thread)) return {};
    uint32_t tag = copy.Tag();
    // A changed payload means Copy made a new value rather than sharing the old one; that value
    // becomes owned and literal and keeps the source entry's Private flag.
    if (copy.Payload() != entry.value.Payload()) {
      tag |= VFlag::Owned | VFlag::Literal | (entry.value.Tag() & VFlag::Private);
    }
    const bool added =
        made->SetQelvmValue(entry.key, Variant(tag, copy.Payload()), true, true, thread);
    // The object reaches its members by tracing from here on.
    copy.Release();
    if (!added) return {};
  }

  Variant init;
  Assoc* source = assoc_at(*this, type);
  // Init runs only when the init ident exists and the class holds a value under it; a value that
  // is not a function is skipped but still released.
  if (source && InitIdent() &&
      source->GetQelvmValue(Variant(VTag::Ident, InitIdent().GetHandle()), init, thread)) {
    if (init.Is(VType::Function)) {
      const Qel::HBHandle<Qel::FunctionInterface> function(init.Payload());
      // A nonzero argument_array takes precedence, and arguments is then ignored.
      if (argument_array) {
        made->Execute(function, Qel::HBHandle<Qel::ArrayInterface>(argument_array), thread);
      } else {
        made->Execute(function, arguments, thread);
      }
    }
    init.Release();
  }
  return made;
}

Qel::HBHandle<Qel::ObjectInterface> Machine::NewObject(
    const Qel::HBHandle<Qel::ClassInterface>& type, Qel::Params* arguments) {
  return NewQelvmObject(type.GetHandle(), arguments, 0, nullptr);
}

Qel::HBHandle<Qel::ObjectInterface> Machine::NewObject(
    const Qel::HBHandle<Qel::ClassInterface>& type,
    const Qel::HBHandle<Qel::ArrayInterface>& arguments) {
  return NewQelvmObject(type.GetHandle(), nullptr, arguments.GetHandle(), nullptr);
}

Qel::HBHandle<Qel::StringInterface> Machine::FindString(const char* text) const {
  // Before the string bank exists this gives an empty handle rather than searching.
  return strings_ ? strings_->FindString(text) : Qel::HBHandle<StringObject>();
}

Qel::HBHandle<Qel::StringInterface> Machine::FindStringByCrc(uint32_t checksum) const {
  return strings_ ? strings_->FindStringByCrc(checksum) : Qel::HBHandle<StringObject>();
}

Qel::HBHandle<Qel::IdentInterface> Machine::FindIdent(const char* text) const {
  return idents_ ? idents_->FindIdent(text) : Qel::HBHandle<IdentObject>();
}

Qel::HBHandle<Qel::IdentInterface> Machine::FindIdentByCrc(uint32_t checksum) const {
  return idents_ ? idents_->FindIdentByCrc(checksum) : Qel::HBHandle<IdentObject>();
}

Qel::HBHandle<Qel::StringInterface> Machine::GetString(const char* text) {
  return GetQelvmString(text, nullptr);
}

Qel::HBHandle<Qel::IdentInterface> Machine::GetIdent(const char* text) {
  return GetQelvmIdent(text, nullptr);
}

Qel::HBHandle<Qel::IdentInterface> Machine::GetIdent(
    const Qel::HBHandle<Qel::StringInterface>& text) {
  // A null string handle gives an empty ident.
  return text ? GetQelvmIdent(text->Text(), nullptr) : Qel::HBHandle<IdentObject>();
}

Qel::HBHandle<Qel::StringInterface> Machine::GetString(const Variant& value) {
  return GetQelvmString(value, nullptr);
}

Qel::HBHandle<Qel::IdentInterface> Machine::GetIdent(const Variant& value) {
  return GetQelvmIdent(value, nullptr);
}

Qel::HBHandle<IdentObject> Machine::GetQelvmIdent(const char* text, Thread* thread) {
  return idents_ ? idents_->GetIdent(text, thread) : Qel::HBHandle<IdentObject>();
}

// Strings pass through unchanged; idents, functions, classes and modules give the string of their
// name; every other type is rendered as text and interned.
Qel::HBHandle<StringObject> Machine::GetQelvmString(const Variant& value, Thread* thread) {
  switch (value.Code()) {
    case VType::String:
      // The same string object is handed back, and no new string is interned.
      return Qel::HBHandle<StringObject>(value.Payload());
    case VType::Ident:
      return value.IdentString();
    case VType::Function:
    case VType::Class: {
      // Functions and classes are named through their name ident, so they share the string of that
      // ident.
      const Variant name(VTag::Ident, value.NameIdent().GetHandle());
      return name.IdentString();
    }
    case VType::Module:
      return value.ModuleName();
    default: {
      char text[kValueTextSize];
      int count = 0;
      // If rendering fails, the buffer is emptied, so an empty text is interned instead.
      if (!value.ToString(text, sizeof(text), false, count)) text[0] = '\0';
      return GetQelvmString(text, thread);
    }
  }
}

Qel::HBHandle<IdentObject> Machine::GetQelvmIdent(const Variant& value, Thread* thread) {
  switch (value.Code()) {
    case VType::Ident:
      return Qel::HBHandle<IdentObject>(value.Payload());
    case VType::Function:
    case VType::Class:
      return value.NameIdent();
    default: {
      // Any other value goes through its string form; for example, an integer is rendered as text
      // and that text is interned as an ident.
      const Qel::HBHandle<StringObject> text = GetQelvmString(value, thread);
      return text ? GetQelvmIdent(text->Text(), thread) : Qel::HBHandle<IdentObject>();
    }
  }
}

Qel::HBHandle<StringObject> Machine::ConcatQelvmStrings(const Qel::HBHandle<StringObject>& first,
                                                        const Qel::HBHandle<StringObject>& second,
                                                        Thread* thread) {
  // check_init guards the use of strings_ below.
  if (!check_init("ConcatStrings")) return {};
  Qel::HBHandle<StringObject> joined = strings_->ConcatStrings(first, second, thread);
  if (!joined) {
    // Both texts are formatted into the message, and a null handle shows as empty text.
    Exception(thread, kConcatFailure, first ? first->Text() : "", second ? second->Text() : "");
  }
  return joined;
}

}  // namespace Qelvm
