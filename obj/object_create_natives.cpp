// The "object" natives that create and clone, and the child walks they share.

#include "gfx/skeleton.h"
#include "obj/animation_element.h"
#include "obj/base_partition_element.h"
#include "obj/description.h"
#include "obj/description_transform.h"
#include "obj/element.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/object_module.h"
#include "obj/object_natives.h"
#include "obj/partitionable_element.h"
#include "obj/script_args.h"

namespace Obj {

namespace {

constexpr checksum32 kPos = 0x7F261953;              // "pos"
constexpr checksum32 kAttachOptions = 0xEFF9555A;    // "attach_options"
constexpr checksum32 kCloneForChildren = 0xD297B033;  // "clone_for_children"
constexpr checksum32 kDynamicPartitionType = 0x8FC23582;  // "dynamic_partition"
constexpr checksum32 kStaticPartitionType = 0x4E370BEC;   // "static_partition"
constexpr const char* kParentKey = "parent";
constexpr const char* kAttachOptionsKey = "attach_options";
constexpr const char* kSelfKey = "self";

// Partition elements are counted and shared by the elements filed through them; only an
// object's own element addition makes one, so scripts may not.
bool is_partition_type(checksum32 type) { return type == kDynamicPartitionType || type == kStaticPartitionType; }

// True only when argument `index` is a struct whose "clone_for_children" key is present and true.
// A missing struct, a missing key or false all mean no clones.
bool wants_clones_for_children(const ScriptArgs& args, int index) {
  Qel::HBHandle<Qel::StructInterface> options;
  bool clone = false;
  return args.Struct(index, options) && Description::Get(options, kCloneForChildren, clone) && clone;
}

// Writes a script pointer to `object` under "self" in the description, so the description handed
// to the factory carries the object it is being made for.
void store_self(const Qel::HBHandle<Qel::StructInterface>& description, const Object* object) {
  Qel::Variant self;
  self = ScriptPointerTo(object);
  Description::Set(description, kSelfKey, self);
}

// The element made from the description and added to the object, or null; one the object
// refuses is destroyed again.
Element* create_and_add(Object& object, checksum32 type, const Qel::HBHandle<Qel::StructInterface>& description) {
  // Without a factory nothing is created, and callers see the same null as for a failed creation.
  if (g_ElementFactory == nullptr) return nullptr;
  Element* element = g_ElementFactory->CreateElement(type, description);
  if (element == nullptr) return nullptr;
  // A refused element never joined the object, so it is destroyed here rather than left without an
  // owner.
  if (!object.AddElement(element)) {
    element->RemoveAndDestroy();
    return nullptr;
  }
  return element;
}

// The clone's placement: "pos" and the rotation keys of a description; no scale, which
// the clone takes from its source.
Math::Matrix clone_placement(const Qel::HBHandle<Qel::StructInterface>& options) {
  // The rotation comes first, and its translation row is then overwritten. Entries of `position`
  // that GetNumbers leaves unwritten stay 0, so a missing "pos" places the clone at the origin.
  Math::Matrix placement = ReadDescriptionRotation(options);
  float position[3] = {0.0f, 0.0f, 0.0f};
  Description::GetNumbers(options, kPos, position, 3);
  // Row 3 holds the translation, with w set to 1.
  placement[3] = Math::Vector(position[0], position[1], position[2], 1.0f);
  return placement;
}

// A second argument names the parent, whatever it holds: one that is no user pointer
// takes away any parent the description named.
void store_parent_argument(const ScriptArgs& args, const Qel::HBHandle<Qel::StructInterface>& description) {
  // Starts as the pointer to no object. This is the value stored when argument 1 holds no user
  // pointer, which clears any parent the description had.
  Qel::UserPointer parent = ScriptPointerTo(static_cast<const Object*>(nullptr));
  args.UserPointer(1, parent);
  Qel::Variant value;
  value = parent;
  Description::Set(description, kParentKey, value);
}

// Creation reads the attach options as an integer.
void fold_attach_options(const Qel::HBHandle<Qel::StructInterface>& description) {
  Qel::HBHandle<Qel::StructInterface> options;
  // An absent or empty options struct leaves the description unchanged.
  if (!Description::Get(description, kAttachOptions, options) || !options) return;
  Qel::Variant flags;
  flags = static_cast<int>(s_get_attach_flags(options));
  Description::Set(description, kAttachOptionsKey, flags);
}

}  // namespace

// Zero-terminated; an entry's index is its bit in the flags: ignore_rot is 1, ignore_pos is 2 and
// ignore_scale is 4.
const checksum32 AttachMaskCRC[] = {
    0xD734EFAB,  // "ignore_rot"
    0x4AD4AE66,  // "ignore_pos"
    0xE48D0B10,  // "ignore_scale"
    0,
};

uint8_t s_get_attach_flags(const Qel::HBHandle<Qel::StructInterface>& options) {
  uint8_t flags = 0;
  // Stops at the 0 sentinel. For example, options with ignore_pos and ignore_scale true give 2 | 4
  // = 6.
  for (int bit = 0; AttachMaskCRC[bit] != 0; ++bit) {
    bool set = false;
    if (Description::Get(options, AttachMaskCRC[bit], set) && set) flags |= static_cast<uint8_t>(1u << bit);
  }
  return flags;
}

// The done flags make the two setup steps run at most once per element, so calling this again on
// the same element only repeats the partition part. Null is ignored.
void setup_element(Element* element) {
  if (element == nullptr) return;
  if ((element->GetFlags() & Element::kPostInitDone) == 0) {
    element->PostInitSetup();
    element->SetFlags(Element::kPostInitDone);
  }
  if ((element->GetFlags() & Element::kPostAddDone) == 0) {
    element->PostAddSetup();
    element->SetFlags(Element::kPostAddDone);
  }
  if (!element->ShouldPartition()) return;
  // The cast relies on ShouldPartition being true only for partitionable elements.
  auto* partitionable = static_cast<PartitionableElement*>(element);
  if (!partitionable->ShouldCreatePartitionElement()) return;
  partitionable->InitializePartitionElement();
  // Without an owner the partition element is still initialised, but no dependent is told to file
  // it.
  Object* owner = element->GetOwner();
  if (owner == nullptr) return;
  PartitionMessageData notice;
  notice.partition_element = partitionable->PartitionElement().Get();
  owner->NotifyDependents(static_cast<int>(Message::kPartitionFile), &notice);
}

// Walk callback: `data` is the source element, and each child gets its own clone. Any failure
// returns Stop.
Tsk::ProcessFuncResult clone_element_for_children(Object* child, void* data) {
  const auto* source = static_cast<const Element*>(data);
  if (child == nullptr || source == nullptr) return Tsk::ProcessFuncResult::Stop;
  Element* copy = source->Clone();
  if (copy == nullptr) return Tsk::ProcessFuncResult::Stop;
  if (!child->AddElement(copy)) {
    copy->RemoveAndDestroy();
    return Tsk::ProcessFuncResult::Stop;
  }
  setup_element(copy);
  // The copy, not the original, becomes the source for this child's children, so each generation
  // clones from the one above it.
  child->ProcessChildObjects(&clone_element_for_children, copy, false);
  return Tsk::ProcessFuncResult::Continue;
}

// Walk callback: `data` is the native's raw params, re-read for every child. Argument 0 is the
// type, 2 the description, 3 the options and 4 the child name. Children whose name differs are
// passed over with Continue.
Tsk::ProcessFuncResult create_element_for_children(Object* child, void* data) {
  if (child == nullptr) return Tsk::ProcessFuncResult::Stop;
  const ScriptArgs args(static_cast<const Qel::Params*>(data));
  checksum32 name = 0;
  // An absent or 0 name matches no child.
  if (!args.Name(4, name) || name == 0 || name != child->GetName()) return Tsk::ProcessFuncResult::Continue;
  Qel::HBHandle<Qel::StructInterface> description;
  checksum32 type = 0;
  if (!args.Struct(2, description) || !args.Name(0, type) || is_partition_type(type)) {
    return Tsk::ProcessFuncResult::Continue;
  }
  // The one description struct is shared by every matching child, so "self" is rewritten before
  // each creation.
  store_self(description, child);
  Element* element = create_and_add(*child, type, description);
  // A failed creation returns Stop, while a skipped child returns Continue.
  if (element == nullptr) return Tsk::ProcessFuncResult::Stop;
  setup_element(element);
  if (wants_clones_for_children(args, 3)) child->ProcessChildObjects(&clone_element_for_children, element, false);
  return Tsk::ProcessFuncResult::Continue;
}

// Always returns Continue, so with several matching children the last one visited wins `bone` and
// `child`.
Tsk::ProcessFuncResult s_child_bone_lookup(Object* child, void* data) {
  auto* lookup = static_cast<ChildBoneLookup*>(data);
  if (child == nullptr || lookup == nullptr) return Tsk::ProcessFuncResult::Continue;
  Element* element = child->GetElement(AnimationElement::kType, 0);
  // Checking the derived name makes the static_cast below sound.
  if (element == nullptr || element->GetDerivedName() != AnimationElement::kType) {
    return Tsk::ProcessFuncResult::Continue;
  }
  if (Gfx::Bone* bone = static_cast<AnimationElement*>(element)->GetSkeleton()->GetBoneByChecksum(lookup->bone_name)) {
    lookup->bone = bone;
    lookup->child = child;
  }
  return Tsk::ProcessFuncResult::Continue;
}

// Match predicate: `data` must point to a checksum32 name.
bool s_find_object_by_name(Object* object, void* data) {
  return object != nullptr && data != nullptr && object->GetName() == *static_cast<const checksum32*>(data);
}

namespace ObjectNatives {

// Argument 0 is the description and the optional argument 1 the parent. Without a description the
// result is left untouched; otherwise it holds the new object or a pointer to none.
void s_object_create(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  Qel::HBHandle<Qel::StructInterface> description;
  if (!args.Struct(0, description)) return;
  // The description's own "parent" is overridden only when a second argument is passed.
  if (args.Count() >= 2) store_parent_argument(args, description);
  fold_attach_options(description);
  Object* object = g_Manager != nullptr ? g_Manager->CreateObject(description) : nullptr;
  result = ScriptPointerTo(object);
}

// Needs the source object (argument 0) and an options struct (argument 1), or the result is left
// untouched.
void s_object_clone(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  const Object* source = args.GetObject(0);
  Qel::HBHandle<Qel::StructInterface> options;
  if (source == nullptr || !args.Struct(1, options)) return;
  result = ScriptPointerTo(source->Clone(clone_placement(options)));
}

// Argument 0 is the element type, 1 the object, 2 the description and 3 the options. Type 0 and
// the partition types are refused.
void s_element_create(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  checksum32 type = 0;
  if (!args.Name(0, type) || type == 0 || is_partition_type(type)) return;
  Object* object = args.GetObject(1);
  Qel::HBHandle<Qel::StructInterface> description;
  if (object == nullptr || !args.Struct(2, description)) return;
  store_self(description, object);
  Element* element = create_and_add(*object, type, description);
  if (element == nullptr) return;
  setup_element(element);
  if (wants_clones_for_children(args, 3)) object->ProcessChildObjects(&clone_element_for_children, element, false);
}

void s_children_element_create(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  // Only the parent is checked here; each child re-reads the remaining arguments in
  // create_element_for_children.
  const Object* object = args.GetObject(1);
  if (object == nullptr) return;
  object->ProcessChildObjects(&create_element_for_children, params, false);
}

}  // namespace ObjectNatives

}  // namespace Obj
