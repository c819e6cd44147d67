#pragma once
// A path of cubic Bézier segments through a list of control points, placed in the world by
// a matrix.
//
// Segment s has the control points 3s to 3s + 3, so neighbours share an end point; points
// past the last full segment are ignored. The spline measures itself by halving each
// segment until every piece is straight (or far finer than a float resolves), and every
// query walks that same polyline, so lengths, points at lengths and nearest points agree
// with one another.

#include <cstdint>
#include <memory>

#include "core/math.h"

namespace Gfx {

class Spline {
 public:
  // Copies the points; the placement starts as the identity.
  Spline(int count, const Math::Vector* points);

  // The control point placed: (x, y, z, 1) times the placement, all four components.
  Math::Vector operator[](int i) const;

  // Places the spline and measures it again.
  void SetMatrix(const Math::Matrix& placement);

  int GetNumSegments() const { return (count_ - 1) / 3; }
  float GetLength() const { return length_; }

  // The point at the arc length from the start; dir (when not null) receives the unit
  // direction of travel there. A length past the end gives the last control point and
  // leaves dir alone. Without control points the answer is (0, 0, 0).
  Math::Vector PointAtLength(float length, Math::Vector* dir) const;
  // The point of the path nearest p; length and dir (when not null) receive its arc length
  // from the start and the unit direction of the path there. Without segments nothing is
  // near: the answer is the last control point, or (0, 0, 0) without any.
  Math::Vector NearestPoint(const Math::Vector& p, float* length, Math::Vector* dir) const;

 private:
  // The placed control points of the segment as the rows of a matrix.
  Math::Matrix segment(int s) const;
  // The last placed control point, or (0, 0, 0) without any.
  Math::Vector last_point() const;
  void compute_lengths();

  std::unique_ptr<Math::Vector[]> points_;
  std::unique_ptr<float[]> segment_lengths_;
  float length_ = 0.0f;
  uint16_t count_ = 0;
  Math::Matrix placement_;
};

}  // namespace Gfx
