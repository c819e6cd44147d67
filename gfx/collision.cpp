/*
 * Decodes a face-list collision block in place and answers segment, sphere and capsule queries
 * against its triangles. read_block checks the block against `end`, copies the header fields, and
 * keeps a pointer to the face records plus a reference on the file's memory. GetFace decodes one
 * 64-byte record when a face is tested. Each public query first runs a cheap bounding-sphere test
 * where it has one. It then hands a FaceOrder to the shared scan, which applies the exclusion
 * mask, calls a per-shape test lambda and folds the outcomes into one ColResult. The per-face
 * helpers take a FaceOrder, which may list a subset of the faces, rather than always scanning
 * every face.
 */
#include "gfx/collision.h"

#include <cassert>

#include "core/bytes.h"
#include "gfx/intersect.h"

namespace Gfx {

namespace {

// Slack for the box test in apart: boxes that only touch, or overlap by rounding, still count as
// overlapping.
constexpr float kEpsilon = 1e-6f;
// A missed face counts as facing the query point beyond this cosine.
constexpr float kFrontCosine = 0.001f;

// Offsets of header fields inside a block, following the layout given in gfx/collision.h.
constexpr size_t kChecksumOffset = 4;
constexpr size_t kBoxMinOffset = 16;
constexpr size_t kBoxMaxOffset = 32;
constexpr size_t kFaceCountOffset = 64;

// Reads four consecutive big-endian floats, 16 bytes in all, as x, y, z and w.
Math::Vector load_vector(const uint8_t* p) {
  return Math::Vector(Bytes::LoadBEF32(p), Bytes::LoadBEF32(p + 4), Bytes::LoadBEF32(p + 8),
                      Bytes::LoadBEF32(p + 12));
}

Math::Vector normal_of(const ColFace& face) {
  return Math::Vector(face.normal.x, face.normal.y, face.normal.z, 0.0f);
}

// The cosine between the face normal and the direction from the face's first corner to p.
float facing(const ColFace& face, const Math::Vector& p) {
  Math::Vector to_p = p - face.vertex[0];
  to_p.Normalize();
  return Math::DotProduct(to_p, normal_of(face));
}

Bbox bounds_of(const ColFace& face) {
  Bbox box = Bbox::Empty();
  for (const Math::Vector& v : face.vertex) box.Enclose(v);
  return box;
}

Bbox bounds_of(const Line& line) {
  Bbox box = Bbox::Empty();
  box.Enclose(line.start);
  box.Enclose(line.end);
  return box;
}

// Whether the boxes are apart by more than ε on some axis.
bool apart(const Bbox& a, const Bbox& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (a.min[axis] - b.max[axis] > kEpsilon || b.min[axis] - a.max[axis] > kEpsilon) return true;
  }
  return false;
}

// The sphere against one face: the centre's foot on the plane when it falls inside the
// triangle, else the nearest edge or corner.
bool sphere_touches_face(const ColFace& face, const Sphere& sphere, Math::Vector& point, float& distance) {
  // The triangle's bounding box is a cheap rejection before the plane test.
  if (!SphereIntersectsAABox(bounds_of(face), sphere, nullptr)) return false;
  // The centre gets w = 1 so that it is treated as a point.
  const Math::Vector center(sphere.center.x, sphere.center.y, sphere.center.z, 1.0f);
  if (!SphereIntersectsPlane2(face, center, sphere.GetRadius(), point, distance)) return false;
  // When the centre's foot on the plane lies inside the triangle, that foot is the contact;
  // otherwise the edge test decides.
  if (PointInTriangle(face, point)) return true;
  return SphereIntersectsEdge(face, point, distance, center, sphere.GetRadius());
}

// What one face test found.
enum class Touch { kNone, kTouched, kTouchedAndDone };

// Keeps the contact when it is strictly nearer than the best so far.
void keep_nearer(const ColFace& face, const Math::Vector& point, float distance, Math::Vector& best_point,
                 float& best_distance, ColFace& best_face) {
  // On a tie the earlier face is kept. Because the caller seeds best_distance with its limit, a
  // contact exactly at the limit is not taken.
  if (distance >= best_distance) return;
  best_distance = distance;
  best_point = point;
  best_face = face;
}

}  // namespace

ColFace ColObject::GetFace(int index) const {
  // Record layout: the corners at 0, 16 and 32, the normal's x, y, z at 48, the flags at 60 and
  // the user word at 62.
  assert(index >= 0 && index < num_faces_);
  const uint8_t* record = faces_ + static_cast<size_t>(index) * kFaceSize;
  ColFace face;
  for (int i = 0; i < 3; ++i) face.vertex[i] = load_vector(record + 16 * i);
  face.normal = Math::Vector3(Bytes::LoadBEF32(record + 48), Bytes::LoadBEF32(record + 52),
                              Bytes::LoadBEF32(record + 56));
  face.flags = static_cast<int16_t>(Bytes::LoadBE16(record + 60));
  face.user = Bytes::LoadBE16(record + 62);
  return face;
}

const uint8_t* ColObject::read_block(const uint8_t* block, const uint8_t* end) {
  // Rejects a null block, an end before the block, or fewer bytes than the 80-byte header, before
  // any field is read.
  if (block == nullptr || end < block || static_cast<size_t>(end - block) < kHeaderSize) return nullptr;
  const uint32_t count = Bytes::LoadBE32(block + kFaceCountOffset);
  // room is the number of bytes after the header. The check below divides room rather than
  // multiplying count, so it cannot overflow.
  const size_t room = static_cast<size_t>(end - block) - kHeaderSize;
  // The count is a signed word on file: a "negative" one is as bad as one too large.
  if (count > INT32_MAX || count > room / kFaceSize) return nullptr;

  checksum_ = Bytes::LoadBE32(block + kChecksumOffset);
  type_ = Bytes::LoadBE32(block + kTypeOffset);
  box_.min = load_vector(block + kBoxMinOffset);
  box_.max = load_vector(block + kBoxMaxOffset);
  // The bounding sphere is derived from the box, so the sphere bytes stored in the block have no
  // effect.
  sphere_.BoundBox(box_);
  num_faces_ = static_cast<int>(count);
  faces_ = block + kHeaderSize;
  // The reference on the file's memory range keeps the face records alive for as long as this
  // object lives.
  file_memory_.Reset(block);
  // count is at most room / 64, so this stays inside the block. For example, 3 faces end at block
  // + 80 + 192 = block + 272.
  return faces_ + count * kFaceSize;
}

const uint8_t* ColObjectFaceList::Pip(const uint8_t* block, const uint8_t* end) {
  return read_block(block, end);
}

bool ColObjectFaceList::bound_touches(const Sphere& sphere) const {
  const Sphere& bound = GetBoundingSphere();
  return SphereIntersectsSphere(sphere.center, sphere.GetRadius(), bound.center, bound.GetRadius(), nullptr);
}

bool ColObjectFaceList::bound_touches(const Capsule& capsule, const Math::Vector* unit_axis,
                                      const float* length_squared) const {
  return SphereIntersectsCapsule(GetBoundingSphere(), capsule, unit_axis, length_squared);
}

// Runs `test` on each face of the order that the mask lets through. Until something is hit
// the code stays kColBehind only while the query point lies behind every face missed so
// far, masked faces included.
template <class Test>
int ColObjectFaceList::scan(const FaceOrder& order, const Math::Vector& query_point, short mask,
                            Test&& test) const {
  // The code starts at kColBehind and can only move to kColMiss or kColHit, and kColHit is final.
  int code = kColBehind;
  for (int i = 0; i < order.count; ++i) {
    const ColFace face = GetFace(order[i]);
    // A masked face is never tested, but it still goes through the facing check below as a miss.
    const Touch touch = (face.flags & mask) != 0 ? Touch::kNone : test(face);
    if (touch == Touch::kNone) {
      // Example: a missed face with the point behind it (cosine -0.5) leaves kColBehind. A second
      // missed face at cosine 0.3 moves the code to kColMiss, and only a later hit changes it
      // again.
      if (code == kColBehind && facing(face, query_point) > kFrontCosine) code = kColMiss;
      continue;
    }
    code = kColHit;
    // After kTouchedAndDone, later faces are neither tested nor checked for facing.
    if (touch == Touch::kTouchedAndDone) break;
  }
  return code;
}

int ColObjectFaceList::line_faces(const FaceOrder& order, const Line& line, float& distance,
                                  Math::Vector& point, ColFace& face, bool stop_at_first_hit,
                                  short mask) const {
  // The segment's box is built once and reused for every face.
  const Bbox line_bounds = bounds_of(line);
  return scan(order, line.start, mask, [&](const ColFace& candidate) {
    Math::Vector hit_point;
    float hit_distance;
    // A face whose box is clear of the segment's box by more than kEpsilon skips the exact
    // triangle test.
    if (apart(bounds_of(candidate), line_bounds)) return Touch::kNone;
    if (!LineIntersectsTriangle(candidate, line, hit_point, hit_distance)) return Touch::kNone;
    keep_nearer(candidate, hit_point, hit_distance, point, distance, face);
    // The hit counts even when keep_nearer refused it for being no nearer than the best so far.
    return stop_at_first_hit ? Touch::kTouchedAndDone : Touch::kTouched;
  });
}

int ColObjectFaceList::sphere_faces(const FaceOrder& order, const Sphere& sphere, Math::Vector& point,
                                    float& distance, ColFace& face, short mask) const {
  return scan(order, sphere.center, mask, [&](const ColFace& candidate) {
    Math::Vector contact;
    float contact_distance;
    if (!sphere_touches_face(candidate, sphere, contact, contact_distance)) return Touch::kNone;
    keep_nearer(candidate, contact, contact_distance, point, distance, face);
    return Touch::kTouched;
  });
}

int ColObjectFaceList::sphere_contacts(const FaceOrder& order, const Sphere& sphere, Math::Vector* points,
                                       float* distances, ColFace* faces, int& count, float* facings,
                                       short mask) const {
  // count comes in as the capacity of the arrays and goes out as the number of contacts recorded.
  const int capacity = count;
  int recorded = 0;
  const int code = scan(order, sphere.center, mask, [&](const ColFace& candidate) {
    Math::Vector contact;
    float contact_distance;
    if (!sphere_touches_face(candidate, sphere, contact, contact_distance)) return Touch::kNone;
    // This is reached only with a capacity of zero or less. The touch still makes the result
    // kColHit, but nothing is written and the scan goes on.
    if (recorded >= capacity) return Touch::kTouched;
    distances[recorded] = contact_distance;
    points[recorded] = contact;
    faces[recorded] = candidate;
    if (facings != nullptr) facings[recorded] = facing(candidate, sphere.center);
    ++recorded;
    // Filling the last slot ends the scan. For example, with capacity 2 the second contact stops
    // it, and later faces are not visited.
    return recorded == capacity ? Touch::kTouchedAndDone : Touch::kTouched;
  });
  count = recorded;
  return code;
}

int ColObjectFaceList::capsule_faces(const FaceOrder& order, const Capsule& capsule, Math::Vector& point,
                                     float& distance, ColFace& face, short mask,
                                     const Math::Vector* unit_axis, const float* length_squared,
                                     bool caps) const {
  // For missed faces, facing is measured from the capsule's start point.
  return scan(order, capsule.start, mask, [&](const ColFace& candidate) {
    Math::Vector contact;
    float contact_distance;
    if (!CylinderIntersectsTriangleApprox(candidate, capsule, contact, contact_distance, unit_axis,
                                          length_squared, caps)) {
      return Touch::kNone;
    }
    keep_nearer(candidate, contact, contact_distance, point, distance, face);
    return Touch::kTouched;
  });
}

int ColObjectFaceList::LineIntersects(const Line& line, float& distance, Math::Vector& point, ColFace& face,
                                      bool stop_at_first_hit, short mask) {
  // There is no bounding-sphere rejection for segments: every unmasked face goes through the box
  // and triangle tests.
  return line_faces(all_faces(), line, distance, point, face, stop_at_first_hit, mask);
}

int ColObjectFaceList::SphereIntersects(const Sphere& sphere, Math::Vector& point, float& distance,
                                        ColFace& face, short mask) {
  // When the bounding sphere is missed, the query answers kColMiss at once and leaves every output
  // untouched.
  if (!bound_touches(sphere)) return kColMiss;
  return sphere_faces(all_faces(), sphere, point, distance, face, mask);
}

int ColObjectFaceList::SphereIntersects(const Sphere& sphere, Math::Vector* points, float* distances,
                                        ColFace* faces, int& count, float* facings, short mask) {
  if (!bound_touches(sphere)) return kColMiss;
  return sphere_contacts(all_faces(), sphere, points, distances, faces, count, facings, mask);
}

int ColObjectFaceList::CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance,
                                                ColFace& face, short mask, const Math::Vector* unit_axis,
                                                const float* length_squared, bool caps) {
  if (!bound_touches(capsule, unit_axis, length_squared)) return kColMiss;
  return capsule_faces(all_faces(), capsule, point, distance, face, mask, unit_axis, length_squared, caps);
}

}  // namespace Gfx
