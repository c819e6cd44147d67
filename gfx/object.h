#pragma once
// A model object: one named part of a model, with its bounds, the meshes drawn for it, an
// optional list of volumes and an optional collision object. A model holds an array of
// them built over its file; geometry made at run time creates stand-alone ones and fills
// their mesh lists with AddMesh.
//
// Object record (96 bytes, big-endian), stored in a model file after the object header:
//   0    bounding box minimum (4 f32), 16 maximum (4 f32); 32 .. 51 run-time
//   52   name checksum, 56 run-time
//   60   mesh count (u16), 62 type (u8): 1 one mesh whose data is not in the file, 3 no
//        meshes, any other value ordinary; 63 .. 75 run-time
//   76   merge target: the name checksum of the object of the same model that receives
//        this object's meshes and volume; 0 = none
//   80   flags (u32): 0x4 a volume record follows the object's meshes; 84 .. 95 not read
// An object over a record holds a reference on the memory range of the record.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "gfx/mesh.h"
#include "gfx/shapes.h"
#include "gfx/volume.h"

namespace Gfx {

class ColObject;
class Instance;
class Model;
class Skeleton;

// Which meshes an immediate draw renders; any other value draws none.
enum class RenderImmediateMode : int { All = 0, Alpha = 1, Opaque = 2 };

class Object : public Mem::Allocated {
 public:
  static constexpr uint32_t kRecordSize = 96;
  static constexpr uint8_t kTypeEmptyMesh = 1;
  static constexpr uint8_t kTypeNoMeshes = 3;
  static constexpr uint32_t kFlagVolume = 0x4;

  // A stand-alone object: empty bounds, no meshes.
  Object();
  // An object over the record at `record`, whose 96 bytes the caller has checked.
  explicit Object(const uint8_t* record);
  // Destroys its volumes, its meshes (those merged into it included) and its collision.
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Appends the mesh (taking it from any list), grows the box by the mesh's valid box and
  // answers the mesh's light count; the sphere is left as it is.
  int AddMesh(Mesh* mesh);
  // Appends the volume, taking it from any list.
  void AddVolume(Volume* volume);

  // Reads the object's data at `p` (every object of the model is constructed by then): the
  // position after it, or null when the data does not fit or a mesh cannot be taken.
  const uint8_t* Pip(const uint8_t* p, const uint8_t* end, Model* model);
  // Takes the collision object read for this object (destroying any before): an all-zero
  // box becomes the collision box, a valid one only grows by it; the sphere follows the
  // box. Null only drops the one there was.
  void SetCollision(ColObject* collision);

  // The console mesh or volume over the record at `record`, or null without memory.
  static Mesh* CreateNewMesh(const uint8_t* record);
  Volume* CreateNewVolume(const uint8_t* record);

  // Queues every mesh that has a material for sorted drawing with the instance.
  void Render(const Instance* instance);
  // Draws the meshes the mode selects now, with the world matrix set.
  void RenderImmediate(const Math::Matrix& world, Skeleton* skeleton, bool no_cull, float alpha,
                       RenderImmediateMode mode);
  // Draws the volumes of the type (a VolumeType) for the strongest light near the object:
  // light volumes (kind 3) in the light pass, every other kind in the shadow pass.
  void RenderVolumes(const Math::Matrix& world, int viewport, int type);

  const Bbox& GetBBox() const { return box_; }
  // Run-time geometry that moves: the box replaced and the sphere made to enclose it.
  void SetBounds(const Bbox& box) {
    box_ = box;
    sphere_.BoundBox(box);
  }
  const Sphere& GetBoundingSphere() const { return sphere_; }
  ColObject* GetCollision() const { return collision_; }
  checksum32 GetChecksum() const { return checksum_; }
  void SetChecksum(checksum32 checksum) { checksum_ = checksum; }
  uint16_t GetNumMeshes() const { return num_meshes_; }
  uint8_t GetType() const { return type_; }
  bool IsLit() const { return lit_; }
  checksum32 GetMergeTarget() const { return merge_target_; }
  uint32_t GetFlags() const { return flags_; }
  const Link::List<Mesh>& GetMeshes() const { return meshes_; }
  // Null until a volume is added.
  const Link::List<Volume>* GetVolumes() const { return volumes_; }
  bool CastsVolumes() const { return volumes_ != nullptr && !volumes_->IsEmpty(); }

 private:
  // The meshes of one object, each followed by its data: the position after them or null.
  const uint8_t* pip_meshes(const uint8_t* p, const uint8_t* end, Object* target);
  void render_meshes_immediate(const Math::Matrix& world, Skeleton* skeleton, bool no_cull,
                               RenderImmediateMode mode);
  void grow(const Bbox& box);

  Bbox box_ = Bbox::Empty();
  Sphere sphere_ = {Math::Vector(0.0f, 0.0f, 0.0f, 1.0f)};
  ColObject* collision_ = nullptr;
  checksum32 checksum_ = 0;
  Link::List<Volume>* volumes_ = nullptr;
  uint16_t num_meshes_ = 0;
  uint8_t type_ = 0;
  bool lit_ = false;
  Link::List<Mesh> meshes_;
  checksum32 merge_target_ = 0;
  uint32_t flags_ = 0;
  Mem::RangeRef record_reference_;
};

}  // namespace Gfx
