/*
 * Implements the script module "path": its one native reads a scene name and optional position and
 * rotation arrays from the call's arguments, builds a transform from them and hands the load to
 * the navigation manager.
 */
#include "obj/path_module.h"

#include "core/math.h"
#include "obj/path_manager.h"
#include "obj/script_args.h"
#include "script/vm/qel_builtin_args.h"

namespace Path {

namespace {

// Identity unless a rotation array is given; only then is the position used.
Math::Matrix transform_of(const Obj::ScriptArgs& args) {
  Qel::HBHandle<Qel::ArrayInterface> rotation;
  // Argument 2 must hold a non-null array; otherwise the graph gets the identity matrix and the
  // position in argument 1 is never read.
  if (!args.Array(2, rotation) || !rotation) return Math::Matrix();
  Math::Vector quaternion(0.0f, 0.0f, 0.0f, 1.0f);
  // Only numeric entries overwrite the defaults, so a short array such as [0, 1, 0] keeps w = 1.
  args.Vector(2, quaternion, 4);
  Math::Vector position(0.0f, 0.0f, 0.0f, 1.0f);
  args.Vector(1, position, 3);
  return Math::Matrix(Math::Quat(quaternion.x, quaternion.y, quaternion.z, quaternion.w), position);
}

}  // namespace

void LoadNavPath(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant&) {
  const Qel::HBHandle<Qel::StringInterface> scene = Qel::Builtin::StringArgument(params, 0);
  // The result variant is left as it came in; a missing manager silently skips the load.
  if (!scene || g_Manager == nullptr) return;
  // A null name loads the scene's own file, SCENE/SCENE.nav.
  g_Manager->LoadNavPath(scene->Text(), nullptr, transform_of(Obj::ScriptArgs(params)));
}

const Qel::NativeFunctionInfo native_info[] = {
    {"LoadNavPath", &LoadNavPath, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller PATH_Module("path", native_info);

}  // namespace Path
