#pragma once
// A collision volume whose tests answer what the test scripted: touched or not, the
// contact or hit point and the depth (the distance, for lines); it contains every point
// when touched. Its partition box is set by the test and no matrix changes it; it keeps
// the instance it was last sized from.

#include "core/math.h"
#include "gfx/instance.h"
#include "gfx/shapes.h"
#include "obj/elements/collision_volume.h"

namespace Support {

class ScriptedVolume : public Obj::CollisionVolume {
 public:
  ScriptedVolume(bool touches, const Math::Vector& point, float depth)
      : touches(touches), point(point), depth(depth) {}

  Obj::CollisionVolume* Clone() const override {
    auto* copy = new ScriptedVolume(touches, point, depth);
    copy->GetPartitionBox() = GetPartitionBox();
    copy->offset = offset;
    return copy;
  }
  bool SphereIntersects(const Gfx::Sphere& sphere, float& out_depth, Math::Vector& out_point) override {
    ++queries;
    last_sphere = sphere;
    return answer(out_depth, out_point);
  }
  bool LineIntersects(const Gfx::Line& line, float& distance, Math::Vector& out_point) override {
    ++queries;
    last_line = line;
    return answer(distance, out_point);
  }
  void InitializeFromInstance(Gfx::Instance* instance) override { sized_from = instance; }
  bool ContainsPoint(const Math::Vector&) override { return touches; }
  Math::Vector GetOffset() const override { return offset; }
  void SetOffset(const Math::Vector& to) override { offset = to; }
  void update_partition_box() override {}

  bool touches;
  Math::Vector point;
  float depth;
  Math::Vector offset{0.0f, 0.0f, 0.0f, 1.0f};
  int queries = 0;
  Gfx::Sphere last_sphere{};
  Gfx::Line last_line{};
  Gfx::Instance* sized_from = nullptr;

 private:
  bool answer(float& out_depth, Math::Vector& out_point) const {
    if (!touches) return false;
    out_depth = depth;
    out_point = point;
    return true;
  }
};

}  // namespace Support
