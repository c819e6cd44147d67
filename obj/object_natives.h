/*
 * Declares each native that the object module's table binds, grouped by the file that defines it.
 * Every one has the signature the table rows require: the calling script thread, the argument list
 * and a variant for the answer. The natives defined in obj/object_ref_natives.cpp leave that
 * variant untouched whenever they return early.
 */
#pragma once
// The natives of the module "object" that its table binds, by the file that builds them.
// Only the table (obj/object_module.cpp) includes this.

#include "script/vm/qel_native.h"

namespace Obj::ObjectNatives {

using Thread = Qel::Handle<Qel::ThreadInterface>;

// Creating and cloning (obj/object_create_natives.cpp).
void s_object_create(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_object_clone(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_element_create(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_children_element_create(Thread thread, Qel::Params* params, Qel::Variant& result);

// References, look-ups, calls, messages and destruction (obj/object_ref_natives.cpp).
void s_object_element_function(Thread thread, Qel::Params* params, Qel::Variant& result);
// Arguments are the function name as an identifier, then the object, then an optional struct; the
// object's call writes the answer.
void s_object_function(Thread thread, Qel::Params* params, Qel::Variant& result);
// Arguments are the object, the message identifier and an optional struct; numbers reserved for
// engine records are dropped.
void s_object_message(Thread thread, Qel::Params* params, Qel::Variant& result);
// Arguments are the element type, the object, the message identifier and an optional struct; the
// message goes only to elements of that type.
void s_object_element_message(Thread thread, Qel::Params* params, Qel::Variant& result);
// Arguments are the object that makes the reference, then its target; nothing happens unless both
// are live objects.
void s_make_reference(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_delete_reference(Thread thread, Qel::Params* params, Qel::Variant& result);
// Arguments are the object and the message name, then either a struct that lives only for the
// call, or an object or element whose address goes to the dependents.
void s_notify_dependent_objects(Thread thread, Qel::Params* params, Qel::Variant& result);
// Detaches the object from any parent, then marks it for deletion.
void s_object_destroy(Thread thread, Qel::Params* params, Qel::Variant& result);
// Arguments are the object, a lifetime and whether children die too; the defaults 0 and false are
// set before each is read.
void s_add_death_element(Thread thread, Qel::Params* params, Qel::Variant& result);
// Arguments are the object and an element type; a partition element is never destroyed this way.
void s_destroy_element(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_object_by_name(Thread thread, Qel::Params* params, Qel::Variant& result);
// Answers the element, or the integer 0 rather than nil when the object has none of that type.
void s_get_element(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_parent(Thread thread, Qel::Params* params, Qel::Variant& result);
// Answers the object's id as an integer; an object whose id is 0 answers nil, so 0 never comes
// back as a handle.
void s_get_object_handle(Thread thread, Qel::Params* params, Qel::Variant& result);
// Takes that integer back and answers the manager's object for it, or nil.
void s_get_object_by_handle(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_process_child_objects(Thread thread, Qel::Params* params, Qel::Variant& result);
// Arguments are the modifier identifier, the camera object's name and a parameter struct; only the
// "shaker" modifier has any effect.
void s_add_camera_modifier(Thread thread, Qel::Params* params, Qel::Variant& result);

// Groups (obj/object_group_natives.cpp).
void s_group_create(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_group_remove(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_group_process(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_add_group_to_group(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_remove_group_from_group(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_add_to_group(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_remove_from_group(Thread thread, Qel::Params* params, Qel::Variant& result);

// Hierarchy, bones, visibility and element pause (obj/object_hierarchy_natives.cpp).
void s_get_element_container_object(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_child_object(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_num_child_objects(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_attach_child(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_detach_from_parent(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_attach_to_bone(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_mark_dummy_parent(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_object_hide(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_object_unhide(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_pause_element(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_unpause_element(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_is_element_paused(Thread thread, Qel::Params* params, Qel::Variant& result);

// Transforms and queries (obj/object_transform_natives.cpp).
void s_get_world_position(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_world_orientation(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_set_world_orientation(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_set_world_scale(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_set_upright(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_facing(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_object_type(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_object_name(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_set_world_position(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_set_local_position(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_screen_position(Thread thread, Qel::Params* params, Qel::Variant& result);

// Zones (obj/object_zone_natives.cpp).
void s_create_new_zone(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_destroy_zone(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_set_zone_context(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_push_zone_context(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_pop_zone_context(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_zone_exists(Thread thread, Qel::Params* params, Qel::Variant& result);

}  // namespace Obj::ObjectNatives
