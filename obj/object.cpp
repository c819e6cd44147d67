/*
 * Carries out the game object's element list, hierarchy and message handling. Elements sit in an
 * intrusive list walked by for_each_element, whose cursor entries let visitors add or remove
 * elements mid-walk. Children are found by filtering the object's Ref dependents through
 * AsChildOf, so every child query walks the whole dependent list. Marking, persistence and parent
 * loss arrive as Ref messages in HandleRefMessage and are passed on through NotifyDependents.
 * Clone and the destructor work with g_Manager for ids, zones and birth and death callbacks, and
 * discard deletes without announcing a death.
 */
#include "obj/object.h"

#include "gfx/bone.h"
#include "obj/base_partition_element.h"
#include "obj/element.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/partitionable_element.h"
#include "script/host/host_objects.h"
#include "script/vm/qel_user_pointer.h"

namespace Obj {

namespace {

constexpr checksum32 kDynamicPartitionType = 0x8FC23582;  // "dynamic_partition"
constexpr checksum32 kStaticPartitionType = 0x4E370BEC;   // "static_partition"
constexpr checksum32 kLifetime = 0xC218CF77;              // "lifetime"

// Partition elements are recognised by base name alone, whatever their derived type.
bool is_partition_element(const Element* element) {
  return element->GetBaseName() == BasePartitionElement::kBaseName;
}

bool matches_type(const Element* element, checksum32 type) {
  return element->GetBaseName() == type || element->GetDerivedName() == type;
}

PartitionableElement* as_partitionable(Element* element) {
  return element->ShouldPartition() ? static_cast<PartitionableElement*>(element) : nullptr;
}

}  // namespace

// The type tag is set before anything else so that AsChildOf and other tag checks recognise this
// object from the moment it exists.
Object::Object() {
  SetTypeTag(kTypeTag);
  Script::HostObjects::Enter(Script::HostObjectKind::Object, this);
}

Object::~Object() {
  destroy_elements();
  if (g_Manager != nullptr && announces_death_) g_Manager->AdvertiseObjectDeath(this);
  id_ = 0;
  zone_link_.Remove();
  Script::HostObjects::Remove(this);
  // Cells still naming this object stop reading as user pointers; an object made later at
  // this address is named anew.
  Qelvm::UserPointers::Retire(this);
}

template <class Visit>
void Object::for_each_element(Visit visit) {
  // The cursor is an entry with no owner; it is placed after the current element before `visit`
  // runs, so removing that element does not lose the walk's place, and the walk resumes from
  // whatever follows the cursor.
  Link::Node<Element> cursor;
  Link::Node<Element>* node = elements_.GetFirstNode();
  while (node != &elements_.GetHead()) {
    Element* element = node->GetOwner();
    // Entries with a null owner are cursors of walks further up the stack and name no element.
    if (element == nullptr) {  // another walk's cursor
      node = node->GetNext();
      continue;
    }
    cursor.InsertAfter(node);
    visit(element);
    node = cursor.GetNext();
  }
}

template <class Visit>
void Object::for_each_child(Visit visit) const {
  // Dependents include every Ref maker that references this object, not only children, so each is
  // filtered through AsChildOf.
  for (Ref::Reference* record : GetDependents()) {
    if (record == nullptr) continue;
    if (Object* child = AsChildOf(record->GetObjectRef(), this)) visit(child);
  }
}

Object* Object::AsChildOf(const Ref::ObjRef* dependent, const Object* parent) {
  // The tag check must come first: it is what makes the static_cast to Object valid.
  if (dependent == nullptr || dependent->GetTypeTag() != kTypeTag) return nullptr;
  auto* object = const_cast<Object*>(static_cast<const Object*>(dependent));
  return object->parent_ == parent ? object : nullptr;
}

Link::Node<Element>* Object::find_entry(const Element* element) const {
  for (Link::Node<Element>* node = elements_.GetFirstNode(); node != &elements_.GetHead(); node = node->GetNext()) {
    if (node->GetOwner() == element) return node;
  }
  return nullptr;
}

// Elements.

bool Object::AddElement(Element* element) {
  // Instance id 0 skips the duplicate check, so any number of instance-0 elements of one type may
  // be added.
  const uint8_t instance = element->GetInstanceId();
  if (instance != 0 &&
      (GetElement(element->GetBaseName(), instance) != nullptr ||
       GetElement(element->GetDerivedName(), instance) != nullptr)) {
    return false;
  }
  auto* entry = new ElementEntry(element);
  if (entry == nullptr) return false;
  elements_.Append(entry);
  element->SetOwner(this);

  PartitionableElement* partitionable = as_partitionable(element);
  if (partitionable == nullptr || !partitionable->ShouldCreatePartitionElement()) return true;
  const checksum32 type = partitionable->NeedsDynamicPartitionElement() ? kDynamicPartitionType : kStaticPartitionType;
  // This recursive AddElement adds the partition element to this same list before the
  // partitionable element is linked to it.
  Element* made = CreateElement(type, {});
  if (made == nullptr) {
    // The element is unlinked and disowned but not destroyed; CreateElement or the caller destroys
    // it.
    element->SetOwner(nullptr);
    delete entry;
    return false;
  }
  auto* partition_element = static_cast<BasePartitionElement*>(made);
  // The class is folded to the key that GetPartitionElement compares, so classes folding to one
  // key find the same partition element.
  partition_element->SetPartitionClassKey(BasePartitionElement::FoldClass(partitionable->GetPartitionClass()));
  partitionable->PartitionElement() = partition_element;
  return true;
}

void Object::UnlinkElement(Element* element) {
  if (element == nullptr) return;
  // A null find_entry result (the element is not in this object) makes this delete do nothing.
  delete static_cast<ElementEntry*>(find_entry(element));
}

Element* Object::GetElement(checksum32 type, uint8_t instance) const {
  for (Element* element : elements_) {
    if (element == nullptr || !matches_type(element, type)) continue;
    // Returns the first match in list order; with instance 0 that is the first element of the type
    // whatever its id.
    if (instance == 0 || element->GetInstanceId() == instance) return element;
  }
  return nullptr;
}

void Object::GetElements(checksum32 type, Tsk::ProcessList<Element>& list) const {
  for (Element* element : elements_) {
    if (element == nullptr || !matches_type(element, type)) continue;
    // Stops at the first element the list refuses, leaving the rest unlisted.
    if (!list.Append(element)) return;
  }
}

BasePartitionElement* Object::GetPartitionElement(checksum32 partition_class) const {
  const uint16_t key = BasePartitionElement::FoldClass(partition_class);
  for (Element* element : elements_) {
    if (element != nullptr && is_partition_element(element) && element->GetPartitionClassKey() == key) {
      return static_cast<BasePartitionElement*>(element);
    }
  }
  return nullptr;
}

int Object::GetPartitionableElements(const BasePartitionElement* partition_element, PartitionableElement** out,
                                     int capacity) const {
  if (out == nullptr || capacity <= 0) return 0;
  int count = 0;
  for (Element* element : elements_) {
    // One slot is always kept for the terminating null: with capacity 4 at most three elements are
    // written and out[3] is null; with capacity 1 only the null is written.
    if (count >= capacity - 1) break;
    PartitionableElement* partitionable = element != nullptr ? as_partitionable(element) : nullptr;
    if (partitionable != nullptr && partitionable->PartitionElement().Get() == partition_element) {
      out[count++] = partitionable;
    }
  }
  out[count] = nullptr;
  return count;
}

Element* Object::CreateElement(checksum32 type, const Qel::HBHandle<Qel::StructInterface>& description) {
  if (g_ElementFactory == nullptr) return nullptr;
  Element* element = g_ElementFactory->CreateElement(type, description);
  if (element == nullptr) return nullptr;
  if (!AddElement(element)) {
    // The element is destroyed here, so a null return never leaves the caller holding a half-added
    // element.
    element->destroy();
    return nullptr;
  }
  return element;
}

void Object::AddDeathElement(uint32_t lifetime, bool recursive, checksum32 type) {
  Qel::HBHandle<Qel::StructInterface> description;
  if (g_Manager != nullptr) description = g_Manager->GetDeathElementTemplate();
  // Without a template the element is created from a null description.
  if (description) {
    Qel::Variant value;
    value = static_cast<int>(lifetime);
    description->SetValueByKeyCRC(kLifetime, value);
  }
  if (CreateElement(type, description) == nullptr) {
    // Here `recursive` becomes MarkForDelete's notify, so the descendants are marked through their
    // Ref handling instead of getting death elements.
    MarkForDelete(recursive);
    return;
  }
  // Each child gets its own death element with the same lifetime and type.
  if (recursive) for_each_child([&](Object* child) { child->AddDeathElement(lifetime, true, type); });
}

// Destroys every element but the partition elements, which go with the last element that
// uses them (each element leaves the list as it is destroyed). The entries of partition
// elements still held elsewhere are freed and those elements orphaned.
void Object::destroy_elements() {
  for (;;) {
    Element* victim = nullptr;
    // The scan restarts from the head after every destroy, because destroying an element may also
    // remove other entries, such as a partition element whose last user it was.
    for (Element* element : elements_) {
      if (element != nullptr && !is_partition_element(element)) {
        victim = element;
        break;
      }
    }
    if (victim == nullptr) break;
    UnlinkElement(victim);
    victim->destroy();
  }
  while (!elements_.IsEmpty()) {
    Link::Node<Element>* node = elements_.GetFirstNode();
    // What remains are partition elements no destroyed element took with it; they are disowned and
    // their entries freed, not destroyed.
    if (Element* element = node->GetOwner()) element->SetOwner(nullptr);
    delete static_cast<ElementEntry*>(node);
  }
}

// Lifetime.

void Object::MarkForDelete(bool notify) {
  // first_time is read before marked_ is set; it is what stops a second mark from notifying
  // dependents again.
  const bool first_time = !marked_;
  marked_ = true;
  // Name and type are overwritten, so the object no longer matches the name or type it had.
  name_ = kMarkedName;
  type_ = kMarkedName;
  // Elements are paused and flagged dying, but stay in the list until the destructor.
  for_each_element([](Element* element) {
    element->Pause();
    element->SetFlags(Element::kDying);
  });
  // An object marked already has told its dependents, so reference cycles end.
  if (notify && first_time) NotifyDependents(Message::kMarkedForDelete, nullptr);
  if (g_Manager != nullptr) g_Manager->AddDeadObject(this);
}

// The flag is stored before the dependents hear of it, so reference cycles end.
void Object::SetIsPersistent(bool persistent, bool notify) {
  // Returning when nothing changes is what stops the propagation when the message comes back round
  // a reference cycle.
  if (persistent == IsPersistent()) return;
  NullGameMessage message(persistent ? Message::kPersistent : Message::kNotPersistent);
  // The object's own elements hear the message before the flag changes; dependents hear it after.
  Notify(message, false);
  flags_ = persistent ? (flags_ | kFlagPersistent) : (flags_ & static_cast<uint8_t>(~kFlagPersistent));
  if (notify && !GetDependents().IsEmpty()) NotifyDependents(static_cast<int>(message.GetId()), nullptr);
}

Object* Object::Clone(const Math::Matrix& matrix) const {
  auto* copy = new Object;
  if (copy == nullptr) return nullptr;
  copy->local_ = matrix;
  copy->world_ = matrix;
  copy->zone_ = zone_;
  copy->name_ = name_;
  copy->type_ = type_;
  // The copy takes a fresh id; without a manager it keeps id 0 and is discarded below.
  if (g_Manager != nullptr) copy->id_ = g_Manager->TakeNextObjectId();
  copy->group_mask_ = group_mask_;
  for (int axis = 0; axis < 3; ++axis) copy->scale_[axis] = scale_[axis];
  copy->set_attach_mode(GetAttachMode());
  // discard is used instead of delete so that no death callback fires for an object whose birth
  // was never announced.
  if (!clone_elements_into(*copy)) {
    copy->discard();
    return nullptr;
  }
  copy->bind_partition_elements();
  if (g_Manager == nullptr || !g_Manager->AddObject(copy)) {
    copy->discard();
    return nullptr;
  }
  // Birth is announced only once the copy is in a zone.
  g_Manager->AdvertiseObjectBirth(copy);
  return copy;
}

void Object::discard() {
  announces_death_ = false;
  delete this;
}

bool Object::clone_elements_into(Object& copy) const {
  for (Element* element : elements_) {
    // Partition elements are skipped: each copied element's AddElement makes partition elements of
    // the copy's own, and bind_partition_elements links those that share one.
    if (element == nullptr || is_partition_element(element)) continue;
    Element* element_copy = element->Clone();
    if (element_copy == nullptr) return false;
    if (!copy.AddElement(element_copy)) {
      element_copy->destroy();
      return false;
    }
  }
  return true;
}

// An element that shares a partition element takes this object's own of its class.
void Object::bind_partition_elements() {
  for_each_element([this](Element* element) {
    // The kPostInitDone flag makes PostInitSetup run at most once per element, however often this
    // is called.
    if ((element->GetFlags() & Element::kPostInitDone) == 0) {
      element->PostInitSetup();
      element->SetFlags(Element::kPostInitDone);
    }
    PartitionableElement* partitionable = as_partitionable(element);
    if (partitionable == nullptr) return;
    if (partitionable->ShouldCreatePartitionElement()) {
      partitionable->InitializePartitionElement();
    } else {
      partitionable->PartitionElement() = GetPartitionElement(partitionable->GetPartitionClass());
    }
  });
}

void Object::Hide(bool hide, bool recursive) {
  NullGameMessage message(hide ? Message::kHide : Message::kUnhide);
  for_each_element([&](Element* element) {
    // Partition elements receive the message through their Notify, the rest through HandleMessage.
    if (is_partition_element(element)) {
      static_cast<BasePartitionElement*>(element)->Notify(message);
    } else {
      element->HandleMessage(message);
    }
  });
  if (recursive) for_each_child([&](Object* child) { child->Hide(hide, true); });
}

// Hierarchy.

bool Object::is_ancestor_of(const Object* object) const {
  // True when this object is `object` itself or sits above it in its parent chain.
  for (const Object* above = object; above != nullptr; above = above->parent_) {
    if (above == this) return true;
  }
  return false;
}

bool Object::AttachToParent(Object* parent, uint8_t mode) {
  // Checked before anything changes, so a refused attach leaves mode and parent as they were.
  if (parent != nullptr && is_ancestor_of(parent)) return false;
  // The mode is stored even when the parent stays the same.
  set_attach_mode(mode);
  if (parent == parent_) return true;
  if (parent_ != nullptr) DetachFromParent();
  if (parent == nullptr) return true;
  // Referencing the parent is what makes this object one of its dependents, and so one of its
  // children; if it fails the object is left detached.
  if (MakeReference(parent) == nullptr) return false;
  set_parent(parent);
  return true;
}

void Object::DetachFromParent() {
  if (parent_ != nullptr) DeleteReference(parent_, true);
  release_bones();
  // The local matrix takes the world one, so the object stays where it is once it has no parent.
  local_ = world_;
  set_parent(nullptr);
}

bool Object::AttachToBone(Gfx::Bone& bone) {
  release_bones();
  return bone.AttachChild(this);
}

void Object::release_bones() {
  // Each deletion changes the reference list under the range-for, so the scan restarts after every
  // bone removed until a pass finds none.
  for (bool found = true; found;) {
    found = false;
    for (Ref::Reference* record : GetReferences()) {
      if (record != nullptr && record->GetObjectRef()->GetTypeTag() == Gfx::kBoneTypeTag) {
        DeleteReference(static_cast<Ref::Target*>(record->GetObjectRef()), true);
        found = true;
        break;
      }
    }
  }
}

void Object::set_parent(Object* parent) {
  parent_ = parent;
  // The world matrix is recomputed before the kNewParent message so handlers see the new
  // placement.
  recalculate_world_matrix();
  GenericGameMessage new_parent(Message::kNewParent, static_cast<void*>(parent));
  // A dummy parent passes kNewParent to its children and does not receive it itself.
  if (IsDummyParent()) {
    for_each_child([&](Object* child) { child->Notify(new_parent, false); });
  } else {
    Notify(new_parent, false);
  }
  notify_self_moved();
}

void Object::set_attach_mode(uint8_t mode) {
  // The mode is masked to three bits and stored in flag bits 2 to 4: mode 5 becomes 0x14,
  // kAttachNone becomes 0x1C.
  flags_ = static_cast<uint8_t>((flags_ & ~kFlagAttachModeMask) | ((mode & kAttachNone) << 2));
}

void Object::SetDummyParent(bool dummy) {
  flags_ = dummy ? (flags_ | kFlagDummyParent) : (flags_ & static_cast<uint8_t>(~kFlagDummyParent));
}

void Object::SetVisibilityStamp(uint8_t stamp) {
  // The stamp is masked to two bits in flag bits 5 and 6: stamp 6 becomes 2, stored as 0x40.
  flags_ = static_cast<uint8_t>((flags_ & ~kFlagVisibilityMask) | ((stamp & 3) << 5));
}

int Object::GetNumChildObjects() const {
  int count = 0;
  for_each_child([&](Object*) { ++count; });
  return count;
}

Object* Object::GetChildObjectByName(checksum32 name) const {
  Object* found = nullptr;
  for_each_child([&](Object* child) {
    // Keeps the first match in dependent order; later children are still visited but not compared.
    if (found == nullptr && child->name_ == name) found = child;
  });
  return found;
}

Object* Object::GetChildObjectByType(checksum32 type) const {
  Object* found = nullptr;
  for_each_child([&](Object* child) {
    if (found == nullptr && child->type_ == type) found = child;
  });
  return found;
}

void Object::ProcessChildObjects(ChildCallback callback, void* data, bool reverse) const {
  const Link::Node<Ref::Reference>* head = &GetDependents().GetHead();
  Link::Node<Ref::Reference>* node = reverse ? head->GetPrevious() : head->GetNext();
  while (node != head) {
    // The next node is taken before the callback runs, so the callback may drop the current
    // child's reference; a Stop result ends the walk at once.
    Link::Node<Ref::Reference>* after = reverse ? node->GetPrevious() : node->GetNext();
    Ref::Reference* record = node->GetOwner();
    Object* child = record != nullptr ? AsChildOf(record->GetObjectRef(), this) : nullptr;
    if (child != nullptr && callback(child, data) == Tsk::ProcessFuncResult::Stop) return;
    node = after;
  }
}

Object* Object::FindMatchingChildObject(ChildPredicate predicate, void* data) const {
  Object* found = nullptr;
  for_each_child([&](Object* child) {
    // Once a match is found the predicate is not called again.
    if (found == nullptr && predicate(child, data)) found = child;
  });
  return found;
}

// Messages and calls.

bool Object::Notify(GameMessage& message, bool recursive) {
  for_each_element([&](Element* element) { element->HandleMessage(message); });
  // A transform change goes to dependents through notify_dependents_of_move whatever `recursive`
  // says, so children are never sent it a second time by recursion.
  if (message.GetId() == Message::kTransformChanged) {
    // The children follow through their Ref handling.
    notify_dependents_of_move();
  } else if (recursive) {
    for_each_child([&](Object* child) { child->Notify(message, true); });
  }
  return true;
}

void Object::NotifyElement(checksum32 type, GameMessage& message) {
  for_each_element([&](Element* element) {
    if (matches_type(element, type)) element->HandleMessage(message);
  });
}

void Object::CallFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) {
  for_each_element([&](Element* element) {
    // Every element with member functions is called in list order, each with the same result
    // variant.
    if (element->HasMemberFunctions()) element->CallMemberFunction(name, params, result);
  });
}

void Object::CallElementFunction(checksum32 type, checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                 Qel::Variant& result) {
  for_each_element([&](Element* element) {
    if (matches_type(element, type)) element->CallMemberFunction(name, params, result);
  });
}

int Object::HandleRefMessage(Ref::ObjRef* sender, int message, void* data) {
  switch (message) {
    case static_cast<int>(Message::kTargetDestroyed):
      // The parent's reference is not deleted here, since its target is already being destroyed;
      // the world placement is kept as in DetachFromParent.
      if (sender != nullptr && sender == static_cast<Ref::ObjRef*>(parent_)) {
        local_ = world_;
        set_parent(nullptr);
      }
      return 0;
    case static_cast<int>(Message::kBoneMoved):
      if (data != nullptr) follow_bone(*static_cast<const Math::Matrix*>(data));
      return 0;
    case static_cast<int>(Message::kTransformChanged):
      // kAttachNone (all three ignore bits set) means the object does not follow its parent's
      // moves.
      if (sender != nullptr && sender == static_cast<Ref::ObjRef*>(parent_) && GetAttachMode() != kAttachNone) {
        follow_parent();
      }
      return 0;
    case static_cast<int>(Message::kMarkedForDelete):
      // Marking with notify passes the mark on to this object's own dependents, so a whole subtree
      // goes.
      MarkForDelete(true);
      return 0;
    case static_cast<int>(Message::kPartitionableDestroyed):
      return 0;
    case static_cast<int>(Message::kNotPersistent):
      SetIsPersistent(false, true);
      return 0;
    case static_cast<int>(Message::kPersistent):
      SetIsPersistent(true, true);
      return 0;
    default:
      break;
  }
  // Any other Ref message is handed to the elements as a game message of the same id, carrying
  // `data` as a user pointer when it is non-null.
  const auto id = static_cast<checksum32>(message);
  if (data != nullptr) {
    UserPointerGameMessage pointer_message(id, data);
    Notify(pointer_message, false);
  } else {
    NullGameMessage null_message(id);
    Notify(null_message, false);
  }
  return 0;
}

}  // namespace Obj
