#pragma once
// A named set of object handles in a zone, of a size fixed when it is made. A slot whose
// object is gone is free to be taken again.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "obj/object_handle.h"

namespace Obj {

class Object;

class Group : public Mem::Allocated {
 public:
  explicit Group(checksum32 name) : name_(name) {}
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  // Replaces the slots with `count` empty ones; false (and no slots) when they cannot be had.
  bool SetCount(int count);
  int GetCount() const { return count_; }
  // Out-of-range indices are ignored (null for GetObject).
  void SetObject(int index, const Object* object);
  Object* GetObject(int index) const;
  // True when the object is in the group afterwards: already there, in the first empty
  // slot, or else in the first slot whose object is gone. False when the group is full.
  bool AddObject(const Object* object);
  // Empties the first slot that holds the object.
  void RemoveObject(const Object* object);

  checksum32 GetName() const { return name_; }
  Link::Node<Group>& GetLink() { return link_; }

 private:
  int find(const Object* object) const;

  Link::Node<Group> link_{this};
  checksum32 name_;
  ObjectHandle* slots_ = nullptr;
  int count_ = 0;
};

}  // namespace Obj
