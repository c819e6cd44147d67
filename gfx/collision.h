#pragma once
// Collision geometry of one model object: a list of triangles read from a block of the
// model's collision file, and the segment, sphere and capsule queries against it.
//
// Block layout (big-endian):
//   0   u32  not read
//   4   u32  checksum32 of the name of the model object the block belongs to
//   8   u32  type: 1 face list, 2 BSP tree (gfx/collision_tree.h)
//   12  u32  not read (the owner is set at load)
//   16  4 x f32  bounding box minimum; 32: maximum
//   48  4 x f32  bounding sphere, not read: it is recomputed from the box
//   64  u32  face count N
//   68  12 bytes not read
//   80  N face records of 64 bytes: three corners of x, y, z, w; the unit normal x, y, z;
//       s16 flags (matched against the exclusion masks); u16 user word
//
// The bytes stay read-only: an object keeps the decoded header and the position of its
// face records, decodes a face when it is tested, and holds a reference on the memory
// range of the file, so a counted range outlives every object built over it.
//
// Every query works in the object's own space and answers a result code (ColResult). The
// nearest distance is in and out: the caller passes the farthest distance it accepts
// (FLT_MAX for any), and a contact replaces the outputs only when it is strictly nearer.
// A face whose flags share a bit with the exclusion mask is never tested.

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/mem.h"
#include "gfx/shapes.h"

namespace Gfx {

class Object;

enum ColResult : int {
  kColHit = 0,     // a face was hit or touched; the outputs hold the nearest contact
  kColMiss = 5,    // nothing hit: an early test failed, or the query point lies in front of a missed face
  kColBehind = 6,  // nothing hit, and the query point lies behind (or on) every face it missed
};

class ColObject : public Mem::Allocated {
 public:
  static constexpr size_t kHeaderSize = 80;
  static constexpr size_t kFaceSize = 64;
  static constexpr size_t kTypeOffset = 8;
  enum Type : uint32_t { kFaceList = 1, kBspTree = 2 };

  virtual ~ColObject() = default;
  ColObject(const ColObject&) = delete;
  ColObject& operator=(const ColObject&) = delete;

  // Reads the block at `block`, which must lie wholly before `end`. Answers the position
  // where the next block begins, or null for a block that is cut short or inconsistent (the
  // object is then unusable). Called once.
  virtual const uint8_t* Pip(const uint8_t* block, const uint8_t* end) = 0;

  // The nearest face the segment crosses; the distance is measured from the start along
  // the unit direction. With stop_at_first_hit the query answers kColHit at the first face
  // hit, whether or not that hit was near enough to replace the outputs.
  virtual int LineIntersects(const Line& line, float& distance, Math::Vector& point, ColFace& face,
                             bool stop_at_first_hit, short mask) = 0;
  // The nearest face the sphere touches.
  virtual int SphereIntersects(const Sphere& sphere, Math::Vector& point, float& distance, ColFace& face,
                               short mask) = 0;
  // Every face the sphere touches, in visiting order, up to `count` (in: the capacity of the
  // arrays; out: the contacts recorded, left as passed when the query ends early with
  // kColMiss). A facing value is the cosine between the face normal and the direction from
  // the face's first corner to the centre; `facings` may be null.
  virtual int SphereIntersects(const Sphere& sphere, Math::Vector* points, float* distances, ColFace* faces,
                               int& count, float* facings, short mask) = 0;
  // The nearest face the capsule touches, the capsule standing in for one sphere per face
  // (CylinderIntersectsTriangleApprox). unit_axis and length_squared, when not null, are the
  // capsule's precomputed axis and squared length.
  virtual int CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance,
                                       ColFace& face, short mask, const Math::Vector* unit_axis,
                                       const float* length_squared, bool caps) = 0;

  checksum32 GetChecksum() const { return checksum_; }
  uint32_t GetType() const { return type_; }
  Object* GetOwner() const { return owner_; }
  void SetOwner(Object* owner) { owner_ = owner; }
  const Bbox& GetBoundingBox() const { return box_; }
  const Sphere& GetBoundingSphere() const { return sphere_; }

  int GetNumFaces() const { return num_faces_; }
  // The position of the face records (the block + 80), null before Pip.
  const uint8_t* GetFaceRecords() const { return faces_; }
  // Face `index` (0 to GetNumFaces() - 1), decoded.
  ColFace GetFace(int index) const;

 protected:
  ColObject() = default;

  // Decodes the header and places the face records; the position after them, or null.
  const uint8_t* read_block(const uint8_t* block, const uint8_t* end);

 private:
  checksum32 checksum_ = 0;
  uint32_t type_ = 0;
  Object* owner_ = nullptr;
  Bbox box_ = Bbox::Empty();
  Sphere sphere_ = {Math::Vector(0.0f, 0.0f, 0.0f, 0.0f)};
  int num_faces_ = 0;
  const uint8_t* faces_ = nullptr;
  Mem::RangeRef file_memory_;
};

class ColObjectFaceList : public ColObject {
 public:
  ColObjectFaceList() = default;

  // Answers the block + 80 + 64 N.
  const uint8_t* Pip(const uint8_t* block, const uint8_t* end) override;

  int LineIntersects(const Line& line, float& distance, Math::Vector& point, ColFace& face,
                     bool stop_at_first_hit, short mask) override;
  int SphereIntersects(const Sphere& sphere, Math::Vector& point, float& distance, ColFace& face,
                       short mask) override;
  int SphereIntersects(const Sphere& sphere, Math::Vector* points, float* distances, ColFace* faces,
                       int& count, float* facings, short mask) override;
  int CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance, ColFace& face,
                               short mask, const Math::Vector* unit_axis, const float* length_squared,
                               bool caps) override;

 protected:
  // The faces a query tests, in order: face indices[0], indices[1] ... or, with no index
  // list, every face in record order.
  struct FaceOrder {
    int operator[](int i) const { return indices != nullptr ? indices[i] : i; }

    const uint16_t* indices;
    int count;
  };

  FaceOrder all_faces() const { return FaceOrder{nullptr, GetNumFaces()}; }
  // The cheap rejections by the bounding sphere.
  bool bound_touches(const Sphere& sphere) const;
  bool bound_touches(const Capsule& capsule, const Math::Vector* unit_axis,
                     const float* length_squared) const;

  // The per-face scans shared by both forms.
  int line_faces(const FaceOrder& order, const Line& line, float& distance, Math::Vector& point,
                 ColFace& face, bool stop_at_first_hit, short mask) const;
  int sphere_faces(const FaceOrder& order, const Sphere& sphere, Math::Vector& point, float& distance,
                   ColFace& face, short mask) const;
  int sphere_contacts(const FaceOrder& order, const Sphere& sphere, Math::Vector* points, float* distances,
                      ColFace* faces, int& count, float* facings, short mask) const;
  int capsule_faces(const FaceOrder& order, const Capsule& capsule, Math::Vector& point, float& distance,
                    ColFace& face, short mask, const Math::Vector* unit_axis, const float* length_squared,
                    bool caps) const;

 private:
  template <class Test>
  int scan(const FaceOrder& order, const Math::Vector& query_point, short mask, Test&& test) const;
};

}  // namespace Gfx
