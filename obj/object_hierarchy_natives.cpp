// The "object" natives for the parent-child hierarchy and bone attachment, for hiding
// objects and for pausing single elements.

#include "gfx/bone.h"
#include "obj/animation_element.h"
#include "obj/element.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/object_module.h"
#include "obj/object_natives.h"
#include "obj/script_args.h"

namespace Obj {

namespace {

uint8_t optional_attach_flags(const ScriptArgs& args, int index) {
  Qel::HBHandle<Qel::StructInterface> options;
  return args.Count() > index && args.Struct(index, options) ? s_get_attach_flags(options) : 0;
}

// The argument's object, or the object its identifier names (current zone, then "global").
Object* object_or_named(const ScriptArgs& args, int index) {
  if (Object* object = args.GetObject(index)) return object;
  checksum32 name = 0;
  if (!args.Ident(index, name) || g_Manager == nullptr) return nullptr;
  return g_Manager->GetObjectByName(name);
}

void hide_object(Qel::Params* params, bool hide) {
  if (Object* object = object_or_named(ScriptArgs(params), 0)) object->Hide(hide, false);
}

// The first element of the type that argument 1 names, on the object of argument 0.
Element* first_element_of_type(const ScriptArgs& args) {
  const Object* object = args.GetObject(0);
  checksum32 type = 0;
  if (object == nullptr || !args.Ident(1, type)) return nullptr;
  return object->GetElement(type, 0);
}

// The bone of the name on the object's animation element; null without one.
Gfx::Bone* own_bone(const Object& object, checksum32 name) {
  Element* element = object.GetElement(AnimationElement::kType, 0);
  if (element == nullptr || element->GetDerivedName() != AnimationElement::kType) return nullptr;
  return static_cast<AnimationElement*>(element)->GetBoneByChecksum(name);
}

}  // namespace

namespace ObjectNatives {

// Hierarchy.

void s_get_element_container_object(Thread, Qel::Params* params, Qel::Variant& result) {
  if (const Element* element = ScriptArgs(params).GetElement(0)) result = ScriptPointerTo(element->GetOwner());
}

void s_get_child_object(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  const Object* object = args.GetObject(0);
  checksum32 name = 0;
  if (object == nullptr || !args.Ident(1, name)) return;
  if (Object* child = object->FindMatchingChildObject(&s_find_object_by_name, &name)) {
    result = ScriptPointerTo(child);
  }
}

void s_get_num_child_objects(Thread, Qel::Params* params, Qel::Variant& result) {
  result = 0;
  if (const Object* object = ScriptArgs(params).GetObject(0)) result = object->GetNumChildObjects();
}

void s_attach_child(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  Object* parent = args.GetObject(0);
  Object* child = args.GetObject(1);
  if (parent == nullptr || child == nullptr) return;
  // Refused for the child's own descendants.
  if (!child->AttachToParent(parent, optional_attach_flags(args, 3))) return;
  // Entries of the offset that are missing or not numbers count as 0.
  Math::Vector offset(0.0f, 0.0f, 0.0f, 1.0f);
  if (args.Vector(2, offset)) child->SetLocalPos(offset, true);
}

void s_detach_from_parent(Thread, Qel::Params* params, Qel::Variant&) {
  if (Object* object = ScriptArgs(params).GetObject(0)) object->DetachFromParent();
}

void s_attach_to_bone(Thread, Qel::Params* params, Qel::Variant&) {
  const ScriptArgs args(params);
  bool search = false;
  if (args.Count() > 3) args.Boolean(3, search);
  const uint8_t flags = optional_attach_flags(args, 4);
  Object* child = args.GetObject(0);
  Object* parent = args.GetObject(1);
  checksum32 bone_name = 0;
  if (child == nullptr || parent == nullptr || !args.Name(2, bone_name) || bone_name == 0) return;
  Gfx::Bone* bone = own_bone(*parent, bone_name);
  Object* target = parent;
  if (bone == nullptr && search) {
    ChildBoneLookup lookup;
    lookup.bone_name = bone_name;
    parent->ProcessChildObjects(&s_child_bone_lookup, &lookup, false);
    bone = lookup.bone;
    target = lookup.child;
  }
  if (bone == nullptr || target == nullptr) return;
  // The parent first: a child that leaves another parent lets go of that parent's bones,
  // which would take the new bone with them.
  if (child->AttachToParent(target, flags)) child->AttachToBone(*bone);
}

void s_mark_dummy_parent(Thread, Qel::Params* params, Qel::Variant&) {
  if (Object* object = ScriptArgs(params).GetObject(0)) object->SetDummyParent(true);
}

// Visibility.

void s_object_hide(Thread, Qel::Params* params, Qel::Variant&) { hide_object(params, true); }

void s_object_unhide(Thread, Qel::Params* params, Qel::Variant&) { hide_object(params, false); }

// Element pause.

void s_pause_element(Thread, Qel::Params* params, Qel::Variant&) {
  if (Element* element = first_element_of_type(ScriptArgs(params))) element->Pause();
}

void s_unpause_element(Thread, Qel::Params* params, Qel::Variant&) {
  if (Element* element = first_element_of_type(ScriptArgs(params))) element->Unpause();
}

void s_is_element_paused(Thread, Qel::Params* params, Qel::Variant& result) {
  if (const Element* element = first_element_of_type(ScriptArgs(params))) result = element->IsPaused();
}

}  // namespace ObjectNatives

}  // namespace Obj
