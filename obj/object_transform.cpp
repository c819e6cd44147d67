// Keeping an object's local and world matrices in step, following the parent and bones.

#include "core/convert.h"
#include "gfx/bone.h"
#include "obj/animation_element.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "script/vm/qel_string.h"

namespace Obj {

namespace {

constexpr checksum32 kParentAttachBone = 0xD01AE1BB;  // "parent_attach_bone"

// The axis length by the fast reciprocal square root; 0 for a zero axis.
float axis_length(const Math::Vector& axis) {
  const float squared = axis.LengthSquared();
  // A squared length times its reciprocal square root is the square root, for example 4 × 0.5 = 2,
  // up to the fast estimate's error; the guard keeps 0 from reaching FastRSqRt.
  return squared > 0.0f ? squared * Math::FastRSqRt(squared) : 0.0f;
}

// Makes the axis unit length; a zero axis stays zero.
void normalize_axis(Math::Vector& axis) {
  const float squared = axis.LengthSquared();
  if (squared > 0.0f) axis *= Math::FastRSqRt(squared);
}

// w is 1 so that multiplying by a matrix applies its translation row.
Math::Vector point(const Math::Vector& position) { return {position.x, position.y, position.z, 1.0f}; }

Math::Matrix inverse_of(const Math::Matrix& matrix) {
  Math::Matrix inverse = matrix;
  inverse.Invert();
  return inverse;
}

// The bone checksum of "parent_attach_bone": an identifier's checksum, or an integer taken
// as one; 0 without either.
checksum32 attach_bone_of(const Qel::HBHandle<Qel::StructInterface>& description) {
  if (!description) return 0;
  Qel::Variant value;
  if (!description->GetValueByKeyCRC(kParentAttachBone, value)) return 0;
  Qel::HBHandle<Qel::IdentInterface> ident;
  // An identifier is tried first; any other value that is not an unsigned integer gives 0, meaning
  // no bone.
  if (value.Get(ident) && ident) return ident->CRC();
  unsigned int checksum = 0;
  return value.Get(checksum) ? checksum : 0;
}

}  // namespace

void Object::notify_dependents_of_move() {
  if (!GetDependents().IsEmpty()) NotifyDependents(static_cast<int>(Message::kTransformChanged), nullptr);
}

void Object::notify_self_moved() {
  NullGameMessage moved(Message::kTransformChanged);
  Notify(moved, false);
}

void Object::recalculate_world_matrix() {
  // Matrices compose as local times parent; with no parent, or with attach mode kAttachNone, the
  // world matrix is the local one.
  world_ = parent_ != nullptr && GetAttachMode() != kAttachNone ? local_ * get_parent_matrix() : local_;
}

Math::Matrix Object::get_parent_matrix() const {
  // Only the parent's world is filtered; its translation row passes through unchanged.
  Math::Matrix matrix = parent_->world_;
  const uint8_t mode = GetAttachMode();
  if ((mode & kAttachIgnoreRot) != 0) {
    // Ignoring rotation keeps each axis's length on its own axis: a first row of (0,3,4) becomes
    // (5,0,0).
    const float x = axis_length(matrix[0]);
    const float y = axis_length(matrix[1]);
    const float z = axis_length(matrix[2]);
    matrix[0] = Math::Vector(x, 0.0f, 0.0f, 0.0f);
    matrix[1] = Math::Vector(0.0f, y, 0.0f, 0.0f);
    matrix[2] = Math::Vector(0.0f, 0.0f, z, 0.0f);
  }
  if ((mode & kAttachIgnoreScale) != 0) {
    // Ignoring scale makes each axis unit length; with both flags set the result is the identity
    // axes.
    for (int axis = 0; axis < 3; ++axis) normalize_axis(matrix[axis]);
  }
  return matrix;
}

Math::Vector Object::parent_point(const Math::Vector& local) const {
  const Math::Matrix& p = parent_->world_;
  // Maps the local point by the parent's full world, ignoring the attach flags: local x 1, parent
  // x axis (2,0,0) and origin (5,0,0) give (7,0,0).
  Math::Vector result = p[3] + p[0] * local.x + p[1] * local.y + p[2] * local.z;
  result.w = 1.0f;
  return result;
}

void Object::SetLocalPos(const Math::Vector& position, bool notify) {
  local_[3] = point(position);
  // update_local is false because local_ was just set; the world position is derived from it, not
  // the other way round.
  SetWorldPos(parent_ != nullptr ? parent_point(position) : position, false, notify);
}

void Object::SetWorldPos(const Math::Vector& position, bool update_local, bool notify) {
  world_[3] = point(position);
  if (update_local) {
    if (parent_ == nullptr) {
      for (int axis = 0; axis < 3; ++axis) local_[axis] = world_[axis];
      local_[3] = point(position);
    } else if ((GetAttachMode() & kAttachIgnorePos) == 0) {
      // With kAttachIgnorePos set, local_ keeps its position; otherwise the world point is taken
      // back through the inverse of the parent's unfiltered world.
      local_[3] = point(position) * inverse_of(parent_->world_);
    }
  }
  if (notify) notify_dependents_of_move();
}

void Object::SetWorldMatrix(const Math::Matrix& matrix, bool update_local, bool notify) {
  // Only the three axis rows are replaced; the world translation stays.
  for (int axis = 0; axis < 3; ++axis) world_[axis] = matrix[axis];
  // The whole product, translation row included, replaces local_.
  if (update_local) local_ = parent_ != nullptr ? world_ * inverse_of(get_parent_matrix()) : world_;
  if (notify) notify_dependents_of_move();
}

void Object::SetLocalMatrix(const Math::Matrix& matrix, bool notify) {
  for (int axis = 0; axis < 3; ++axis) local_[axis] = matrix[axis];
  SetWorldMatrix(parent_ != nullptr ? local_ * get_parent_matrix() : local_, false, notify);
}

void Object::SetWorldTransform(const Math::Matrix& matrix, bool update_local, bool notify) {
  world_ = matrix;
  if (update_local) {
    if (parent_ == nullptr) {
      local_ = matrix;
    } else {
      // The axes come back through the filtered parent matrix, then the position is redone against
      // the unfiltered parent world unless kAttachIgnorePos is set.
      local_ = matrix * inverse_of(get_parent_matrix());
      if ((GetAttachMode() & kAttachIgnorePos) == 0) local_[3] = point(matrix[3]) * inverse_of(parent_->world_);
    }
  }
  if (notify) notify_dependents_of_move();
}

void Object::SetLocalTransform(const Math::Matrix& matrix) {
  local_ = matrix;
  if (parent_ == nullptr) {
    SetWorldTransform(local_, false, true);
    return;
  }
  // Sets the axes first, then the position, and each step notifies, so dependents hear
  // kTransformChanged twice; the second step also rewrites local_[3] from the world position.
  SetWorldMatrix(local_ * get_parent_matrix(), false, true);
  SetWorldPos(parent_point(local_[3]), true, true);
}

Math::Vector Object::GetWorldScale() const {
  // The scale is kept as halves, so values read back with half precision.
  return {Convert::HalfToFloat(scale_[0]), Convert::HalfToFloat(scale_[1]), Convert::HalfToFloat(scale_[2]), 1.0f};
}

void Object::SetWorldScale(const Math::Vector& scale, bool update_local, bool notify, bool replace) {
  const float factors[3] = {scale.x, scale.y, scale.z};
  Math::Matrix matrix = world_;
  for (int axis = 0; axis < 3; ++axis) {
    scale_[axis] = Convert::FloatToHalf(factors[axis]);
    // With replace, each axis is made unit length first, so the factor becomes its new length;
    // without it, the factor multiplies the present length. For length 2 and factor 3, that gives
    // 3 or 6.
    if (replace) normalize_axis(matrix[axis]);
    matrix[axis] *= factors[axis];
  }
  SetWorldMatrix(matrix, update_local, notify);
}

void Object::attach_to_bone(const Qel::HBHandle<Qel::StructInterface>& description) {
  if (parent_ == nullptr) return;
  const checksum32 bone_name = attach_bone_of(description);
  if (bone_name == 0) return;
  auto* animation = static_cast<AnimationElement*>(parent_->GetElement(AnimationElement::kType));
  Gfx::Bone* bone = animation != nullptr ? animation->GetBoneByChecksum(bone_name) : nullptr;
  // Once a bone name is found, the zero local position below is set whether or not the bone exists
  // or the attach succeeds.
  if (bone != nullptr && AttachToBone(*bone)) SetLocalMatrix(bone->GetLocalMatrix(), true);
  SetLocalPos(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f), true);
}

void Object::follow_bone(const Math::Matrix& bone) {
  Math::Matrix matrix = bone;
  const uint8_t mode = GetAttachMode();
  if ((mode & kAttachIgnoreRot) != 0) {
    const Math::Matrix identity;
    // Ignoring rotation drops the bone's axes to identity before the stored scale is applied.
    for (int axis = 0; axis < 3; ++axis) matrix[axis] = identity[axis];
  }
  const Math::Vector scale = GetWorldScale();
  const float factors[3] = {scale.x, scale.y, scale.z};
  for (int axis = 0; axis < 3; ++axis) {
    matrix[axis] *= factors[axis];
    matrix[axis].w *= factors[axis];
  }
  // Both set calls skip dependent notification; a single kTransformChanged goes to the object
  // itself at the end.
  SetLocalMatrix(matrix, false);
  if ((mode & kAttachIgnorePos) == 0) SetLocalPos(matrix[3], false);
  notify_self_moved();
}

void Object::follow_parent() {
  SetWorldMatrix(local_ * get_parent_matrix(), false, false);
  if ((GetAttachMode() & kAttachIgnorePos) == 0) SetWorldPos(parent_point(local_[3]), false, false);
  notify_self_moved();
}

}  // namespace Obj
