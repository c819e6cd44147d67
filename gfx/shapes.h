#pragma once
// The plain geometric value types passed around the engine: segments, spheres, axis-aligned
// and oriented boxes, capsules and the collision triangle, with the transforms, bounds and
// containment tests that belong to them.
//
// They are aggregates copied by value (only the coloured debug records have constructors).
// Points are transformed as row vectors, p * M; a point's own w is never read.

#include <cstdint>

#include "core/math.h"
#include "gfx/color.h"

namespace Gfx {

struct Bbox;
struct OBbox;

struct Line {
  // The unit direction from start to end; (0, 0, 0) for a segment of zero length. The w of
  // the result is 0.
  Math::Vector GetDir() const;
  // Both points transformed, w computed.
  Line operator*(const Math::Matrix& m) const;

  Math::Vector start;
  Math::Vector end;
};

// A segment to draw for debugging. The points are left unset; the colour starts white.
class ColorLine : public Line {
 public:
  ColorLine() : color_(g_White) {}

  void SetColor(const Color& color) { color_ = color; }
  const Color& GetColor() const { return color_; }

 private:
  Color color_;
};

struct Sphere {
  float GetRadius() const { return center.w; }
  void SetRadius(float radius) { center.w = radius; }

  // Encloses the box: the box's centre, and half its diagonal as the radius.
  void BoundBox(const Bbox& box);
  // The centre transformed, the radius scaled by the matrix's largest axis scale.
  Sphere operator*(const Math::Matrix& m) const;

  Math::Vector center;  // x, y, z: the centre; w: the radius
};

// A sphere to draw for debugging: centre (0, 0, 0), radius 1 and white at first.
class ColorSphere : public Sphere {
 public:
  ColorSphere() : Sphere{Math::Vector(0.0f, 0.0f, 0.0f, 1.0f)}, color_(g_White) {}

  void SetColor(const Color& color) { color_ = color; }
  const Color& GetColor() const { return color_; }

 private:
  Color color_;
};

// An axis-aligned box; valid when min <= max on every axis. Every operation that builds a
// box sets w = 1 on both corners.
struct Bbox {
  // min at the largest float, max at its negative: the start of every bounding operation.
  static Bbox Empty();

  // Grows the box to hold the point.
  void Enclose(const Math::Vector& p);

  // Faces count as inside.
  bool EncompassesPoint(const Math::Vector& p) const;
  // Touching boxes intersect.
  bool IntersectsBox(const Bbox& other) const;
  // Equal faces count as inside, so a box encompasses itself.
  bool EncompassesBox(const Bbox& other) const;
  // Clamps the point into the box, axis by axis.
  void Clip(Math::Vector& p) const;
  // Moves the box, keeping its size, so that its centre lands on the point.
  void SetCenter(const Math::Vector& p);
  // The bounds of the eight corners transformed by the matrix.
  Bbox operator*(const Math::Matrix& m) const;
  void BoundOBox(const OBbox& box);
  void BoundSphere(const Sphere& sphere);
  // Queues the twelve edges as debug lines: the top ring (max y), the bottom ring, then the
  // four uprights.
  void DrawExtents(const Color& color) const;

  Math::Vector min;
  Math::Vector max;
};

struct OBbox {
  static constexpr int kCornerCount = 8;

  // With A, B, C the axes scaled by the half extents and c the centre, in the order
  // c-A-B-C, c+A-B-C, c+A+B-C, c-A+B-C, then the same four with +C.
  void GetCorners(Math::Vector* corners) const;
  // Faces count as inside.
  bool EncompassesPoint(const Math::Vector& p) const;

  Math::Vector center;
  Math::Vector extents;      // half the box's size along each of its axes
  Math::Matrix orientation;  // rows 0 to 2: the box's unit axes; row 3 is not used here
};

struct Capsule {
  // Both end points transformed (w computed); the radius is scaled by the matrix so that it
  // never shrinks under a rotation (see the definition).
  Capsule operator*(const Math::Matrix& m) const;

  Math::Vector start;
  Math::Vector end;
  float radius;
};

// A collision triangle, laid out as the collision files hold it.
struct ColFace {
  Math::Vector vertex[3];  // the w words are carried, never read
  Math::Vector3 normal;    // unit length, towards the front side
  int16_t flags;           // matched against the collision queries' exclusion masks
  uint16_t user;           // carried into query results
};

static_assert(sizeof(ColFace) == 64);

}  // namespace Gfx
