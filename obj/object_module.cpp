/*
 * Binds the script names of the object module to their natives and registers that binding. Each
 * table row pairs the name a script calls with a function declared in obj/object_natives.h. The
 * installer hands the table to the module system under the module and script part "object". The
 * table's row order does not follow the grouping of the declarations, so a new native needs its
 * row here, before the terminating row, plus its declaration.
 */
#include "obj/object_module.h"

#include "obj/object_natives.h"

namespace Obj {

namespace {

using namespace ObjectNatives;

}  // namespace

// Every row carries 0 in its third field. The all-null row must stay last, since it is what marks
// the end of the table; a row put after it falls outside the table.
const Qel::NativeFunctionInfo ObjectFunctionTable[] = {
    {"ObjectElementFunction", &s_object_element_function, 0},
    {"ObjectFunction", &s_object_function, 0},
    {"ObjectMessage", &s_object_message, 0},
    {"ObjectElementMessage", &s_object_element_message, 0},
    {"ObjectCreate", &s_object_create, 0},
    {"ObjectClone", &s_object_clone, 0},
    {"ElementCreate", &s_element_create, 0},
    {"GroupCreate", &s_group_create, 0},
    {"GroupRemove", &s_group_remove, 0},
    {"GroupProcess", &s_group_process, 0},
    {"AddGroupToGroup", &s_add_group_to_group, 0},
    {"RemoveGroupFromGroup", &s_remove_group_from_group, 0},
    {"AddToGroup", &s_add_to_group, 0},
    {"RemoveFromGroup", &s_remove_from_group, 0},
    {"ChildrenElementCreate", &s_children_element_create, 0},
    {"GetElementContainerObject", &s_get_element_container_object, 0},
    {"GetChildObject", &s_get_child_object, 0},
    {"GetNumChildObjects", &s_get_num_child_objects, 0},
    {"AttachChild", &s_attach_child, 0},
    {"DetachFromParent", &s_detach_from_parent, 0},
    {"AttachToBone", &s_attach_to_bone, 0},
    {"MakeReference", &s_make_reference, 0},
    {"DeleteReference", &s_delete_reference, 0},
    {"NotifyDependentObjects", &s_notify_dependent_objects, 0},
    {"GetWorldPosition", &s_get_world_position, 0},
    {"GetWorldOrientation", &s_get_world_orientation, 0},
    {"SetWorldOrientation", &s_set_world_orientation, 0},
    {"SetWorldScale", &s_set_world_scale, 0},
    {"SetUpright", &s_set_upright, 0},
    {"GetFacing", &s_get_facing, 0},
    {"GetObjectType", &s_get_object_type, 0},
    {"GetObjectName", &s_get_object_name, 0},
    {"SetWorldPosition", &s_set_world_position, 0},
    {"SetLocalPosition", &s_set_local_position, 0},
    {"GetScreenPosition", &s_get_screen_position, 0},
    {"PauseElement", &s_pause_element, 0},
    {"UnpauseElement", &s_unpause_element, 0},
    {"IsElementPaused", &s_is_element_paused, 0},
    {"ObjectDestroy", &s_object_destroy, 0},
    {"AddDeathElement", &s_add_death_element, 0},
    {"ObjectHide", &s_object_hide, 0},
    {"ObjectUnhide", &s_object_unhide, 0},
    {"MarkDummyParent", &s_mark_dummy_parent, 0},
    {"DestroyElement", &s_destroy_element, 0},
    {"GetObjectByName", &s_get_object_by_name, 0},
    {"GetElement", &s_get_element, 0},
    {"GetParent", &s_get_parent, 0},
    {"GetObjectHandle", &s_get_object_handle, 0},
    {"GetObjectByHandle", &s_get_object_by_handle, 0},
    {"ProcessChildObjects", &s_process_child_objects, 0},
    {"AddCameraModifier", &s_add_camera_modifier, 0},
    {"CreateNewZone", &s_create_new_zone, 0},
    {"DestroyZone", &s_destroy_zone, 0},
    {"SetZoneContext", &s_set_zone_context, 0},
    {"PushZoneContext", &s_push_zone_context, 0},
    {"PopZoneContext", &s_pop_zone_context, 0},
    {"ZoneExists", &s_zone_exists, 0},
    {nullptr, nullptr, 0},
};

// This is a namespace-scope constant, built during static initialization. It names
// ObjectFunctionTable, which is defined earlier in this file and so is initialized before it. The
// first "object" is the module name and the last is the name of the module's script part.
const Qel::ModuleInstaller ObjectInstaller("object", ObjectFunctionTable, "object");

}  // namespace Obj
