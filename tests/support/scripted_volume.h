#pragma once
// A collision volume whose sphere test answers what the test scripted: touched or not, the
// contact point and the depth. Its partition box is set by the test.

#include "core/math.h"
#include "gfx/shapes.h"
#include "obj/elements/collision_volume.h"

namespace Support {

class ScriptedVolume : public Obj::CollisionVolume {
 public:
  ScriptedVolume(bool touches, const Math::Vector& point, float depth)
      : touches(touches), point(point), depth(depth) {}

  bool SphereIntersects(const Gfx::Sphere& sphere, float& out_depth, Math::Vector& out_point) override {
    ++queries;
    last_sphere = sphere;
    if (!touches) return false;
    out_depth = depth;
    out_point = point;
    return true;
  }

  bool touches;
  Math::Vector point;
  float depth;
  int queries = 0;
  Gfx::Sphere last_sphere{};
};

}  // namespace Support
