/*
 * Loads a model on top of its material library. Pip reads the material block and then the object
 * block. Load then purges unused textures, reads an optional collision file and computes the
 * bounds. Collision blocks are matched to objects by checksum and installed only when the whole
 * file checks out. Extra collision records stay in the file's memory under a range reference. The
 * intersection queries walk every object that has collision, merge the answers through combine and
 * keep the nearest hit.
 */
#include "gfx/model.h"

#include <cfloat>

#include "core/bytes.h"
#include "core/wad_manager.h"
#include "gfx/collision.h"
#include "gfx/collision_file.h"
#include "gfx/instance.h"
#include "gfx/intersect.h"
#include "gfx/texture.h"

namespace Gfx {

namespace {

// The unit vector from the face's first corner to the point (as it is when of length 0).
Math::Vector corner_to(const ColFace& face, const Math::Vector& point) {
  Math::Vector direction = point - face.vertex[0];
  direction.Normalize();
  return direction;
}

float dot_normal(const ColFace& face, const Math::Vector& v) {
  // Only x, y and z are used, so a vector's w never enters the result.
  return face.normal.x * v.x + face.normal.y * v.y + face.normal.z * v.z;
}

// w is forced to 1 so the sphere test treats the centre as a point, whatever its stored w.
Math::Vector as_point(const Math::Vector& v) { return Math::Vector(v.x, v.y, v.z, 1.0f); }

}  // namespace

Model::Model() : RefInterface<Model>(this) {}

Model::~Model() {
  // Collision goes first because release_collision walks objects_ to clear each object's collision
  // while the objects still exist.
  release_collision();
  release_objects();
}

void Model::release_objects() {
  // The model owns each object and deletes it along with the pointer array.
  for (int i = 0; i < num_objects_; ++i) delete objects_[i];
  Mem::DeleteArray(objects_);
  objects_ = nullptr;
  num_objects_ = 0;
}

void Model::release_collision() {
  extras_reference_.Reset();
  extras_ = nullptr;
  num_extras_ = 0;
  // This must run while objects_ is still valid; after release_objects the count is 0 and nothing
  // is cleared.
  for (int i = 0; i < num_objects_; ++i) objects_[i]->SetCollision(nullptr);
}

bool Model::Load(const char* model_path, const char* collision_path, TextureLib* textures, MaterialLib* zone) {
  if (Wad::g_Manager == nullptr) return false;
  {
    // The model file handle is dropped at the end of this scope, before the collision file is
    // fetched.
    Wad::FileDataRef file = Wad::g_Manager->GetFile(model_path, kFileAlignment, 0);
    if (!file || file->Data() == nullptr || file->Size() <= 0) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(file->Data());
    if (!Pip(data, data + file->Size(), textures, zone)) return false;
  }
  // This runs only after Pip has bound the new materials' textures.
  if (textures != nullptr) textures->PurgeUnused();
  if (collision_path != nullptr) {
    Wad::FileDataRef file = Wad::g_Manager->GetFile(collision_path, 1, 0);
    if (file && file->Data() != nullptr && file->Size() > 0) {
      // A collision file that is missing or refused does not fail the load; the model just has no
      // collision.
      ReadCollision(reinterpret_cast<const uint8_t*>(file->Data()), static_cast<size_t>(file->Size()));
    }
  }
  // Bounds come from the objects' boxes whether or not collision was read.
  ComputeBounds();
  return true;
}

bool Model::Pip(const uint8_t* data, const uint8_t* end, TextureLib* textures, MaterialLib* zone) {
  // Both releases come first, so reading a model twice drops its old collision and objects. The
  // collision release must come first while objects_ is still in place.
  release_collision();
  release_objects();
  if (data == nullptr || end - data < 4) return false;
  // The block's first word, which MaterialLib::Pip skips, marks a script module when non-zero.
  script_module_ = Bytes::LoadBE32(data) != 0;
  const uint8_t* p = MaterialLib::Pip(data, end, textures, zone);
  if (p == nullptr || !pip_objects(p, end)) {
    release_objects();
    // A failure in the object block also drops the materials that MaterialLib::Pip kept.
    release_materials();
    return false;
  }
  return true;
}

bool Model::pip_objects(const uint8_t* p, const uint8_t* end) {
  // The object header's first word is the count; the rest of kObjectHeaderSize is skipped.
  if (end - p < static_cast<ptrdiff_t>(kObjectHeaderSize)) return false;
  const uint32_t count = Bytes::LoadBE32(p);
  p += kObjectHeaderSize;
  // Dividing keeps count times the record size from overflowing; all records must fit before any
  // object is built.
  if (count > static_cast<size_t>(end - p) / Object::kRecordSize) return false;
  // A model with no objects is valid, and objects_ stays null.
  if (count == 0) return true;
  objects_ = Mem::NewArray<Object*>(count);
  if (objects_ == nullptr) return false;
  // Every object is constructed before any reads its data: meshes may go to an object
  // found by checksum, before or after the one they belong to.
  for (uint32_t i = 0; i < count; ++i) {
    // Object records sit back to back. The variable data after all of them is read in object order
    // by the second loop.
    objects_[i] = new Object(p + i * Object::kRecordSize);
    // num_objects_ counts only objects already built, so on failure release_objects deletes just
    // those.
    if (objects_[i] == nullptr) return false;
    ++num_objects_;
  }
  p += count * Object::kRecordSize;
  // Each object's Pip starts where the previous one stopped, and gets this model so it can find
  // other objects by checksum.
  for (int i = 0; i < num_objects_ && p != nullptr; ++i) p = objects_[i]->Pip(p, end, this);
  return p != nullptr;
}

bool Model::ReadCollision(const uint8_t* data, size_t size) {
  release_collision();
  // Collision is cleared first, so even a refused file leaves the model with no collision.
  if (data == nullptr || size < CollisionFile::kHeaderSize) return false;
  const uint8_t* end = data + size;
  // The blocks are read into `pending` first, so a refused file changes no object.
  ColObject** pending = nullptr;
  if (num_objects_ > 0) {
    pending = Mem::NewArray<ColObject*>(static_cast<size_t>(num_objects_));
    if (pending == nullptr) return false;
    // A null slot marks an object that no block has claimed yet.
    for (int i = 0; i < num_objects_; ++i) pending[i] = nullptr;
  }
  const uint8_t* p = read_collision_blocks(data, pending, end);
  uint32_t extras = 0;
  if (p != nullptr) {
    // After the blocks come a count word, with the rest of the extra header skipped. That many
    // fixed-size extra records follow, and they are checked by division.
    if (end - p < static_cast<ptrdiff_t>(CollisionFile::kExtraHeaderSize)) {
      p = nullptr;
    } else {
      extras = Bytes::LoadBE32(p);
      p += CollisionFile::kExtraHeaderSize;
      if (extras > static_cast<size_t>(end - p) / CollisionFile::kExtraRecordSize) p = nullptr;
    }
  }
  // pending is null only when there are no objects, and then this loop does not run.
  for (int i = 0; i < num_objects_; ++i) {
    if (pending[i] == nullptr) continue;
    // Blocks go to their objects only when every block and all the extras fitted; otherwise each
    // one is deleted.
    if (p != nullptr)
      objects_[i]->SetCollision(pending[i]);
    else
      delete pending[i];
  }
  Mem::DeleteArray(pending);
  if (p == nullptr) return false;
  num_extras_ = static_cast<int>(extras);
  if (extras > 0) {
    extras_ = p;
    // extras_ points into the file's memory, so the range reference keeps that memory alive after
    // the file handle goes.
    extras_reference_.Reset(p);
  }
  return true;
}

const uint8_t* Model::read_collision_blocks(const uint8_t* data, ColObject** pending, const uint8_t* end) {
  const uint8_t* p = data + CollisionFile::kHeaderSize;
  // A zero first header word means no collision blocks, and reading goes on right after the
  // header.
  if (Bytes::LoadBE32(data) == 0) return p;
  const uint32_t count = Bytes::LoadBE32(data + 4);
  // Each block takes at least ColObject::kHeaderSize bytes, so a count above the bytes left
  // divided by that size is refused.
  if (count > static_cast<size_t>(end - p) / ColObject::kHeaderSize) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* next = nullptr;
    // CreateObject sets next to the byte after the block it read.
    ColObject* collision = CollisionFile::CreateObject(p, end, next);
    if (collision == nullptr) return nullptr;
    p = next;
    const int index = GetObjectIndexByChecksum(collision->GetChecksum());
    // A block for no object of the model, or a second one for an object, is skipped.
    if (index < 0 || pending[index] != nullptr)
      delete collision;
    else
      pending[index] = collision;
  }
  return p;
}

void Model::ComputeBounds() {
  lit_ = false;
  if (num_objects_ == 0) {
    // A model without objects gets a zero-size box at the origin instead of an empty box.
    box_ = Bbox{Math::g_vZero, Math::g_vZero};
  } else {
    box_ = Bbox::Empty();
    for (int i = 0; i < num_objects_; ++i) {
      const Bbox& box = objects_[i]->GetBBox();
      // A box with min.x above max.x counts as empty and is left out of the model's box.
      if (box.min.x <= box.max.x) {
        box_.Enclose(box.min);
        box_.Enclose(box.max);
      }
      // The model counts as lit if any one of its objects is lit.
      if (objects_[i]->IsLit()) lit_ = true;
    }
  }
  sphere_.BoundBox(box_);
}

void Model::SetName(const char* name) { name_checksum_ = Crc::GenerateCRCFromString(name, 0xFFFFFFFF); }

Object* Model::GetObjectByChecksum(checksum32 checksum) const {
  const int index = GetObjectIndexByChecksum(checksum);
  return index < 0 ? nullptr : objects_[index];
}

int Model::GetObjectIndexByChecksum(checksum32 checksum) const {
  for (int i = 0; i < num_objects_; ++i) {
    if (objects_[i]->GetChecksum() == checksum) return i;
  }
  return -1;
}

const uint8_t* Model::GetExtraCollision(checksum32 checksum) const {
  for (int i = 0; i < num_extras_; ++i) {
    const uint8_t* record = extras_ + static_cast<size_t>(i) * CollisionFile::kExtraRecordSize;
    // The first extra record whose word at kExtraNameOffset equals the checksum is returned; with
    // no match the result is null.
    if (Bytes::LoadBE32(record + CollisionFile::kExtraNameOffset) == checksum) return record;
  }
  return nullptr;
}

bool Model::CastsVolumes() const {
  for (int i = 0; i < num_objects_; ++i) {
    if (objects_[i]->CastsVolumes()) return true;
  }
  return false;
}

void Model::Render(const Instance* instance) {
  for (int i = 0; i < num_objects_; ++i) {
    // Hidden flags are kept per object index in the instance.
    if (!instance->IsIndexedObjectHidden(static_cast<unsigned int>(i))) objects_[i]->Render(instance);
  }
}

void Model::RenderImmediate(const Math::Matrix& world, Skeleton* skeleton, bool no_cull, float alpha,
                            RenderImmediateMode mode) {
  // Unlike Render, this draws every object with no hidden check.
  for (int i = 0; i < num_objects_; ++i) objects_[i]->RenderImmediate(world, skeleton, no_cull, alpha, mode);
}

void Model::RenderVolumes(const Math::Matrix& world, int viewport, int type) {
  for (int i = 0; i < num_objects_; ++i) {
    if (objects_[i]->CastsVolumes()) objects_[i]->RenderVolumes(world, viewport, type);
  }
}

// Merges answers: any hit wins, and behind beats miss but never replaces a hit. Miss, behind, miss
// gives behind; behind then hit gives hit.
int Model::combine(int result, int object_result) {
  if (object_result == kColHit) return kColHit;
  if (object_result == kColBehind && result == kColMiss) return kColBehind;
  return result;
}

int Model::LineIntersects(const Line& line, float& t, Math::Vector& point, ColFace& face, bool any_hit,
                          float& facing, short filter) {
  // t starts at FLT_MAX so the first hit replaces it. On a miss, t stays FLT_MAX and the other
  // outputs are left as they were.
  t = FLT_MAX;
  int result = kColMiss;
  for (int i = 0; i < num_objects_; ++i) {
    ColObject* collision = objects_[i]->GetCollision();
    if (collision == nullptr) continue;
    float object_t = FLT_MAX;
    Math::Vector object_point;
    ColFace object_face;
    const int answer = collision->LineIntersects(line, object_t, object_point, object_face, any_hit, filter);
    result = combine(result, answer);
    if (answer != kColHit) continue;
    if (object_t < t) {
      t = object_t;
      point = object_point;
      face = object_face;
      // The sign of facing tells whether the line runs with or against the face normal.
      facing = dot_normal(face, line.GetDir());
    }
    // With any_hit, the first object that hits ends the search, even if a nearer one follows.
    if (any_hit) return kColHit;
  }
  return result;
}

int Model::SphereIntersects(const Sphere& sphere, Math::Vector& point, float& depth, ColFace& face,
                            float& facing, short filter) {
  // The model's bounding sphere screens out spheres that cannot reach it before any object is
  // tested.
  if (!SphereIntersectsSphere(as_point(sphere_.center), sphere_.GetRadius(), as_point(sphere.center),
                              sphere.GetRadius(), nullptr)) {
    return kColMiss;
  }
  depth = FLT_MAX;
  int result = kColMiss;
  for (int i = 0; i < num_objects_; ++i) {
    ColObject* collision = objects_[i]->GetCollision();
    if (collision == nullptr) continue;
    float object_depth = FLT_MAX;
    Math::Vector object_point;
    ColFace object_face;
    const int answer = collision->SphereIntersects(sphere, object_point, object_depth, object_face, filter);
    result = combine(result, answer);
    if (answer == kColHit && object_depth < depth) {
      depth = object_depth;
      point = object_point;
      face = object_face;
      // Here facing uses the direction from the face's first corner to the sphere centre.
      facing = dot_normal(face, corner_to(face, sphere.center));
    }
  }
  return result;
}

int Model::SphereIntersects(const Sphere& sphere, Math::Vector* points, float* depths, ColFace* faces,
                            int& count, float* facings, short filter) {
  if (!SphereIntersectsSphere(as_point(sphere_.center), sphere_.GetRadius(), as_point(sphere.center),
                              sphere.GetRadius(), nullptr)) {
    return kColMiss;
  }
  // count works both ways: on entry it is the room in the arrays, and on return it is how many
  // contacts were written.
  const int capacity = count;
  int found = 0;
  int result = kColMiss;
  for (int i = 0; i < num_objects_ && found < capacity; ++i) {
    ColObject* collision = objects_[i]->GetCollision();
    if (collision == nullptr) continue;
    // Each object writes after the contacts already found and reports how many it added through
    // room.
    int room = capacity - found;
    const int answer = collision->SphereIntersects(sphere, points + found, depths + found, faces + found, room,
                                                   facings != nullptr ? facings + found : nullptr, filter);
    result = combine(result, answer);
    if (answer == kColHit) found += room;
  }
  count = found;
  return result;
}

int Model::CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance, ColFace& face,
                                    short filter, const Math::Vector* axis, const float* extra, bool flag) {
  // The capsule is screened against the model's bounding sphere first.
  if (!SphereIntersectsCapsule(sphere_, capsule, nullptr, nullptr)) return kColMiss;
  distance = FLT_MAX;
  int result = kColMiss;
  for (int i = 0; i < num_objects_; ++i) {
    ColObject* collision = objects_[i]->GetCollision();
    if (collision == nullptr) continue;
    float object_distance = FLT_MAX;
    Math::Vector object_point;
    ColFace object_face;
    const int answer = collision->CylinderIntersectsApprox(capsule, object_point, object_distance, object_face,
                                                           filter, axis, extra, flag);
    result = combine(result, answer);
    // Unlike the sphere query, this one computes no facing.
    if (answer == kColHit && object_distance < distance) {
      distance = object_distance;
      point = object_point;
      face = object_face;
    }
  }
  return result;
}

}  // namespace Gfx
