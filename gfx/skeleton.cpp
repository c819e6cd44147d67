/*
 * Builds the bone array of one skeleton, either as bare roots or from a hierarchy in the neutral
 * pose given by an animation's first keys. It also turns an object-space pose into per-bone
 * skinning matrices, which Flip can then mirror. The hierarchy form of Initialize runs
 * create_bones, then init_hierarchy to link the parents, then set_neutral_pose, which needs each
 * parent's inverse bind already set. Update multiplies each bone's inverse bind by its posed
 * matrix; after that, Flip may swap and reflect the results.
 */
#include "gfx/skeleton.h"

#include <algorithm>
#include <cmath>

#include "gfx/anim_data.h"
#include "gfx/hierarchy.h"
#include "gfx/pose.h"

namespace Gfx {

namespace {

// A neutral scale further than this from 1 makes the skeleton scaled.
constexpr float kScaleTolerance = 0.000001f;

// True only when all three components lie within the tolerance of 1.
bool is_unit_scale(const Math::Vector& scale) {
  return !(std::fabs(scale.x - 1.0f) > kScaleTolerance || std::fabs(scale.y - 1.0f) > kScaleTolerance ||
           std::fabs(scale.z - 1.0f) > kScaleTolerance);
}

// The reflection of a rigid skinning matrix across the x = 0 plane.
Math::Matrix mirrored(const Math::Matrix& skinning) {
  // Only the rotation and the translation row are rebuilt, which is why any scale is dropped.
  const Math::Quat q(skinning);
  const Math::Vector& t = skinning[3];
  return Math::Matrix(Math::Quat(-q.x, q.y, q.z, -q.w), Math::Vector(-t.x, t.y, t.z, 1.0f));
}

}  // namespace

Skeleton::Skeleton() = default;

Skeleton::~Skeleton() { Reset(); }

bool Skeleton::create_bones(int count) {
  // The old bones are released and the scale flag is cleared before the count is checked. A failed
  // call therefore leaves an empty, unscaled skeleton.
  Reset();
  has_scale_ = 0;
  if (count < 0 || count > kMaxBones) return false;
  if (count == 0) return true;
  bones_ = Mem::NewArray<Bone>(static_cast<size_t>(count));
  if (bones_ == nullptr) return false;
  num_bones_ = static_cast<uint8_t>(count);
  // Each bone keeps a back-pointer to its skeleton.
  for (int i = 0; i < count; ++i) bones_[i].skeleton_ = this;
  return true;
}

bool Skeleton::Initialize(int count) {
  if (!create_bones(count)) return false;
  // -1 marks a bone without a parent.
  for (int i = 0; i < num_bones_; ++i) bones_[i].parent_index_ = -1;
  return true;
}

bool Skeleton::Initialize(const Hierarchy* hierarchy, const AnimData* neutral) {
  if (hierarchy == nullptr || !create_bones(hierarchy->GetNumBones())) return false;

  // The first keys of each bone (time 0 never lies past a first key).
  Math::Quat rotations[kMaxBones];
  Math::Vector translations[kMaxBones];
  std::fill_n(rotations, num_bones_, Math::Quat(0.0f, 0.0f, 0.0f, 1.0f));
  std::fill_n(translations, num_bones_, Math::g_vZero);
  // Bones past the animation's count keep the identity defaults set above.
  const int sampled = neutral == nullptr ? 0 : std::min(neutral->GetNumBones(), static_cast<int>(num_bones_));
  for (int i = 0; i < sampled; ++i) {
    const BoneAnim* tracks = neutral->GetBone(i);
    // Only the first key of each track is read.
    tracks->GetQKey(0).GetQuat(rotations[i], tracks->GetQKeySize());
    tracks->GetTranslation(0, translations[i]);
    Math::Vector scale;
    tracks->GetScale(0, scale);
    // The scale itself is not stored; it only sets the skeleton's flag.
    if (!is_unit_scale(scale)) has_scale_ = 1;
  }

  init_hierarchy(*hierarchy);
  set_neutral_pose(rotations, translations);
  return true;
}

void Skeleton::init_hierarchy(const Hierarchy& hierarchy) {
  for (int i = 0; i < num_bones_; ++i) {
    const Bone& source = *hierarchy.GetBone(i);
    Bone& bone = bones_[i];
    // An unknown parent name finds index 0: the bone hangs from the root.
    const int parent = source.GetParentChecksum() == 0 ? -1 : hierarchy.GetBoneIndex(source.GetParentChecksum());
    bone.parent_index_ = static_cast<int16_t>(parent);
    if (parent != -1) {
      // The pointer leads into this skeleton's own array, so it stays valid only until Reset frees
      // the bones.
      bone.parent_inverse_bind_ = &bones_[parent].inverse_bind_;
      bone.parent_name_ = hierarchy.GetBone(parent)->GetChecksum();
    }
    bone.name_ = source.GetChecksum();
    bone.flags_ = source.GetFlags();
    // The motion bone is always marked as not blended.
    if (bone.name_ == kChecksumBoneMotion) bone.flags_ |= kBoneFlagNoBlend;
    bone.mirror_index_ = static_cast<int16_t>(source.GetMirrorIndex());
  }
}

void Skeleton::set_neutral_pose(const Math::Quat* rotations, const Math::Vector* translations) {
  for (int i = 0; i < num_bones_; ++i) {
    Bone& bone = bones_[i];
    Math::Matrix pose(rotations[i], translations[i]);
    // Parents come first, so the parent's inverse bind is already set.
    if (i != 0 && bone.parent_inverse_bind_ != nullptr) pose = pose * Math::RigidInverse(*bone.parent_inverse_bind_);
    bone.bind_ = pose;
    // The inverse is rigid, so the neutral pose carries no scale.
    bone.inverse_bind_ = Math::RigidInverse(pose);
  }
}

void Skeleton::Reset() {
  Mem::DeleteArray(bones_);
  bones_ = nullptr;
  num_bones_ = 0;
}

Bone* Skeleton::GetBoneByChecksum(checksum32 name) {
  for (int i = 0; i < num_bones_; ++i) {
    if (bones_[i].name_ == name) return &bones_[i];
  }
  return nullptr;
}

void Skeleton::GetBonesByFlags(uint32_t mask, Bone** bones, int& count) {
  // On entry, count holds the capacity of the bones array; on return, it holds how many bones were
  // written.
  const int capacity = count;
  count = 0;
  for (int i = 0; i < num_bones_ && count < capacity; ++i) {
    if ((bones_[i].flags_ & mask) != 0) bones[count++] = &bones_[i];
  }
}

void Skeleton::UpdateDependents() {
  for (int i = 0; i < num_bones_; ++i) {
    Bone& bone = bones_[i];
    if (bone.GetDependents().IsEmpty()) continue;
    // A copy, since the dependents receive its address.
    Math::Matrix placement = bone.GetLocalMatrix();
    bone.NotifyDependents(kMsgBonePlacement, &placement);
  }
}

void Skeleton::Update(const Pose& pose) {
  const bool scaled = pose.HasScale() || has_scale_ != 0;
  for (int i = 0; i < num_bones_; ++i) {
    Bone& bone = bones_[i];
    Math::Matrix posed(pose.rotation[i], pose.translation[i]);
    if (scaled) {
      // The stored scale's components sit one place round from the rows they scale.
      const Math::Vector& s = pose.scale[i];
      const Math::Vector& b = bone.scale_;
      // With a pose scale of (2, 1, 1) and a bone scale of 1, row 2 is doubled, not row 0.
      posed[0] *= s.y * b.y;
      posed[1] *= s.z * b.z;
      posed[2] *= s.x * b.x;
    }
    // Inverse bind first, since matrices act on row vectors: a point goes from bind space to
    // object space.
    bone.skinning_ = bone.inverse_bind_ * posed;
  }
}

void Skeleton::Flip() {
  // Marks a partner once it has been swapped. For partners 3 and 7, the swap happens at i = 3 and
  // i = 7 is then skipped, so the pair is not swapped back.
  bool visited[kMaxBones] = {};
  for (int i = 0; i < num_bones_; ++i) {
    if (visited[i]) continue;
    const int m = bones_[i].mirror_index_;
    visited[i] = true;
    // A missing partner, or one out of range, reflects the bone in place; a bone naming itself
    // ends the same way below.
    if (m < 0 || m >= num_bones_) {
      bones_[i].skinning_ = mirrored(bones_[i].skinning_);
      continue;
    }
    // The partner's reflection is taken before its matrix is overwritten.
    const Math::Matrix from_partner = mirrored(bones_[m].skinning_);
    bones_[m].skinning_ = mirrored(bones_[i].skinning_);
    bones_[i].skinning_ = from_partner;
    visited[m] = true;
  }
}

}  // namespace Gfx
