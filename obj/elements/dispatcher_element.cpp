/*
 * Resolves the dispatcher's stored handles to live objects through the object manager; an empty
 * handle or an absent manager gives null.
 */
#include "obj/elements/dispatcher_element.h"

#include "obj/manager.h"

namespace Obj {

namespace {

Object* find(ObjectHandle& handle) {
  if (handle.IsEmpty() || g_Manager == nullptr) return nullptr;
  return g_Manager->GetObject(handle);
}

}  // namespace

Object* DispatcherElement::GetObjectToDispatch() { return find(target_); }

bool DispatcherElement::IsInDispatchableList(const Object* object) {
  // Without this guard a null object would match any empty or dead list entry, since find returns
  // null for those.
  if (object == nullptr) return false;
  for (ObjectHandle& handle : dispatchable_) {
    if (find(handle) == object) return true;
  }
  return false;
}

}  // namespace Obj
