#pragma once
// A full-screen effect that works in two steps around a frame's effects: it captures what it
// needs before them and applies itself after them. The 3D manager owns the objects in its
// effect slots and deletes them with Mem::Delete.

namespace Gfx {

class EffectObject {
 public:
  virtual ~EffectObject() = default;
  virtual void Capture() = 0;
  virtual void Apply() = 0;
};

}  // namespace Gfx
