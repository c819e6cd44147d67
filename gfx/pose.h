#pragma once
// A skeleton's pose: a rotation, translation and scale per bone, either relative to each
// bone's parent (as animations are sampled) or in the space of the skeleton's object.

#include <cstdint>

#include "core/math.h"
#include "gfx/bone.h"
#include "gfx/bone_mask.h"

namespace Gfx {

class Skeleton;

struct Pose {
  // Set when some scale is not exactly (1, 1, 1), so posing need not apply scales that
  // change nothing.
  bool HasScale() const { return has_scale != 0; }

  // Turns the masked bones from parent-relative to object space, parents first; bone 0
  // and bones without a parent stay as they are. A parent outside the mask is read from
  // `unmasked_parents`, which must hold it in object space. A bone with a procedural
  // matrix takes that matrix's rotation in place of its parent's; its position still
  // follows the parent.
  void ConvertToObjectSpace(const Skeleton& skeleton, const BoneMask& mask, const Pose& unmasked_parents);

  // Takes the masked bones below `num_bones` from `from`; the scale flag is worked out
  // again over those bones.
  void CopyBones(const Pose& from, const BoneMask& mask, int num_bones);

  // The bone unturned at its parent's origin, unscaled.
  void SetRestBone(int bone);

  Math::Quat rotation[kMaxBones];
  Math::Vector translation[kMaxBones];
  Math::Vector scale[kMaxBones];
  uint8_t has_scale = 0;
};

// The sampling and blending buffers, one per controller slot of a bone group, shared by
// every animated object: posing is not reentrant.
inline constexpr int kNumBlendPoses = 4;
extern Pose s_blend_poses[kNumBlendPoses];

}  // namespace Gfx
