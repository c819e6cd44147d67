#pragma once
// A zone of the object manager: a hash table of its objects by id and the groups made in
// it. A persistent zone survives being destroyed; it is only cleared.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "obj/object_handle.h"

namespace Obj {

class Group;
class Manager;
class Object;

class Zone : public Mem::Allocated {
 public:
  static constexpr unsigned int kBucketBits = 9;  // 512 buckets
  static constexpr uint8_t kPersistent = 0x01;

  using GroupCallback = int (*)(Object* object, void* data);
  using ObjectIterator = Link::HashTable<Object>::Iterator;

  Zone(Manager& manager, checksum32 name, uint8_t flags);
  // Clears the zone, then leaves the manager's list.
  ~Zone();
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

  // Appends the object to its id's bucket and runs its elements' post-add set-up. False
  // when the zone has no buckets.
  bool AddObject(Object* object);
  Object* GetObject(const ObjectHandle& handle) const;
  // Null for the unnamed name; otherwise the first of that name, bucket 0 first.
  Object* GetObjectByName(checksum32 name) const;
  Object* GetFirstObjectOfType(checksum32 type, ObjectIterator& iterator) const;
  Object* GetNextObjectOfType(checksum32 type, ObjectIterator& iterator) const;
  int ObjectCount() const;
  // Looks up each object's script names, for the debug screen; changes nothing.
  void DumpObjects() const;
  // Deletes every object (last bucket first) and every group, then purges the manager's
  // dead list.
  void clear();

  // Groups: the newest of a name is found first.
  void AddGroup(Group* group);
  Group* GetGroup(checksum32 name) const;
  void ProcessGroup(checksum32 name, GroupCallback callback, void* data) const;
  void HideGroup(checksum32 name) const;
  void UnhideGroup(checksum32 name) const;
  void DestroyGroup(checksum32 name) const;
  // Moves the group's objects so that the average of their world positions lands there.
  void MoveGroup(checksum32 name, const Math::Vector& position) const;
  void AddGroupToGroup(checksum32 target, checksum32 source) const;
  void RemoveGroupFromGroup(checksum32 target, checksum32 source) const;
  void RemoveGroup(checksum32 name);

  checksum32 GetName() const { return name_; }
  uint8_t GetFlags() const { return flags_; }
  bool IsPersistent() const { return (flags_ & kPersistent) != 0; }
  Link::Node<Zone>& GetLink() { return link_; }

 private:
  static int s_hide_object(Object* object, void* data);
  static int s_unhide_object(Object* object, void* data);
  static int s_destroy_object(Object* object, void* data);

  void destroy_groups();

  Link::Node<Zone> link_{this};
  Manager& manager_;
  checksum32 name_;
  Link::HashTable<Object> objects_{kBucketBits};
  Link::List<Group> groups_;
  uint8_t flags_;
};

}  // namespace Obj
