#include "obj/elements/dispatcher_element.h"

#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/script_args.h"
#include "obj/script_message_params.h"

namespace Obj {

namespace {

constexpr checksum32 kPointer = 0xCDFB9757;  // "pointer"

Object* find(ObjectHandle& handle) {
  if (handle.IsEmpty() || g_Manager == nullptr) return nullptr;
  return g_Manager->GetObject(handle);
}

// The live object under "pointer" of the message's parameter struct; null when the value
// is no parameter struct of a script message or names no live object.
Object* pointer_of(const GameMessage& message) {
  const Qel::HBHandle<Qel::StructInterface> params = ScriptMessageParams::Read(message.GetPointer());
  if (!params) return nullptr;
  Qel::Variant value;
  if (!params->GetValueByKeyCRC(kPointer, value)) return nullptr;
  return ScriptArgs::ObjectOf(value);
}

}  // namespace

int DispatcherElement::s_forward_depth = 0;

Object* DispatcherElement::GetObjectToDispatch() { return find(target_); }

bool DispatcherElement::IsInDispatchableList(const Object* object) {
  if (object == nullptr) return false;
  for (ObjectHandle& handle : dispatchable_) {
    if (find(handle) == object) return true;
  }
  return false;
}

bool DispatcherElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>&,
                                           Qel::Variant& result) {
  if (name == kGetObjectToDispatch) result = ScriptPointerTo(GetObjectToDispatch());
  return true;
}

void DispatcherElement::HandleMessage(GameMessage& message) {
  switch (message.GetId()) {
    case kObjectAdd:
      add_object(message);
      break;
    case kObjectRemove:
      remove_object(message);
      break;
    case kObjectClear:
      clear_dispatchable_object_list();
      break;
    case kDropTarget:
      drop_target();
      break;
    default:
      forward(message);
      break;
  }
}

void DispatcherElement::add_object(GameMessage& message) {
  Object* object = pointer_of(message);
  if (object == nullptr) return;
  add_to_dispatchable_list(object);
  drop_target();
  if (Object* owner = GetOwner(); owner != nullptr) owner->MakeReference(object);
  target_ = object->GetHandle();
}

void DispatcherElement::remove_object(GameMessage& message) {
  Object* object = pointer_of(message);
  remove_from_dispatchable_list(object != nullptr ? object : GetObjectToDispatch());
}

void DispatcherElement::drop_target() {
  Object* target = GetObjectToDispatch();
  if (target != nullptr && GetOwner() != nullptr) GetOwner()->DeleteReference(target, true);
  target_.id = 0;
}

// Never to the own object, and not past the depth limit of a chain of dispatchers.
void DispatcherElement::forward(GameMessage& message) {
  Object* target = GetObjectToDispatch();
  if (target == nullptr || target == GetOwner() || s_forward_depth >= kMaxForwardDepth) return;
  ++s_forward_depth;
  target->Notify(message, false);
  --s_forward_depth;
}

bool DispatcherElement::add_to_dispatchable_list(Object* object) {
  if (IsInDispatchableList(object)) return true;
  for (ObjectHandle& handle : dispatchable_) {
    if (find(handle) == nullptr) {
      handle = object->GetHandle();
      return true;
    }
  }
  return false;
}

void DispatcherElement::remove_from_dispatchable_list(Object* object) {
  if (object == nullptr) return;
  for (ObjectHandle& handle : dispatchable_) {
    if (find(handle) != object) continue;
    if (GetObjectToDispatch() == object) drop_target();
    handle.id = 0;
    return;
  }
}

void DispatcherElement::clear_dispatchable_object_list() {
  for (ObjectHandle& handle : dispatchable_) {
    if (target_.id == handle.id) drop_target();
    handle.id = 0;
  }
}

void RegisterDispatcherElement() {
  if (g_ElementFactory == nullptr) return;
  g_ElementFactory->RegisterElement("dispatcher", &DispatcherElement::s_Create, sizeof(DispatcherElement),
                                    DispatcherElement::kCount);
}

}  // namespace Obj
