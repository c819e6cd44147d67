#pragma once
// One simulated body of a physics element, named by a checksum. Joints hold references to
// it (it is a Ref target) so that they hear when it goes.

#include "core/crc.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/ref.h"

namespace Obj {

class RigidBody : public Ref::Target, public Mem::Allocated {
 public:
  RigidBody() = default;
  ~RigidBody() override = default;

  // The body's distance to the point; it keeps no shape, so every point is at 0.
  virtual float GetDistance(const Math::Vector& point) {
    static_cast<void>(point);
    return 0.0f;
  }

  checksum32 GetName() const { return name_; }
  void SetName(checksum32 name) { name_ = name; }

 private:
  checksum32 name_ = 0;
};

}  // namespace Obj
