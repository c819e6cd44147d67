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
void s_object_function(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_object_message(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_object_element_message(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_make_reference(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_delete_reference(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_notify_dependent_objects(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_object_destroy(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_add_death_element(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_destroy_element(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_object_by_name(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_element(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_parent(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_object_handle(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_get_object_by_handle(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_process_child_objects(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_add_camera_modifier(Thread thread, Qel::Params* params, Qel::Variant& result);

}  // namespace Obj::ObjectNatives
