/*
 * Builds model objects over their 96-byte file records and the mesh and volume data that follows
 * them, and draws them. Pip reads one object's data in file order, handing meshes and the volume
 * to a merge target when one is named and found. Meshes and volumes are kept in linked lists that
 * the object owns, and SetCollision later widens the bounds by the collision box. Drawing either
 * queues meshes for sorted rendering, draws them immediately with culling, or draws volumes lit by
 * one light gathered near the object.
 */
#include "gfx/object.h"

#include "core/bytes.h"
#include "gfx/collision.h"
#include "gfx/gfx3d.h"
#include "gfx/instance.h"
#include "gfx/model.h"
#include "gfx/skeleton.h"
#include "gfx/x_mesh.h"
#include "gfx/x_volume.h"

namespace Gfx {

namespace {

Math::Vector load_vector(const uint8_t* p) {
  // Four big-endian floats, 16 bytes in all; the w component comes from the file as well.
  return Math::Vector(Bytes::LoadBEF32(p), Bytes::LoadBEF32(p + 4), Bytes::LoadBEF32(p + 8),
                      Bytes::LoadBEF32(p + 12));
}

// The affect mask that every light shares a bit with.
constexpr unsigned char kAllObjects = 0xFF;

// Only the x components are compared, so a box whose minimum x lies above its maximum x counts as
// not valid.
bool is_valid(const Bbox& box) { return box.min.x <= box.max.x; }

bool is_all_zero(const Bbox& box) {
  return box.min.x == 0.0f && box.min.y == 0.0f && box.min.z == 0.0f && box.max.x == 0.0f &&
         box.max.y == 0.0f && box.max.z == 0.0f;
}

bool selected(const Mesh& mesh, RenderImmediateMode mode) {
  switch (mode) {
    case RenderImmediateMode::All: return true;
    case RenderImmediateMode::Alpha: return mesh.UsesAlpha();
    case RenderImmediateMode::Opaque: return !mesh.UsesAlpha();
  }
  return false;
}

}  // namespace

Object::Object() = default;

// The offsets follow the record layout described in object.h, and record_reference_ keeps the
// file's memory range alive for as long as this object exists.
Object::Object(const uint8_t* record)
    : box_{load_vector(record), load_vector(record + 16)},
      checksum_(Bytes::LoadBE32(record + 52)),
      num_meshes_(Bytes::LoadBE16(record + 60)),
      type_(record[62]),
      merge_target_(Bytes::LoadBE32(record + 76)),
      flags_(Bytes::LoadBE32(record + 80)),
      record_reference_(record) {}

Object::~Object() {
  if (volumes_ != nullptr) {
    // The volumes are destroyed before the list that holds them is freed.
    volumes_->DestroyContents();
    Mem::Delete(volumes_);
  }
  meshes_.DestroyContents();
  delete collision_;
}

void Object::grow(const Bbox& box) {
  box_.Enclose(box.min);
  box_.Enclose(box.max);
}

int Object::AddMesh(Mesh* mesh) {
  meshes_.Append(mesh->GetNode());
  // Invalid mesh boxes are skipped, so they never widen the object's box.
  if (is_valid(mesh->GetBBox())) grow(mesh->GetBBox());
  const int lights = mesh->GetNumLights();
  if (lights > 0) lit_ = true;
  return lights;
}

void Object::AddVolume(Volume* volume) {
  if (volumes_ == nullptr) {
    // The volume list is created only when the first volume arrives.
    volumes_ = Mem::New<Link::List<Volume>>();
    if (volumes_ == nullptr) return;
  }
  volumes_->Append(volume->GetNode());
}

Mesh* Object::CreateNewMesh(const uint8_t* record) { return new WiiMesh(record); }

Volume* Object::CreateNewVolume(const uint8_t* record) {
  // A volume made here is at once appended to this object's own list.
  Volume* volume = new WiiVolume(record);
  if (volume != nullptr) AddVolume(volume);
  return volume;
}

const uint8_t* Object::Pip(const uint8_t* p, const uint8_t* end, Model* model) {
  // The sphere is fitted to the record's box before any mesh or collision data can widen that box.
  sphere_.BoundBox(box_);
  Object* target = nullptr;
  if (type_ != kTypeNoMeshes) {
    // The lookup needs every object of the model to be constructed already. When no object has
    // that checksum, target stays null and the meshes stay with this object.
    if (merge_target_ != 0) target = model->GetObjectByChecksum(merge_target_);
    p = pip_meshes(p, end, target);
    if (p == nullptr) return nullptr;
  }
  if ((flags_ & kFlagVolume) == 0) return p;
  // The volume record is read only when flag 0x4 is set, and only when its whole record fits
  // before end.
  if (end - p < static_cast<ptrdiff_t>(Volume::kRecordSize)) return nullptr;
  Volume* volume = CreateNewVolume(p);
  if (volume == nullptr) return nullptr;
  p = volume->Pip(p + Volume::kRecordSize, end);
  volume->SetObject(this);
  // AddVolume takes the volume out of any list it is in, so it moves from this object's list to
  // the target's list.
  if (target != nullptr) target->AddVolume(volume);
  return p;
}

const uint8_t* Object::pip_meshes(const uint8_t* p, const uint8_t* end, Object* target) {
  const bool empty_mesh = type_ == kTypeEmptyMesh;
  // Type 1 forces exactly one mesh whatever the record's count: one record is consumed and no data
  // follows it.
  if (empty_mesh) num_meshes_ = 1;
  for (uint32_t i = 0; i < num_meshes_; ++i) {
    if (end - p < static_cast<ptrdiff_t>(Mesh::kRecordSize)) return nullptr;
    Mesh* mesh = CreateNewMesh(p);
    if (mesh == nullptr) return nullptr;
    p += Mesh::kRecordSize;
    // Each mesh starts with the object's record box as its own box.
    mesh->SetBBox(box_);
    mesh->SetImmediateKind(empty_mesh ? Mesh::kNoPrimitive : Mesh::kTriangleStrip);
    if (!empty_mesh) p = mesh->Pip(p, end);
    if (p == nullptr) {
      // Only the failing mesh is deleted; meshes added before it stay in their lists and are
      // destroyed along with their object.
      delete mesh;
      return nullptr;
    }
    // The mesh's owner is always this object, even when it is stored in the merge target's list.
    mesh->SetObject(this);
    (target != nullptr ? target : this)->AddMesh(mesh);
  }
  return p;
}

void Object::SetCollision(ColObject* collision) {
  delete collision_;
  collision_ = collision;
  if (collision == nullptr) return;
  collision->SetOwner(this);
  const Bbox& box = collision->GetBoundingBox();
  // An all-zero record box is taken to hold no bounds, so the collision box replaces it; a valid
  // collision box only widens the existing one. For example, zero bounds together with a collision
  // box from (-1,-1,-1) to (1,1,1) give exactly that box.
  if (is_all_zero(box_))
    box_ = box;
  else if (is_valid(box))
    grow(box);
  sphere_.BoundBox(box_);
}

void Object::Render(const Instance* instance) {
  for (Mesh* mesh : meshes_) {
    if (mesh->HasMaterial()) {
      g_Manager3D->AddSortedMesh(mesh, instance, instance->GetAlpha(), instance->GetColorOverride());
    }
  }
}

void Object::RenderImmediate(const Math::Matrix& world, Skeleton* skeleton, bool no_cull, float alpha,
                             RenderImmediateMode mode) {
  // The world matrix is set before the skeleton's PreRender and before any mesh is drawn.
  g_Manager3D->SetMatrix(MatrixType::World, world, true);
  if (skeleton != nullptr) skeleton->PreRender();
  g_Manager3D->SetCurrentAlpha(alpha);
  render_meshes_immediate(world, skeleton, no_cull, mode);
  if (skeleton != nullptr) skeleton->PostRender();
}

void Object::render_meshes_immediate(const Math::Matrix& world, Skeleton* skeleton, bool no_cull,
                                     RenderImmediateMode mode) {
  for (Mesh* mesh : meshes_) {
    if (!mesh->HasMaterial() || !selected(*mesh, mode)) continue;
    if (!no_cull) {
      Sphere test = mesh->GetBoundingSphere();
      const float radius = test.GetRadius();
      // Only the centre is moved into world space; the radius stays the stored one.
      test.center = test.center * world;
      test.SetRadius(radius);
      if (!g_Manager3D->IsVisibleFromCurrentCamera(test)) continue;
    }
    mesh->Render(skeleton, 0);
  }
}

// The volumes are drawn for the one strongest light near the object, whatever it affects.
void Object::RenderVolumes(const Math::Matrix& world, int viewport, int type) {
  if (volumes_ == nullptr) return;
  // The world-space sphere, boxed, selects the lights to gather, and at most kGatheredLights of
  // them are gathered.
  const Sphere sphere = sphere_ * world;
  Bbox box;
  box.BoundSphere(sphere);
  Light* candidates[Manager3D::kGatheredLights];
  const int count = g_Manager3D->GatherLights(candidates, Manager3D::kGatheredLights, box);
  Math::Vector center = sphere.center;
  // A w of 1 makes the centre a point for the light computation.
  center.w = 1.0f;
  Light* light = nullptr;
  // One light is chosen from the candidates; when none is chosen, no volume is drawn.
  Manager3D::ComputeAndAssignLights(&light, nullptr, candidates, count, 1, center, sphere.GetRadius(), kAllObjects);
  if (light == nullptr) return;
  for (Volume* volume : *volumes_) {
    const bool light_volume = volume->GetType() == Volume::kLightVolume;
    const bool drawn = light_volume ? type == static_cast<int>(VolumeType::Light)
                                    : type == static_cast<int>(VolumeType::Shadow);
    if (drawn) volume->Render(world, viewport, light);
  }
}

}  // namespace Gfx
