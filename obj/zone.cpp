/*
 * Keeps a zone's objects in a hash table keyed by object id, and its groups in a linked list.
 * Group operations find a group by name, then walk its object slots from 0 to GetCount()-1,
 * skipping empty ones. Hiding and unhiding act only on elements whose base name is the partition
 * element's. Destroying a group marks its objects for deletion rather than deleting them. Clearing
 * deletes objects bucket by bucket, then groups, then purges the manager.
 */
#include "obj/zone.h"

#include "obj/base_partition_element.h"
#include "obj/element.h"
#include "obj/group.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "script/host/script_manager.h"

namespace Obj {

Zone::Zone(Manager& manager, checksum32 name, uint8_t flags) : manager_(manager), name_(name), flags_(flags) {}

Zone::~Zone() { clear(); }

bool Zone::AddObject(Object* object) {
  // When the insert fails, no element gets its post-add set-up.
  if (!objects_.Insert(&object->GetZoneLink(), object->GetId())) return false;
  for (Element* element : object->GetElementList()) {
    if (element == nullptr) continue;
    element->PostAddSetup();
    element->SetFlags(Element::kPostAddDone);
  }
  return true;
}

Object* Zone::GetObject(const ObjectHandle& handle) const { return objects_.Find(handle.id); }

Object* Zone::GetObjectByName(checksum32 name) const {
  // Without this, the first object that has the unnamed name would be returned.
  if (name == Object::kUnnamed) return nullptr;
  ObjectIterator iterator;
  for (Object* object = iterator.GetFirst(objects_); object != nullptr; object = iterator.GetNext()) {
    if (object->GetName() == name) return object;
  }
  return nullptr;
}

// GetFirst restarts the iterator; the caller keeps it and passes it to GetNextObjectOfType, which
// resumes after the object last returned.
Object* Zone::GetFirstObjectOfType(checksum32 type, ObjectIterator& iterator) const {
  Object* object = iterator.GetFirst(objects_);
  if (object == nullptr || object->GetType() == type) return object;
  return GetNextObjectOfType(type, iterator);
}

Object* Zone::GetNextObjectOfType(checksum32 type, ObjectIterator& iterator) const {
  for (Object* object = iterator.GetNext(); object != nullptr; object = iterator.GetNext()) {
    if (object->GetType() == type) return object;
  }
  return nullptr;
}

// Counts by walking every bucket, so the cost grows with the table rather than reading a stored
// count.
int Zone::ObjectCount() const {
  int count = 0;
  ObjectIterator iterator;
  for (Object* object = iterator.GetFirst(objects_); object != nullptr; object = iterator.GetNext()) ++count;
  return count;
}

void Zone::DumpObjects() const {
  if (Script::g_Manager == nullptr) return;
  ObjectIterator iterator;
  for (Object* object = iterator.GetFirst(objects_); object != nullptr; object = iterator.GetNext()) {
    Script::g_Manager->FindIdentByCrc(object->GetName());
    Script::g_Manager->FindIdentByCrc(object->GetType());
  }
}

void Zone::clear() {
  // The post-decrement test runs index from the last bucket down to 0 without wrapping the
  // unsigned index below zero.
  for (unsigned int index = objects_.GetNumBuckets(); index-- > 0;) {
    const Link::SortedList<Object>& bucket = objects_.GetBucket(index);
    for (Object* object : bucket) delete object;
  }
  destroy_groups();
  manager_.Purge();
}

void Zone::destroy_groups() { groups_.DestroyContents(); }

// Groups.

void Zone::AddGroup(Group* group) { groups_.Prepend(&group->GetLink()); }

Group* Zone::GetGroup(checksum32 name) const {
  for (Group* group : groups_) {
    if (group->GetName() == name) return group;
  }
  return nullptr;
}

// The callback's return value is ignored, and a group of an unknown name does nothing.
void Zone::ProcessGroup(checksum32 name, GroupCallback callback, void* data) const {
  const Group* group = GetGroup(name);
  if (group == nullptr) return;
  for (int index = 0; index < group->GetCount(); ++index) {
    if (Object* object = group->GetObject(index)) callback(object, data);
  }
}

namespace {

void set_partition_elements_hidden(Object* object, bool hidden) {
  for (Element* element : object->GetElementList()) {
    // The base-name check is what makes the static cast below valid; other elements are left as
    // they are.
    if (element == nullptr || element->GetBaseName() != BasePartitionElement::kBaseName) continue;
    auto* partition_element = static_cast<BasePartitionElement*>(element);
    if (hidden) {
      partition_element->Hide();
    } else {
      partition_element->Unhide();
    }
  }
}

}  // namespace

int Zone::s_hide_object(Object* object, void*) {
  set_partition_elements_hidden(object, true);
  return 0;
}

int Zone::s_unhide_object(Object* object, void*) {
  set_partition_elements_hidden(object, false);
  return 0;
}

int Zone::s_destroy_object(Object* object, void*) {
  // The object is only marked here, with false passed on; nothing is deleted while ProcessGroup is
  // still walking the group.
  object->MarkForDelete(false);
  return 0;
}

void Zone::HideGroup(checksum32 name) const { ProcessGroup(name, &s_hide_object, nullptr); }

void Zone::UnhideGroup(checksum32 name) const { ProcessGroup(name, &s_unhide_object, nullptr); }

void Zone::DestroyGroup(checksum32 name) const { ProcessGroup(name, &s_destroy_object, nullptr); }

void Zone::MoveGroup(checksum32 name, const Math::Vector& position) const {
  const Group* group = GetGroup(name);
  if (group == nullptr) return;
  // Only x, y and z are summed; each object keeps its own w when moved.
  Math::Vector sum(0.0f, 0.0f, 0.0f, 0.0f);
  int count = 0;
  for (int index = 0; index < group->GetCount(); ++index) {
    if (const Object* object = group->GetObject(index)) {
      const Math::Vector& at = object->GetWorldPos();
      sum.x += at.x;
      sum.y += at.y;
      sum.z += at.z;
      ++count;
    }
  }
  // A group with no live objects is left alone, which also keeps the division below from using
  // zero.
  if (count == 0) return;
  const Math::Vector centre = sum * (1.0f / static_cast<float>(count));
  for (int index = 0; index < group->GetCount(); ++index) {
    Object* object = group->GetObject(index);
    if (object == nullptr) continue;
    const Math::Vector& at = object->GetWorldPos();
    // Each object keeps its offset from the centre. Example: objects at x 0 and 4 give centre 2;
    // moving to x 10 puts them at 8 and 12.
    const Math::Vector moved(position.x + (at.x - centre.x), position.y + (at.y - centre.y),
                             position.z + (at.z - centre.z), at.w);
    object->SetWorldPos(moved, true, true);
  }
}

void Zone::AddGroupToGroup(checksum32 target, checksum32 source) const {
  Group* to = GetGroup(target);
  const Group* from = GetGroup(source);
  if (to == nullptr || from == nullptr) return;
  for (int index = 0; index < from->GetCount(); ++index) {
    // Only the target's membership changes; the source group keeps its objects.
    if (const Object* object = from->GetObject(index)) to->AddObject(object);
  }
}

void Zone::RemoveGroupFromGroup(checksum32 target, checksum32 source) const {
  Group* to = GetGroup(target);
  const Group* from = GetGroup(source);
  if (to == nullptr || from == nullptr) return;
  for (int index = 0; index < from->GetCount(); ++index) {
    if (const Object* object = from->GetObject(index)) to->RemoveObject(object);
  }
}

// An unknown name gives null, and deleting null does nothing.
void Zone::RemoveGroup(checksum32 name) { delete GetGroup(name); }

}  // namespace Obj
