#pragma once
// Debug lines and spheres: shapes queued during a frame and drawn once by the next render
// pass.
//
// Drawing code calls DrawDebugLine; the lines go to the current target (the 3D manager, or
// a recorder in tests). Without a target they are dropped.

#include "core/math.h"
#include "gfx/color.h"
#include "gfx/shapes.h"

namespace Gfx {

class DebugLines {
 public:
  virtual void DrawLine(const Math::Vector& start, const Math::Vector& end, const Color& color) = 0;

 protected:
  ~DebugLines() = default;
};

// The target stays owned by the caller; null drops every line.
void SetDebugLines(DebugLines* target);
DebugLines* GetDebugLines();
void DrawDebugLine(const Math::Vector& start, const Math::Vector& end, const Color& color);

// One frame's lines: a fixed number of records, lines beyond it are dropped silently.
class DebugLineQueue final : public DebugLines {
 public:
  static constexpr int kCapacity = 32;

  void DrawLine(const Math::Vector& start, const Math::Vector& end, const Color& color) override;

  int GetCount() const { return count_; }
  const ColorLine& GetLine(int i) const;
  // After the lines have been drawn.
  void Clear() { count_ = 0; }

 private:
  ColorLine lines_[kCapacity];
  int count_ = 0;
};

// One frame's spheres, the same way.
class DebugSphereQueue {
 public:
  static constexpr int kCapacity = 8;

  void Add(const Sphere& sphere, const Color& color);

  int GetCount() const { return count_; }
  const ColorSphere& GetSphere(int i) const;
  void Clear() { count_ = 0; }

 private:
  ColorSphere spheres_[kCapacity];
  int count_ = 0;
};

}  // namespace Gfx
