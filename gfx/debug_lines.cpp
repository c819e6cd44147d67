/*
 * Keeps one current line target in a file-local pointer and forwards DrawDebugLine to it, or drops
 * the line when none is set. The two queues store records up to their capacity and ignore the
 * rest; their getters assert that the index names a stored record.
 */
#include "gfx/debug_lines.h"

#include <cassert>

namespace Gfx {

namespace {

// Not owned: SetDebugLines only stores the pointer, so a target must be unset before it goes away.
DebugLines* s_target = nullptr;

}  // namespace

void SetDebugLines(DebugLines* target) { s_target = target; }

DebugLines* GetDebugLines() { return s_target; }

void DrawDebugLine(const Math::Vector& start, const Math::Vector& end, const Color& color) {
  if (s_target != nullptr) s_target->DrawLine(start, end, color);
}

void DebugLineQueue::DrawLine(const Math::Vector& start, const Math::Vector& end, const Color& color) {
  // A full queue keeps its first kCapacity records and drops the newest, so count_ never passes
  // kCapacity.
  if (count_ == kCapacity) return;
  ColorLine& line = lines_[count_++];
  line.start = start;
  line.end = end;
  line.SetColor(color);
}

const ColorLine& DebugLineQueue::GetLine(int i) const {
  assert(i >= 0 && i < count_);
  return lines_[i];
}

void DebugSphereQueue::Add(const Sphere& sphere, const Color& color) {
  if (count_ == kCapacity) return;
  ColorSphere& queued = spheres_[count_++];
  queued.center = sphere.center;
  queued.SetColor(color);
}

const ColorSphere& DebugSphereQueue::GetSphere(int i) const {
  assert(i >= 0 && i < count_);
  return spheres_[i];
}

}  // namespace Gfx
