/*
 * Implements the script module "physics". Its one native resolves an object, a body ident and an
 * optional target from the call's arguments. It then picks a reference point and asks the object's
 * physics element for that body's distance to it.
 */
#include "obj/physics_module.h"

#include "core/math.h"
#include "gfx/shapes.h"
#include "obj/elements/instance_element.h"
#include "obj/elements/physics_element.h"
#include "obj/object.h"
#include "obj/script_args.h"

namespace Physics {

namespace {

// The midpoint of the box corners, with w = 1 as a point. For example, min (0, 0, 0) and max (2,
// 4, 6) give (1, 2, 3).
Math::Vector box_centre(const Gfx::Bbox& box) {
  return Math::Vector((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                      (box.min.z + box.max.z) * 0.5f, 1.0f);
}

// The centre of the target's instance box; the target's own position when it shows none.
Math::Vector target_point(const Obj::Object& target) {
  auto* instance = static_cast<Obj::BaseInstanceElement*>(target.GetElement(Obj::BaseInstanceElement::kBaseName));
  const Gfx::Bbox* box = instance != nullptr ? instance->GetBoundingBox() : nullptr;
  return box != nullptr ? box_centre(*box) : target.GetWorldPos();
}

}  // namespace

void GetDistance(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant& result) {
  // Set first so that every early return leaves the script 0.0.
  result = 0.0f;
  const Obj::ScriptArgs args(params);
  Obj::Object* object = args.GetObject(0);
  checksum32 body = 0;
  // The body must be an ident. An integer checksum is refused here, because Ident accepts idents
  // only.
  if (object == nullptr || !args.Ident(1, body)) return;
  Obj::Object* target = args.GetObject(2);
  // The point is worked out before the physics element is checked, so an object lacking one still
  // ends with 0.0.
  const Math::Vector point = target != nullptr ? target_point(*target) : object->GetWorldPos();
  auto* physics = static_cast<Obj::PhysicsElement*>(object->GetElement(Obj::PhysicsElement::kType));
  if (physics == nullptr) return;
  result = physics->GetDistance(body, point);
}

const Qel::NativeFunctionInfo native_info[] = {
    {"GetDistance", &GetDistance, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller PHYSICS_Module("physics", native_info);

}  // namespace Physics
