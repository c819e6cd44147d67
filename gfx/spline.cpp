#include "gfx/spline.h"

#include <algorithm>
#include <cassert>
#include <cfloat>

#include "gfx/intersect.h"
#include "gfx/shapes.h"

namespace Gfx {

namespace {

// De Casteljau at t = 0.5: multiplied on the left of a segment's matrix, the control points
// of its first and of its second half.
constexpr Math::Matrix g_BezierSubdivdeZeroToHalf({1.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.0f},
                                                  {0.25f, 0.5f, 0.25f, 0.0f},
                                                  {0.125f, 0.375f, 0.375f, 0.125f});
constexpr Math::Matrix g_BezierSubdivideHalfToOne({0.125f, 0.375f, 0.375f, 0.125f},
                                                  {0.0f, 0.25f, 0.5f, 0.25f}, {0.0f, 0.0f, 0.5f, 0.5f},
                                                  {0.0f, 0.0f, 0.0f, 1.0f});

// Below this squared distance two points count as one.
constexpr float kCoincident = 0.000001f;
// How far the cosine between an inner control point's direction and the chord may fall
// below 1 (about 8.1 degrees) for a piece to count as straight.
constexpr float kBend = 0.01f;
// A length left over past the end of a piece by no more than this snaps to that end.
constexpr float kSnap = 0.0001f;
// Halving stops here whatever the shape: far below what float coordinates resolve, where
// the rounding of huge coordinates could keep a piece from ever looking straight.
constexpr int kMaxDepth = 48;

Math::Vector unit(const Math::Vector& v) {
  Math::Vector u = v;
  u.Normalize();
  return u;
}

float chord_length(const Math::Matrix& m) { return (m[3] - m[0]).Length(); }

// Straight when both inner control points lie, seen from the start, close to the direction
// of the end; how far along they lie does not matter. A piece whose ends coincide is
// straight however far its inner points reach.
bool is_linear(const Math::Matrix& m) {
  const Math::Vector chord = m[3] - m[0];
  if (chord.LengthSquared() < kCoincident) return true;
  const Math::Vector direction = unit(chord);
  for (int inner = 2; inner >= 1; --inner) {
    const Math::Vector to_inner = m[inner] - m[0];
    if (to_inner.LengthSquared() < kCoincident) continue;
    if (1.0f - Math::DotProduct(unit(to_inner), direction) > kBend) return false;
  }
  return true;
}

bool is_final_piece(const Math::Matrix& m, int depth) { return depth >= kMaxDepth || is_linear(m); }

void compute_lengths_resursive(const Math::Matrix& m, float& length, int depth) {
  if (is_final_piece(m, depth)) {
    length += chord_length(m);
    return;
  }
  compute_lengths_resursive(g_BezierSubdivdeZeroToHalf * m, length, depth + 1);
  compute_lengths_resursive(g_BezierSubdivideHalfToOne * m, length, depth + 1);
}

void set_direction(Math::Vector* dir, const Math::Matrix& m) {
  if (dir == nullptr) return;
  const Math::Vector d = unit(m[3] - m[0]);
  dir->x = d.x;
  dir->y = d.y;
  dir->z = d.z;
}

// True once the point has been found; until then remaining is reduced piece by piece.
bool point_at_length_recursive(Math::Vector& result, const Math::Matrix& m, float& remaining,
                               Math::Vector* dir, int depth) {
  if (!is_final_piece(m, depth)) {
    return point_at_length_recursive(result, g_BezierSubdivdeZeroToHalf * m, remaining, dir, depth + 1) ||
           point_at_length_recursive(result, g_BezierSubdivideHalfToOne * m, remaining, dir, depth + 1);
  }
  const float chord = chord_length(m);
  if (remaining > chord) {
    const float left = remaining - chord;
    if (left > kSnap) {
      remaining = left;
      return false;
    }
    result = m[3];
  } else if (chord == 0.0f) {
    result = m[0];
  } else {
    const float t = remaining / chord;
    result.x = m[0].x + (m[3].x - m[0].x) * t;
    result.y = m[0].y + (m[3].y - m[0].y) * t;
    result.z = m[0].z + (m[3].z - m[0].z) * t;
  }
  set_direction(dir, m);
  return true;
}

// Visits every straight piece in order; so_far is the arc length to the piece's start.
void nearest_point_recursive(const Math::Vector& p, const Math::Matrix& m, float& so_far, Math::Vector& best,
                             float& best_distance, float* length, Math::Vector* dir, int depth) {
  if (!is_final_piece(m, depth)) {
    nearest_point_recursive(p, g_BezierSubdivdeZeroToHalf * m, so_far, best, best_distance, length, dir,
                            depth + 1);
    nearest_point_recursive(p, g_BezierSubdivideHalfToOne * m, so_far, best, best_distance, length, dir,
                            depth + 1);
    return;
  }
  const Line piece{m[0], m[3]};
  Math::Vector closest = m[0];
  float distance;
  DistanceBetweenPointAndLine(p, piece, distance, closest, true);
  if (best_distance > distance) {
    best = closest;
    best_distance = distance;
    if (length != nullptr) *length = so_far + (closest - m[0]).Length();
    set_direction(dir, m);
  }
  so_far += chord_length(m);
}

}  // namespace

Spline::Spline(int count, const Math::Vector* points)
    : count_(points == nullptr ? 0 : static_cast<uint16_t>(std::clamp(count, 0, 0xFFFF))) {
  if (count_ > 0) {
    points_ = std::make_unique<Math::Vector[]>(count_);
    std::copy(points, points + count_, points_.get());
  }
  segment_lengths_ = std::make_unique<float[]>(GetNumSegments());
  compute_lengths();
}

Math::Vector Spline::operator[](int i) const {
  assert(i >= 0 && i < count_);
  return points_[i] * placement_;
}

void Spline::SetMatrix(const Math::Matrix& placement) {
  placement_ = placement;
  compute_lengths();
}

Math::Matrix Spline::segment(int s) const {
  return Math::Matrix((*this)[3 * s], (*this)[3 * s + 1], (*this)[3 * s + 2], (*this)[3 * s + 3]);
}

Math::Vector Spline::last_point() const { return count_ > 0 ? (*this)[count_ - 1] : Math::g_vZero; }

void Spline::compute_lengths() {
  length_ = 0.0f;
  for (int s = 0; s < GetNumSegments(); ++s) {
    segment_lengths_[s] = 0.0f;
    compute_lengths_resursive(segment(s), segment_lengths_[s], 0);
    length_ += segment_lengths_[s];
  }
}

Math::Vector Spline::PointAtLength(float length, Math::Vector* dir) const {
  Math::Vector result = last_point();
  float remaining = length;
  for (int s = 0; s < GetNumSegments(); ++s) {
    if (remaining > segment_lengths_[s]) {
      remaining -= segment_lengths_[s];
      continue;
    }
    point_at_length_recursive(result, segment(s), remaining, dir, 0);
    break;
  }
  return result;
}

Math::Vector Spline::NearestPoint(const Math::Vector& p, float* length, Math::Vector* dir) const {
  Math::Vector best = last_point();
  float best_distance = FLT_MAX;
  float so_far = 0.0f;
  for (int s = 0; s < GetNumSegments(); ++s)
    nearest_point_recursive(p, segment(s), so_far, best, best_distance, length, dir, 0);
  return best;
}

}  // namespace Gfx
