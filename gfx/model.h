#pragma once
// A model: the loaded form of one model file and its optional collision file. Its own
// materials (it is their material library), an array of objects whose meshes and volumes
// are built over the file's bytes, the objects' collision objects and a table of extra
// collision records. Models are shared and counted; the asset zones keep them in banks by
// the checksum of their name and show them through model instances.
//
// Model file (big-endian, loaded at a 32-byte boundary), in order:
//   the material-library block (gfx/material_lib.h); its first word, when not 0, says the
//     model comes with a script module
//   16 bytes: u32 object count N, 12 bytes not read
//   N object records of 96 bytes (gfx/object.h)
//   for each object in record order: its mesh records, each followed by its data
//     (gfx/mesh.h, gfx/x_mesh.h), then its volume record when it has one (gfx/volume.h)
// Collision file: gfx/collision_file.h. A block is given to the object whose name
// checksum it names; a block naming no object of the model is skipped.
//
// Nothing is copied: the file record is let go once the model is built, and the file's
// memory lives as long as the objects, meshes, volumes, materials and collision objects
// built over it (the extra table holds a reference of its own). Every count, size and
// offset is checked against the file: a model file that does not hold together is refused
// whole, and a collision file that does not is refused alone (the model then has no
// collision).

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/material_lib.h"
#include "gfx/object.h"
#include "gfx/shapes.h"

namespace Gfx {

class ColObject;
class Instance;
class Skeleton;
class TextureLib;

class Model : public MaterialLib, public Spt::RefInterface<Model> {
 public:
  static constexpr uint32_t kObjectHeaderSize = 16;
  static constexpr int kFileAlignment = 32;

  Model();
  ~Model() override;

  // Reads the model file and, when a path is given, its collision file (a missing one is
  // no error). False when the model file is missing, empty or refused: nothing is kept.
  bool Load(const char* model_path, const char* collision_path, TextureLib* textures, MaterialLib* zone);
  // Builds the model over the file bytes from `data` to `end`, which lie at a 32-byte
  // boundary; false (and nothing kept) when they do not hold together.
  bool Pip(const uint8_t* data, const uint8_t* end, TextureLib* textures, MaterialLib* zone);
  // Gives the collision file's blocks to their objects and takes its extra table; false
  // (and no collision kept) for a file that does not hold together.
  bool ReadCollision(const uint8_t* data, size_t size);
  // The bounds of the objects' valid boxes, the point (0, 0, 0) without objects, and the
  // sphere around them; the lit flag.
  void ComputeBounds();

  void SetName(const char* name);
  checksum32 GetNameCRC() const { return name_checksum_; }
  Link::KeyedNode<Model>* GetBankNode() { return &bank_node_; }

  int GetNumObjects() const { return num_objects_; }
  // 0 <= index < GetNumObjects().
  Object* GetObjectByIndex(int index) const { return objects_[index]; }
  Object* GetObjectByChecksum(checksum32 checksum) const;
  int GetObjectIndexByChecksum(checksum32 checksum) const;
  // The 112 bytes of the first extra record with that name checksum, or null.
  const uint8_t* GetExtraCollision(checksum32 checksum) const;
  int GetNumExtraCollisions() const { return num_extras_; }

  const Bbox& GetBBox() const { return box_; }
  const Sphere& GetBoundingSphere() const { return sphere_; }
  bool IsLit() const { return lit_; }
  bool HasScriptModule() const { return script_module_; }
  bool CastsVolumes() const;

  // Queues every object the instance does not hide.
  void Render(const Instance* instance);
  // Draws every object now (hidden ones too) with the world matrix.
  void RenderImmediate(const Math::Matrix& world, Skeleton* skeleton, bool no_cull, float alpha,
                       RenderImmediateMode mode);
  void RenderVolumes(const Math::Matrix& world, int viewport, int type);

  // The queries, in model space: 0 a hit, 5 none, 6 none with some collision object
  // answering that its query point lies behind what it missed.
  // The nearest hit, or with any_hit the first object in index order that is hit.
  int LineIntersects(const Line& line, float& t, Math::Vector& point, ColFace& face, bool any_hit,
                     float& facing, short filter);
  // The nearest contact over every object.
  int SphereIntersects(const Sphere& sphere, Math::Vector& point, float& depth, ColFace& face, float& facing,
                       short filter);
  // Contacts of every object up to `count` (in: the arrays' capacity; out: the contacts).
  int SphereIntersects(const Sphere& sphere, Math::Vector* points, float* depths, ColFace* faces, int& count,
                       float* facings, short filter);
  int CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance, ColFace& face,
                               short filter, const Math::Vector* axis, const float* extra, bool flag);

 private:
  // The object records and their data from `p`: false when they do not fit.
  bool pip_objects(const uint8_t* p, const uint8_t* end);
  // The collision objects of the file's blocks, by object index, into `pending`: the
  // position after the blocks, or null for a block that cannot be read.
  const uint8_t* read_collision_blocks(const uint8_t* data, ColObject** pending, const uint8_t* end);
  void release_objects();
  void release_collision();
  // Folds one object's result into the query's result.
  static int combine(int result, int object_result);

  Link::KeyedNode<Model> bank_node_{this};
  Bbox box_ = Bbox::Empty();
  Sphere sphere_ = {Math::Vector(0.0f, 0.0f, 0.0f, 1.0f)};
  int num_objects_ = 0;
  Object** objects_ = nullptr;
  int num_extras_ = 0;
  const uint8_t* extras_ = nullptr;
  Mem::RangeRef extras_reference_;
  bool lit_ = false;
  bool script_module_ = false;
  checksum32 name_checksum_ = 0;
};

}  // namespace Gfx
