#pragma once
// The run-time skeleton of one animated object: its bones, built from a hierarchy of the
// skeleton file in the neutral pose of an animation, posed from an object-space pose and
// mirrored left for right, and the two placement matrices that the object's animation
// element writes every frame.

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/spt.h"
#include "gfx/bone.h"

namespace Gfx {

class AnimData;
class Hierarchy;
struct Pose;

class Skeleton {
 public:
  // Identity placements, no bones, nothing attached.
  Skeleton();
  ~Skeleton();
  Skeleton(const Skeleton&) = delete;
  Skeleton& operator=(const Skeleton&) = delete;

  // `count` unnamed root bones, for an object without a neutral animation. False (and no
  // bones) for a count outside 0..kMaxBones or when memory runs out.
  bool Initialize(int count);
  // The hierarchy's bones in the neutral pose that the first keys of the animation give
  // (identity for bones past the animation's, or all of them without one). False (and no
  // bones) without a hierarchy, for more than kMaxBones bones or when memory runs out.
  bool Initialize(const Hierarchy* hierarchy, const AnimData* neutral);
  // Destroys the bones.
  void Reset();

  Bone* GetBoneByChecksum(checksum32 name);
  // The bones sharing a flag with the mask, in index order, up to the capacity that
  // `count` holds on entry; `count` then holds how many were written.
  void GetBonesByFlags(uint32_t mask, Bone** bones, int& count);
  // Sends every bone's local matrix to its dependents (message kMsgBonePlacement).
  void UpdateDependents();

  // Rebuilds every bone's skinning matrix from the pose, which is in object space; scales
  // apply when the pose or the skeleton is scaled.
  void Update(const Pose& pose);
  // Mirrors the posed skeleton across its x = 0 plane: a bone with a mirror partner takes
  // the partner's mirrored skinning matrix, a bone without one is reflected in place. Any
  // scale is dropped.
  void Flip();

  // Render hooks around drawing a skinned model; nothing to do on this platform.
  void PreRender() {}
  void PostRender() {}

  Bone* GetBone(int index) { return index >= 0 && index < num_bones_ ? &bones_[index] : nullptr; }
  const Bone* GetBone(int index) const { return index >= 0 && index < num_bones_ ? &bones_[index] : nullptr; }
  int GetNumBones() const { return num_bones_; }
  bool HasScale() const { return has_scale_ != 0; }

  // Skeleton space to world, and to the space of the object that owns the animation.
  const Math::Matrix& GetWorldMatrix() const { return world_; }
  const Math::Matrix& GetLocalMatrix() const { return local_; }
  void SetWorldMatrix(const Math::Matrix& m) { world_ = m; }
  void SetLocalMatrix(const Math::Matrix& m) { local_ = m; }

  // How many objects are attached to the bones.
  int GetAttachmentCount() const { return attachments_.GetCount(); }

 private:
  friend class Bone;

  bool create_bones(int count);
  void init_hierarchy(const Hierarchy& hierarchy);
  void set_neutral_pose(const Math::Quat* rotations, const Math::Vector* translations);

  Math::Matrix world_;
  Math::Matrix local_;
  Spt::BaseRef attachments_;
  Bone* bones_ = nullptr;
  uint8_t num_bones_ = 0;
  uint8_t has_scale_ = 0;
};

}  // namespace Gfx
