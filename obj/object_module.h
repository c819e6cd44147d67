#pragma once
// The native script module "object": how scripts create, find, message and destroy the
// game's objects. The object manager registers its installer, loads the module's script
// part "object" and binds the table, so the natives are functions of that module. Every
// native reads its arguments through Obj::ScriptArgs: one that is missing, of another kind
// or a user pointer that names nothing live makes the native do nothing and answer nil.
//
// Main thread only, from script threads.

#include <cstdint>

#include "core/crc.h"
#include "core/process_list.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_struct.h"

namespace Gfx {
class Bone;
}

namespace Obj {

class Element;
class Object;

// The 57 natives in their fixed order, then a row whose name is null.
extern const Qel::NativeFunctionInfo ObjectFunctionTable[];
extern const Qel::ModuleInstaller ObjectInstaller;

// The checksums of "ignore_rot", "ignore_pos" and "ignore_scale", then 0: the row is the
// attach flag's bit.
extern const checksum32 AttachMaskCRC[];
// Bit i set for each row i whose option is the boolean true; other values count as false.
uint8_t s_get_attach_flags(const Qel::HBHandle<Qel::StructInterface>& options);

// Finishes an element added to an object after the object was made: its post-init and
// post-add set-up once each, then, for an element with a partition element of its own, the
// partition element's set-up and the filing notice to the object's dependents.
void setup_element(Element* element);

// Child walks (Obj::Object::ProcessChildObjects).
// data: the element to copy; gives the child, and its descendants, copies of it.
Tsk::ProcessFuncResult clone_element_for_children(Object* child, void* data);
// data: the argument list of "ChildrenElementCreate".
Tsk::ProcessFuncResult create_element_for_children(Object* child, void* data);

struct ChildBoneLookup {
  checksum32 bone_name = 0;
  Gfx::Bone* bone = nullptr;
  Object* child = nullptr;
};
// data: a ChildBoneLookup; the last child whose animation skeleton has the bone wins.
Tsk::ProcessFuncResult s_child_bone_lookup(Object* child, void* data);
// data: a checksum32; whether the object has that name.
bool s_find_object_by_name(Object* object, void* data);

struct ProcessChildData {
  Qel::HBHandle<Qel::FunctionInterface> function;
  checksum32 type = 0;  // 0: every child
};
// data: a ProcessChildData; runs the function with the child as its argument when the
// child's type passes the filter.
Tsk::ProcessFuncResult process_child(Object* child, void* data);

}  // namespace Obj
