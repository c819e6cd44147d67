/*
 * An object is an Assoc of instance members plus an uncounted class id, and lookups try its own
 * entries before the class's. The Execute overloads go either to run with a function handle or to
 * run_member, which looks the member up by identifier. Both pass this object's id to the thread
 * side as the method's object, with either a Params pointer or an array handle in CallArguments.
 */
#include "script/vm/qelvm_object.h"

#include <new>

#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_thread_side.h"

namespace Qelvm {

// new_block yields an id and a block with room for eight entries; the object is built in place
// there, and an empty handle is answered on failure.
Qel::HBHandle<ObjectObject> ObjectObject::New(Machine& machine, uint32_t class_id,
                                              Thread* thread) {
  uint32_t id = 0;
  void* block =
      new_block(machine, ItemType::Object, sizeof(ObjectObject), kInitialEntries, thread, id);
  if (!block) return {};
  new (block) ObjectObject(&machine, id, kInitialEntries, class_id);
  return Qel::HBHandle<ObjectObject>(id);
}

ClassObject* ObjectObject::class_object() const { return at<ClassObject>(GetMachine(), class_); }

Qel::HBHandle<Qel::ClassInterface> ObjectObject::Class() const {
  return Qel::HBHandle<Qel::ClassInterface>(class_);
}

bool ObjectObject::GetValueByKeyCRC(uint32_t checksum, Qel::Variant& result) {
  if (Assoc::GetValueByKeyCRC(checksum, result)) return true;
  ClassObject* owner = class_object();
  return owner && owner->GetValueByKeyCRC(checksum, result);
}

// Clearing result first leaves nil when the lookup fails.
bool ObjectObject::GetValueByKey(const Qel::Variant& key, Qel::Variant& result) {
  result.Clear();
  return find_member(key, result);
}

// Only identifier keys fall back to the class.
bool ObjectObject::find_member(const Variant& key, Variant& result) {
  if (GetQelvmValue(key, result, nullptr)) return true;
  // A key that is no identifier has been refused already.
  ClassObject* owner = class_object();
  return key.Is(VType::Ident) && owner && owner->GetQelvmValue(key, result, nullptr);
}

Qel::HBHandle<StringObject> ObjectObject::ItemPath() const {
  const ClassObject* owner = class_object();
  return owner ? owner->Fullname() : Qel::HBHandle<StringObject>();
}

// An already marked object stops here, which ends cycles through the class; otherwise the class is
// marked too, since class_ holds no reference of its own.
void ObjectObject::MarkAllItems() {
  if (ItemFlags() & ItemFlag::Marked) return;
  if (ClassObject* owner = class_object()) owner->MarkAllItems();
  Assoc::MarkAllItems();
}

// The class id itself counts as a reference to the class, then whatever the class references, then
// each entry's key and value.
bool ObjectObject::References(const Variant& target) {
  return search_once([&] {
    ClassObject* owner = class_object();
    if (owner && (Variant(VTag::Class, class_) == target || owner->References(target))) {
      return true;
    }
    const Entry* entries = EntryTable();
    for (int i = 0; i < entries_; ++i) {
      if (entries[i].key.References(target) || entries[i].value.References(target)) return true;
    }
    return false;
  });
}

Qel::HBHandle<IdentObject> ObjectObject::ident_of(const char* name) const {
  return GetMachine()->Idents()->GetIdent(name, nullptr);
}

// Without a thread side or with a zero function, nothing runs and the result stays nil.
Qel::Variant ObjectObject::run(uint32_t function, const CallArguments& arguments,
                               Thread* thread) {
  Qel::Variant result;
  ThreadSide* side = GetMachine()->GetThreadSide();
  if (side && function) result.RawSetWithNoAcquire(side->Execute(thread, function, arguments, Id()));
  return result;
}

// A zero identifier, a missing member or a member that is not a function raises and answers nil;
// the raise uses empty text when the key names no identifier.
Qel::Variant ObjectObject::run_member(uint32_t ident, const CallArguments& arguments,
                                      Thread* thread) {
  if (!ident) {
    raise(thread, "Qel::Object::Execute() : Null ident passed in");
    return {};
  }
  const Variant key(VTag::Ident, ident);
  Variant member;
  if (!find_member(key, member) || !member.Is(VType::Function)) {
    const auto* name = static_cast<const IdentObject*>(key.Referent());
    raise(thread, "Object has no member function called %s", name ? name->Text() : "");
    member.Clear();
    return {};
  }
  // The member's reference keeps the function while it runs.
  Qel::Variant result = run(member.Payload(), arguments, thread);
  // Releases the count that find_member added.
  member.Clear();
  return result;
}

// Params calls send array handle 0, and array calls send null Params.
Qel::Variant ObjectObject::Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                                   Qel::Params* params, Thread* thread) {
  return run(function.GetHandle(), CallArguments{params, 0}, thread);
}

Qel::Variant ObjectObject::Execute(const char* name, Qel::Params* params, Thread* thread) {
  // The object is found again by its id after ident_of, which may create an identifier.
  const uint32_t self = Id();
  const Qel::HBHandle<IdentObject> ident = ident_of(name);
  return at<ObjectObject>(GetMachine(), self)
      ->run_member(ident.GetHandle(), CallArguments{params, 0}, thread);
}

Qel::Variant ObjectObject::Execute(const Qel::HBHandle<Qel::IdentInterface>& ident,
                                   Qel::Params* params, Thread* thread) {
  return run_member(ident.GetHandle(), CallArguments{params, 0}, thread);
}

Qel::Variant ObjectObject::Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                                   const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                                   Thread* thread) {
  return run(function.GetHandle(), CallArguments{nullptr, arguments.GetHandle()}, thread);
}

Qel::Variant ObjectObject::Execute(const char* name,
                                   const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                                   Thread* thread) {
  const uint32_t self = Id();
  const Qel::HBHandle<IdentObject> ident = ident_of(name);
  return at<ObjectObject>(GetMachine(), self)
      ->run_member(ident.GetHandle(), CallArguments{nullptr, arguments.GetHandle()}, thread);
}

Qel::Variant ObjectObject::Execute(const Qel::HBHandle<Qel::IdentInterface>& ident,
                                   const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                                   Thread* thread) {
  return run_member(ident.GetHandle(), CallArguments{nullptr, arguments.GetHandle()}, thread);
}

}  // namespace Qelvm
