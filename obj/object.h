#pragma once
// The game object: a named transform node in one zone of the object manager, owning an
// ordered list of elements that give it behaviour. Objects form a hierarchy through Ref
// links: a child references its parent and so is one of the parent's dependents, and the
// parent reaches its children by walking its dependents. Transforms propagate down the
// hierarchy with Ref message 18.
//
// Matrices are used with row vectors: rows 0 to 2 are the axes (each as long as the scale
// along it), row 3 is the position.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/process_list.h"
#include "core/ref.h"
#include "obj/object_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_struct.h"

namespace Gfx {
class Bone;
}

namespace Obj {

class BasePartitionElement;
class Element;
class GameMessage;
class PartitionableElement;

class Object : public Ref::Maker, public Mem::Allocated {
  // Creation names the object and builds its elements and node objects.
  friend class Manager;

 public:
  // checksum32 of "game_object": the type tag every object carries.
  static constexpr uint32_t kTypeTag = 0x2A67F9DB;
  static constexpr checksum32 kUnnamed = 0xAAAAAAAA;
  static constexpr checksum32 kMarkedName = 0xFFFFFFFF;

  // Flag bits.
  static constexpr uint8_t kFlagDummyParent = 0x02;
  static constexpr uint8_t kFlagAttachModeMask = 0x1C;
  static constexpr uint8_t kFlagVisibilityMask = 0x60;
  static constexpr uint8_t kFlagPersistent = 0x80;

  // Attach mode bits.
  static constexpr uint8_t kAttachIgnoreRot = 0x01;
  static constexpr uint8_t kAttachIgnorePos = 0x02;
  static constexpr uint8_t kAttachIgnoreScale = 0x04;
  static constexpr uint8_t kAttachNone = 0x07;

  using ChildCallback = Tsk::ProcessFuncResult (*)(Object* child, void* data);
  using ChildPredicate = bool (*)(Object* child, void* data);

  // Identity transforms, unnamed, id 0, no elements.
  Object();
  // Destroys the elements (shared partition elements go with their last user), tells the
  // manager's death callbacks, then leaves the zone; the children keep their placement.
  ~Object() override;

  // Elements.
  // False, with nothing changed, for a second element of one type and non-zero instance id;
  // false, with the addition undone, when a partition element it needs cannot be made.
  bool AddElement(Element* element);
  void UnlinkElement(Element* element);
  // By base or derived name; instance 0 matches any instance id.
  Element* GetElement(checksum32 type, uint8_t instance = 0) const;
  void GetElements(checksum32 type, Tsk::ProcessList<Element>& list) const;
  BasePartitionElement* GetPartitionElement(checksum32 partition_class) const;
  // The elements filed through the partition element, then a null entry: at most
  // capacity - 1 of them, so the array always ends in the null. Returns how many.
  int GetPartitionableElements(const BasePartitionElement* partition_element, PartitionableElement** out,
                               int capacity) const;
  // Made by the factory and added; null (and nothing kept) on failure.
  Element* CreateElement(checksum32 type, const Qel::HBHandle<Qel::StructInterface>& description);
  // Built from the manager's death template; an object that cannot have one is marked for
  // deletion at once.
  void AddDeathElement(uint32_t lifetime, bool recursive, checksum32 type);

  // Lifetime.
  // Deleted at the end of the object manager's update; with notify, every descendant too.
  void MarkForDelete(bool notify);
  bool IsMarkedForDelete() const { return marked_; }
  void SetIsPersistent(bool persistent, bool notify);
  bool IsPersistent() const { return (flags_ & kFlagPersistent) != 0; }
  // A copy placed at the matrix, in the source's zone, with copies of its elements and
  // partition elements of its own; no parent, no children. Null when anything of it
  // cannot be made, or when it cannot join a zone.
  Object* Clone(const Math::Matrix& matrix) const;
  void Hide(bool hide, bool recursive);

  // Hierarchy.
  // Refused (false) for the object itself or one of its descendants, whose transform
  // messages would otherwise go round for ever.
  bool AttachToParent(Object* parent, uint8_t mode);
  void DetachFromParent();
  // Follows the bone from now on, and no bone it followed before. False when the bone
  // cannot take it.
  bool AttachToBone(Gfx::Bone& bone);
  int GetNumChildObjects() const;
  Object* GetChildObjectByName(checksum32 name) const;
  Object* GetChildObjectByType(checksum32 type) const;
  void ProcessChildObjects(ChildCallback callback, void* data, bool reverse) const;
  Object* FindMatchingChildObject(ChildPredicate predicate, void* data) const;
  // Whether the object is a game object whose parent is `parent`.
  static Object* AsChildOf(const Ref::ObjRef* dependent, const Object* parent);

  // Messages and calls.
  bool Notify(GameMessage& message, bool recursive);
  void NotifyElement(checksum32 type, GameMessage& message);
  void CallFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result);
  void CallElementFunction(checksum32 type, checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                           Qel::Variant& result);
  int HandleRefMessage(Ref::ObjRef* sender, int message, void* data) override;

  // Transforms.
  void recalculate_world_matrix();
  // The parent's world matrix as the attach mode lets it act; requires a parent.
  Math::Matrix get_parent_matrix() const;
  Math::Vector& GetLocalPos() { return local_[3]; }
  void SetLocalPos(const Math::Vector& position, bool notify);
  void SetWorldPos(const Math::Vector& position, bool update_local, bool notify);
  // Orientation only: the position is kept.
  void SetWorldMatrix(const Math::Matrix& matrix, bool update_local, bool notify);
  void SetLocalMatrix(const Math::Matrix& matrix, bool notify);
  void SetWorldTransform(const Math::Matrix& matrix, bool update_local, bool notify);
  void SetLocalTransform(const Math::Matrix& matrix);
  Math::Vector GetWorldScale() const;
  // With replace the world axes are made unit length first (a zero axis stays zero).
  void SetWorldScale(const Math::Vector& scale, bool update_local, bool notify, bool replace);
  // Follows the parent's bone named by "parent_attach_bone", and sits at its origin.
  void attach_to_bone(const Qel::HBHandle<Qel::StructInterface>& description);

  const Math::Matrix& GetLocalMatrix() const { return local_; }
  const Math::Matrix& GetWorldMatrix() const { return world_; }
  const Math::Vector& GetWorldPos() const { return world_[3]; }

  // Fields.
  checksum32 GetName() const { return name_; }
  void SetName(checksum32 name) { name_ = name; }
  checksum32 GetType() const { return type_; }
  void SetType(checksum32 type) { type_ = type; }
  uint32_t GetId() const { return id_; }
  void SetId(uint32_t id) { id_ = id; }
  checksum32 GetZoneName() const { return zone_; }
  void SetZoneName(checksum32 zone) { zone_ = zone; }
  ObjectHandle GetHandle() const { return {id_, zone_}; }
  Object* GetParent() const { return parent_; }
  uint8_t GetGroupMask() const { return group_mask_; }
  void SetGroupMask(uint8_t mask) { group_mask_ = mask; }
  void AddToGroupMask(uint8_t bits) { group_mask_ |= bits; }
  uint8_t GetFlags() const { return flags_; }
  uint8_t GetAttachMode() const { return static_cast<uint8_t>((flags_ & kFlagAttachModeMask) >> 2); }
  bool IsDummyParent() const { return (flags_ & kFlagDummyParent) != 0; }
  void SetDummyParent(bool dummy);
  uint8_t GetVisibilityStamp() const { return static_cast<uint8_t>((flags_ & kFlagVisibilityMask) >> 5); }
  void SetVisibilityStamp(uint8_t stamp);
  const uint16_t* GetScaleHalves() const { return scale_; }
  void SetScaleHalves(uint16_t x, uint16_t y, uint16_t z) {
    scale_[0] = x;
    scale_[1] = y;
    scale_[2] = z;
  }
  checksum32 GetPartitionZoneName() const { return partition_zone_; }
  void SetPartitionZoneName(checksum32 zone) { partition_zone_ = zone; }
  uint32_t GetVisitStamp() const { return visit_stamp_; }
  void SetVisitStamp(uint32_t stamp) { visit_stamp_ = stamp; }
  // The key of the unit definition the object was spawned from; 0 for none.
  uint32_t GetUnitKey() const { return unit_key_; }
  void SetUnitKey(uint32_t key) { unit_key_ = key; }

  // The place in a zone's bucket or in the manager's dead list; keyed by the id.
  Link::KeyedNode<Object>& GetZoneLink() { return zone_link_; }
  const Link::List<Element>& GetElementList() const { return elements_; }

 private:
  // One list entry naming an element; cursors of walks are entries naming nothing.
  struct ElementEntry : public Link::Node<Element>, public Mem::Allocated {
    explicit ElementEntry(Element* element) : Link::Node<Element>(element) {}
  };

  // Calls `visit` on every element in list order. The walk holds its place with a cursor
  // in the list, so `visit` may remove any element of the object, or add some.
  template <class Visit>
  void for_each_element(Visit visit);
  template <class Visit>
  void for_each_child(Visit visit) const;
  Link::Node<Element>* find_entry(const Element* element) const;
  bool is_ancestor_of(const Object* object) const;

  // Deletes an object that never joined the game: no death is announced for it.
  void discard();
  // Drops the reference to every bone the object follows.
  void release_bones();
  void set_parent(Object* parent);
  void set_attach_mode(uint8_t mode);
  void notify_dependents_of_move();
  void notify_self_moved();
  void follow_bone(const Math::Matrix& bone);
  void follow_parent();
  // p = P.row3 + x P.row0 + y P.row1 + z P.row2, with the parent's own world matrix.
  Math::Vector parent_point(const Math::Vector& local) const;
  void destroy_elements();
  bool clone_elements_into(Object& copy) const;
  // Post-init set-up of every element not set up yet, and partition linkage of all.
  void bind_partition_elements();

  // Creation from a description. Names the object, gives it its type and zone and builds
  // the described elements; false when the object must be discarded (an element type's
  // pool was full).
  bool initialize(const Qel::HBHandle<Qel::StructInterface>& description);
  // False when the pool of the entry's type was full; other failures skip the entry.
  bool create_described_element(const Qel::HBHandle<Qel::IdentInterface>& key,
                                const Qel::HBHandle<Qel::StructInterface>& entry);
  // Hands the node properties of the model the object shows to the object module's
  // "CreateObjectsFromNodes"; scenes first read their terrain list and load the model's
  // module when needed.
  void parse_nodes(const Qel::HBHandle<Qel::StructInterface>& description);

  Link::KeyedNode<Object> zone_link_{this};
  Math::Matrix local_;
  Math::Matrix world_;
  checksum32 name_ = kUnnamed;
  uint32_t id_ = 0;
  checksum32 zone_ = 0;
  checksum32 type_ = 0;
  Object* parent_ = nullptr;
  Link::List<Element> elements_;
  uint16_t scale_[3] = {0x3C00, 0x3C00, 0x3C00};
  uint8_t group_mask_ = 0;
  uint8_t flags_ = kFlagVisibilityMask;
  // Written by the partition system when it files the object; 0 until then.
  checksum32 partition_zone_ = 0;
  uint32_t visit_stamp_ = 0;
  uint32_t unit_key_ = 0;
  bool marked_ = false;
  bool announces_death_ = true;
};

}  // namespace Obj
