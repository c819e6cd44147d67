/*
 * A fixed-size group of object handles. Slots hold handles rather than pointers, and every lookup
 * resolves them through the object manager. A slot whose object has been deleted therefore reads
 * as null and can be taken again by AddObject. SetCount makes the slots and discards any earlier
 * contents.
 */
#include "obj/group.h"

#include "obj/manager.h"
#include "obj/object.h"

namespace Obj {

namespace {

// The handle is taken by reference because the manager may rewrite its zone when it finds the
// object in another zone. The result is null for an empty handle or when there is no object
// manager.
Object* resolve(ObjectHandle& handle) {
  if (handle.IsEmpty() || g_Manager == nullptr) return nullptr;
  return g_Manager->GetObject(handle);
}

}  // namespace

Group::~Group() { Mem::DeleteArray(slots_); }

bool Group::SetCount(int count) {
  Mem::DeleteArray(slots_);
  slots_ = nullptr;
  count_ = 0;
  // A count of zero succeeds with no slots, and a negative count fails.
  if (count <= 0) return count == 0;
  slots_ = Mem::NewArray<ObjectHandle>(static_cast<size_t>(count));
  if (slots_ == nullptr) return false;
  count_ = count;
  return true;
}

void Group::SetObject(int index, const Object* object) {
  if (index < 0 || index >= count_) return;
  slots_[index] = object != nullptr ? object->GetHandle() : ObjectHandle{};
}

Object* Group::GetObject(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  return resolve(slots_[index]);
}

int Group::find(const Object* object) const {
  for (int index = 0; index < count_; ++index) {
    if (object != nullptr && resolve(slots_[index]) == object) return index;
  }
  return -1;
}

bool Group::AddObject(const Object* object) {
  if (object == nullptr) return false;
  if (find(object) >= 0) return true;
  for (int index = 0; index < count_; ++index) {
    if (slots_[index].IsEmpty()) {
      SetObject(index, object);
      return true;
    }
  }
  for (int index = 0; index < count_; ++index) {
    if (resolve(slots_[index]) == nullptr) {
      SetObject(index, object);
      return true;
    }
  }
  return false;
}

void Group::RemoveObject(const Object* object) {
  const int index = find(object);
  if (index >= 0) slots_[index] = ObjectHandle{};
}

}  // namespace Obj
