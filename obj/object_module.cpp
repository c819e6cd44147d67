#include "obj/object_module.h"

#include "obj/object_natives.h"

namespace Obj {

namespace {

using namespace ObjectNatives;

// The group, hierarchy, transform, query, pause and zone rows are bound to this until
// their natives are built: it does nothing, so the script sees nil, as for a missing
// argument.
void s_not_yet_built(Thread, Qel::Params*, Qel::Variant&) {}

}  // namespace

const Qel::NativeFunctionInfo ObjectFunctionTable[] = {
    {"ObjectElementFunction", &s_object_element_function, 0},
    {"ObjectFunction", &s_object_function, 0},
    {"ObjectMessage", &s_object_message, 0},
    {"ObjectElementMessage", &s_object_element_message, 0},
    {"ObjectCreate", &s_object_create, 0},
    {"ObjectClone", &s_object_clone, 0},
    {"ElementCreate", &s_element_create, 0},
    {"GroupCreate", &s_not_yet_built, 0},
    {"GroupRemove", &s_not_yet_built, 0},
    {"GroupProcess", &s_not_yet_built, 0},
    {"AddGroupToGroup", &s_not_yet_built, 0},
    {"RemoveGroupFromGroup", &s_not_yet_built, 0},
    {"AddToGroup", &s_not_yet_built, 0},
    {"RemoveFromGroup", &s_not_yet_built, 0},
    {"ChildrenElementCreate", &s_children_element_create, 0},
    {"GetElementContainerObject", &s_not_yet_built, 0},
    {"GetChildObject", &s_not_yet_built, 0},
    {"GetNumChildObjects", &s_not_yet_built, 0},
    {"AttachChild", &s_not_yet_built, 0},
    {"DetachFromParent", &s_not_yet_built, 0},
    {"AttachToBone", &s_not_yet_built, 0},
    {"MakeReference", &s_make_reference, 0},
    {"DeleteReference", &s_delete_reference, 0},
    {"NotifyDependentObjects", &s_notify_dependent_objects, 0},
    {"GetWorldPosition", &s_not_yet_built, 0},
    {"GetWorldOrientation", &s_not_yet_built, 0},
    {"SetWorldOrientation", &s_not_yet_built, 0},
    {"SetWorldScale", &s_not_yet_built, 0},
    {"SetUpright", &s_not_yet_built, 0},
    {"GetFacing", &s_not_yet_built, 0},
    {"GetObjectType", &s_not_yet_built, 0},
    {"GetObjectName", &s_not_yet_built, 0},
    {"SetWorldPosition", &s_not_yet_built, 0},
    {"SetLocalPosition", &s_not_yet_built, 0},
    {"GetScreenPosition", &s_not_yet_built, 0},
    {"PauseElement", &s_not_yet_built, 0},
    {"UnpauseElement", &s_not_yet_built, 0},
    {"IsElementPaused", &s_not_yet_built, 0},
    {"ObjectDestroy", &s_object_destroy, 0},
    {"AddDeathElement", &s_add_death_element, 0},
    {"ObjectHide", &s_not_yet_built, 0},
    {"ObjectUnhide", &s_not_yet_built, 0},
    {"MarkDummyParent", &s_not_yet_built, 0},
    {"DestroyElement", &s_destroy_element, 0},
    {"GetObjectByName", &s_get_object_by_name, 0},
    {"GetElement", &s_get_element, 0},
    {"GetParent", &s_get_parent, 0},
    {"GetObjectHandle", &s_get_object_handle, 0},
    {"GetObjectByHandle", &s_get_object_by_handle, 0},
    {"ProcessChildObjects", &s_process_child_objects, 0},
    {"AddCameraModifier", &s_add_camera_modifier, 0},
    {"CreateNewZone", &s_not_yet_built, 0},
    {"DestroyZone", &s_not_yet_built, 0},
    {"SetZoneContext", &s_not_yet_built, 0},
    {"PushZoneContext", &s_not_yet_built, 0},
    {"PopZoneContext", &s_not_yet_built, 0},
    {"ZoneExists", &s_not_yet_built, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller ObjectInstaller("object", ObjectFunctionTable, "object");

}  // namespace Obj
