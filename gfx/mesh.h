#pragma once
// A mesh: one drawable piece of a model object, with its material, its bounds and the
// flags that say how its vertices are laid out. Mesh is the portable part; the console
// mesh (WiiMesh, gfx/x_mesh.h) owns the vertex data and the display list.
//
// Mesh record (240 bytes, big-endian), stored in a model file right after its object's
// record or the mesh before it:
//   0 .. 15   list node and table: run-time
//   16   material checksum (name checksum with flag 0x020, else id checksum)
//   20 .. 67  bounds: run-time, the owning object's box is given at load
//   68   flags, 72 primitive count (s32, 0: nothing is drawn), 76 vertex count (s32)
//   80 .. 95  run-time; 94 .. 95 the immediate primitive kind, set at load
//   96   skinning (s16, > 0: each vertex carries a matrix index), 98 texture-coordinate
//        set count (u8), 99 .. 199 not read
//   200  skinning palette entry count (u16), 202 .. 235 run-time
//   236  display-list size in bytes (u32)
// A mesh over a record holds a reference on the memory range of the record.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/material.h"
#include "gfx/shapes.h"

namespace Gfx {

class Object;
class Skeleton;

class Mesh : public Mem::Allocated {
 public:
  static constexpr uint32_t kRecordSize = 240;

  // Flags.
  static constexpr uint32_t kFlagExtraBytes = 0x002;  // 12 bytes after the texture coordinates
  static constexpr uint32_t kFlagNormal = 0x008;
  static constexpr uint32_t kFlagCameraFacing = 0x010;
  static constexpr uint32_t kFlagMaterialByName = 0x020;
  static constexpr uint32_t kFlagColor = 0x040;
  static constexpr uint32_t kFlagPackedNormal = 0x400;
  static constexpr uint32_t kFlagColor565 = 0x800;

  // Immediate primitive kinds.
  static constexpr int16_t kTriangleStrip = 0;
  static constexpr int16_t kTriangles = 1;
  static constexpr int16_t kQuads = 2;
  static constexpr int16_t kNoPrimitive = 3;

  // A run-time mesh: empty bounds, no material, nothing to draw.
  Mesh();
  // A mesh over the record at `record`, whose 240 bytes the caller has checked.
  explicit Mesh(const uint8_t* record);
  // Leaves its list and lets go of its material.
  virtual ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Finds the material by the stored checksum; the position is returned unchanged (the
  // mesh data is the console mesh's). A checksum that finds nothing leaves no material.
  virtual const uint8_t* Pip(const uint8_t* p, const uint8_t* end);
  virtual void Render(Skeleton* skeleton, int light_count) = 0;

  // Whether the mesh has a material to draw with: one without is never drawn or queued.
  bool HasMaterial() const { return material_.Get() != nullptr; }
  Material* GetMaterial() const { return material_.Get(); }
  void SetMaterial(Material* material) { material_ = material; }
  // The material's answers; without a material: id none, no alpha, no lights, no push.
  uint16_t GetMaterialID() const;
  bool UsesAlpha() const;
  int GetNumLights() const;
  int8_t GetZPush() const;

  // Copies the box and makes the sphere enclose it.
  void SetBBox(const Bbox& box);
  const Bbox& GetBBox() const { return box_; }
  const Sphere& GetBoundingSphere() const { return sphere_; }

  checksum32 GetMaterialChecksum() const { return material_checksum_; }
  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  int32_t GetNumPrimitives() const { return primitive_count_; }
  void SetNumPrimitives(int32_t count) { primitive_count_ = count; }
  int32_t GetNumVertices() const { return vertex_count_; }
  // Run-time geometry: how many vertices of the buffer this frame's draw takes.
  void SetNumVertices(int32_t count) { vertex_count_ = count; }
  int16_t GetImmediateKind() const { return immediate_kind_; }
  void SetImmediateKind(int16_t kind) { immediate_kind_ = kind; }
  int16_t GetSkinning() const { return skinning_; }
  uint8_t GetNumUVSets() const { return num_uv_sets_; }
  Object* GetObject() const { return object_; }
  void SetObject(Object* object) { object_ = object; }
  // The record the mesh was built over; null for a run-time mesh.
  const uint8_t* GetRecord() const { return record_; }

  Link::Node<Mesh>* GetNode() { return &link_; }

  // Whether vertices carry a second colour after the first: the material has the
  // intensity-map effect without the specular one.
  static bool HasSecondColor(const Material* material);

 protected:
  void set_vertex_count(int32_t count) { vertex_count_ = count; }
  void set_num_uv_sets(uint8_t sets) { num_uv_sets_ = sets; }

 private:
  Link::Node<Mesh> link_{this};
  const uint8_t* record_ = nullptr;
  Mem::RangeRef record_reference_;
  checksum32 material_checksum_ = 0;
  Bbox box_ = Bbox::Empty();
  Sphere sphere_ = {Math::Vector(0.0f, 0.0f, 0.0f, 1.0f)};
  uint32_t flags_ = 0;
  int32_t primitive_count_ = 0;
  int32_t vertex_count_ = 0;
  Spt::Ref<Material> material_;
  Object* object_ = nullptr;
  int16_t immediate_kind_ = kTriangleStrip;
  int16_t skinning_ = 0;
  uint8_t num_uv_sets_ = 0;
};

}  // namespace Gfx
