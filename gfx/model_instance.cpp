/*
 * Forwards drawing, volume drawing and collision queries of an instance to its model, and keeps
 * the instance's hidden-object mask and world bounds. Each query is first tested or moved into
 * model space with the instance's inverse matrix, then answered by the model, and only a hit
 * writes a scale that relates model-space sizes back to world space. A null model draws nothing,
 * misses every query and hides nothing.
 */
#include "gfx/model_instance.h"

#include "gfx/collision.h"
#include "gfx/intersect.h"
#include "gfx/model.h"
#include "gfx/skeleton.h"

namespace Gfx {

Instance* ModelInstance::Clone() {
  auto* clone = new ModelInstance(model_);
  // BaseCopy fills the new instance with this instance's base state; the model pointer is shared,
  // not copied.
  if (clone != nullptr) BaseCopy(*clone);
  return clone;
}

void ModelInstance::Render() {
  if (model_ != nullptr) model_->Render(this);
}

void ModelInstance::RenderImmediate(RenderImmediateMode mode) {
  if (model_ != nullptr) model_->RenderImmediate(GetMatrix(), GetSkeleton(), is_no_cull(), GetAlpha(), mode);
}

void ModelInstance::RenderVolumes(int viewport, int type) {
  if (model_ == nullptr) return;
  // The skeleton's PreRender and PostRender bracket the volume pass, in the same way that
  // Object::RenderImmediate brackets its meshes.
  if (GetSkeleton() != nullptr) GetSkeleton()->PreRender();
  model_->RenderVolumes(GetMatrix(), viewport, type);
  if (GetSkeleton() != nullptr) GetSkeleton()->PostRender();
}

int ModelInstance::LineIntersects(const Line& line, float& t, Math::Vector& point, ColFace& face, float& scale,
                                  bool any_hit, float& facing, short filter) {
  // The world-space sphere test rejects a line before any matrix work is done.
  if (model_ == nullptr || !LineIntersectsSphere(line, GetBoundingSphere())) return kColMiss;
  const Line local = line * GetInverseMatrix();
  const int result = model_->LineIntersects(local, t, point, face, any_hit, facing, filter);
  // The scale is written only on a hit, so on a miss the caller's value stays as it was.
  if (result == kColHit) scale = line_scale(line, local);
  return result;
}

int ModelInstance::SphereIntersects(const Sphere& sphere, Math::Vector& point, float& depth, ColFace& face,
                                    float& scale, float& facing, short filter) {
  if (model_ == nullptr) return kColMiss;
  const Sphere local = sphere * GetInverseMatrix();
  const int result = model_->SphereIntersects(local, point, depth, face, facing, filter);
  // Unlike ObjectInstance, a miss leaves the scale untouched rather than setting it to 1.
  if (result == kColHit) scale = z_axis_scale();
  return result;
}

int ModelInstance::SphereIntersects(const Sphere& sphere, Math::Vector* points, float* depths, ColFace* faces,
                                    int& count, float& scale, float* facings, short filter) {
  if (model_ == nullptr) return kColMiss;
  const Sphere local = sphere * GetInverseMatrix();
  const int result = model_->SphereIntersects(local, points, depths, faces, count, facings, filter);
  if (result == kColHit) scale = z_axis_scale();
  return result;
}

int ModelInstance::CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance,
                                            ColFace& face, float& scale, short filter, const Math::Vector*,
                                            const float* extra, bool flag) {
  if (model_ == nullptr) return kColMiss;
  const Capsule local = capsule * GetInverseMatrix();
  // The axis handed to the model is always taken from the model-space capsule.
  const Math::Vector axis = capsule_axis(local);
  const int result = model_->CylinderIntersectsApprox(local, point, distance, face, filter, &axis, extra, flag);
  // The world radius over the model-space radius: an instance scaled by 2 with a world radius of 1
  // has a local radius of 0.5, giving a scale of 2.
  if (result == kColHit) scale = capsule.radius / local.radius;
  return result;
}

bool ModelInstance::CastsVolume() { return model_ != nullptr && model_->CastsVolumes(); }

void ModelInstance::HideObject(unsigned int checksum) {
  if (model_ == nullptr) return;
  const int index = model_->GetObjectIndexByChecksum(checksum);
  // Only the first kHideableObjects indices have a bit; an unknown checksum gives a negative index
  // and changes nothing. Index 3 sets bit 0x8.
  if (index >= 0 && static_cast<unsigned int>(index) < kHideableObjects) {
    set_hidden_mask(GetHiddenObjectMask() | (1u << index));
  }
}

void ModelInstance::UnhideObject(unsigned int checksum) {
  // This all-ones checksum clears the whole mask, and it does so even when there is no model.
  if (checksum == 0xFFFFFFFF) {
    set_hidden_mask(0);
    return;
  }
  if (model_ == nullptr) return;
  const int index = model_->GetObjectIndexByChecksum(checksum);
  if (index >= 0 && static_cast<unsigned int>(index) < kHideableObjects) {
    set_hidden_mask(GetHiddenObjectMask() & ~(1u << index));
  }
}

bool ModelInstance::IsLightable() const { return model_ != nullptr && model_->IsLit(); }

void ModelInstance::recalculate_bounding_box() {
  if (model_ == nullptr) {
    set_box(Bbox{Math::g_vZero, Math::g_vZero});
    return;
  }
  const Bbox& model_box = model_->GetBBox();
  // With resizing allowed, the model's box is carried into world space by the matrix.
  if ((GetFlags() & kAllowResizingBox) != 0) {
    set_box(model_box * GetMatrix());
    return;
  }
  const Math::Vector extent = model_box.max - model_box.min;
  const Math::Vector& center = model_->GetBoundingSphere().center;
  Bbox centred;
  // The box keeps the model box's extents but is centred on the sphere's centre. For example, a
  // box from (0,0,0) to (4,2,2) with the centre at (3,1,1) becomes the box from (1,0,0) to
  // (5,2,2).
  centred.min = Math::Vector(center.x - 0.5f * extent.x, center.y - 0.5f * extent.y, center.z - 0.5f * extent.z, 1.0f);
  centred.max = Math::Vector(centred.min.x + extent.x, centred.min.y + extent.y, centred.min.z + extent.z, 1.0f);
  set_box(centred * GetMatrix());
}

void ModelInstance::recalculate_bounding_sphere() {
  if (model_ != nullptr) set_sphere(model_->GetBoundingSphere() * GetMatrix());
}

}  // namespace Gfx
