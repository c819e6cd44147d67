/*
 * Answers collision queries and drawing calls for an instance of a single model object. Queries go
 * to that object's collision object in model space, and the instance then derives the facing value
 * and scale itself. Hiding sets or clears the instance's hidden flag only when the checksum names
 * this object. An instance without an object, or whose object has no collision, misses every
 * query.
 */
#include "gfx/object_instance.h"

#include "gfx/collision.h"
#include "gfx/intersect.h"
#include "gfx/skeleton.h"

namespace Gfx {

namespace {

// Only x, y and z are used: the dot product of the face normal with v.
float dot_normal(const ColFace& face, const Math::Vector& v) {
  return face.normal.x * v.x + face.normal.y * v.y + face.normal.z * v.z;
}

}  // namespace

ColObject* ObjectInstance::collision() const { return object_ != nullptr ? object_->GetCollision() : nullptr; }

Instance* ObjectInstance::Clone() {
  auto* clone = new ObjectInstance(object_);
  if (clone != nullptr) BaseCopy(*clone);
  return clone;
}

void ObjectInstance::Render() {
  if (object_ != nullptr) object_->Render(this);
}

void ObjectInstance::RenderImmediate(RenderImmediateMode mode) {
  if (object_ != nullptr) object_->RenderImmediate(GetMatrix(), GetSkeleton(), is_no_cull(), GetAlpha(), mode);
}

void ObjectInstance::RenderVolumes(int viewport, int type) {
  if (object_ == nullptr) return;
  if (GetSkeleton() != nullptr) GetSkeleton()->PreRender();
  object_->RenderVolumes(GetMatrix(), viewport, type);
  if (GetSkeleton() != nullptr) GetSkeleton()->PostRender();
}

int ObjectInstance::LineIntersects(const Line& line, float& t, Math::Vector& point, ColFace& face, float& scale,
                                   bool any_hit, float& facing, short filter) {
  ColObject* target = collision();
  if (target == nullptr || !LineIntersectsSphere(line, GetBoundingSphere())) return kColMiss;
  const Line local = line * GetInverseMatrix();
  const int result = target->LineIntersects(local, t, point, face, any_hit, filter);
  if (result == kColHit) {
    // The face normal dotted with the model-space line direction, which is negative when the line
    // runs against the normal.
    facing = dot_normal(face, local.GetDir());
    scale = line_scale(line, local);
  }
  return result;
}

int ObjectInstance::SphereIntersects(const Sphere& sphere, Math::Vector& point, float& depth, ColFace& face,
                                     float& scale, float& facing, short filter) {
  ColObject* target = collision();
  if (target == nullptr) return kColMiss;
  // The scale is set to 1 before the query, so a miss leaves 1 in it.
  scale = 1.0f;
  const Sphere local = sphere * GetInverseMatrix();
  const int result = target->SphereIntersects(local, point, depth, face, filter);
  if (result == kColHit) {
    // The unit vector from the face's first vertex to the sphere's centre. Facing is positive when
    // the centre lies on the normal's side of the face.
    Math::Vector to_center = local.center - face.vertex[0];
    to_center.Normalize();
    facing = dot_normal(face, to_center);
    scale = z_axis_scale();
  }
  return result;
}

int ObjectInstance::SphereIntersects(const Sphere& sphere, Math::Vector* points, float* depths, ColFace* faces,
                                     int& count, float& scale, float* facings, short filter) {
  ColObject* target = collision();
  if (target == nullptr) return kColMiss;
  scale = 1.0f;
  const Sphere local = sphere * GetInverseMatrix();
  // In this overload the collision object fills the facings itself.
  const int result = target->SphereIntersects(local, points, depths, faces, count, facings, filter);
  if (result == kColHit) scale = z_axis_scale();
  return result;
}

int ObjectInstance::CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance,
                                             ColFace& face, float& scale, short filter, const Math::Vector*,
                                             const float* extra, bool flag) {
  ColObject* target = collision();
  if (target == nullptr) return kColMiss;
  const Capsule local = capsule * GetInverseMatrix();
  const Math::Vector axis = capsule_axis(local);
  const int result = target->CylinderIntersectsApprox(local, point, distance, face, filter, &axis, extra, flag);
  // The world radius over the model-space radius, as in ModelInstance.
  if (result == kColHit) scale = capsule.radius / local.radius;
  return result;
}

bool ObjectInstance::CastsVolume() { return object_ != nullptr && object_->CastsVolumes(); }

void ObjectInstance::HideObject(unsigned int checksum) {
  if (object_ != nullptr && checksum == object_->GetChecksum()) SetFlags(kHidden);
}

void ObjectInstance::UnhideObject(unsigned int checksum) {
  // The all-ones checksum unhides the instance whatever object it holds.
  if (checksum == 0xFFFFFFFF || (object_ != nullptr && checksum == object_->GetChecksum())) ClearFlags(kHidden);
}

bool ObjectInstance::IsLightable() const { return object_ != nullptr && object_->IsLit(); }

void ObjectInstance::recalculate_bounding_box() {
  // Without an object, the box is left as it was, whereas a ModelInstance without a model
  // collapses its box to zero.
  if (object_ != nullptr) set_box(object_->GetBBox() * GetMatrix());
}

void ObjectInstance::recalculate_bounding_sphere() {
  if (object_ != nullptr) set_sphere(object_->GetBoundingSphere() * GetMatrix());
}

}  // namespace Gfx
