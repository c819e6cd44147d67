/*
 * Defines the shared pose buffers and three per-bone operations on a pose. One turns masked bones
 * from parent-relative to object space, one copies masked bones from another pose and works out
 * the scale flag again, and one puts a single bone at rest.
 */
#include "gfx/pose.h"

#include "gfx/skeleton.h"

namespace Gfx {

Pose s_blend_poses[kNumBlendPoses];

namespace {

bool is_unit(const Math::Vector& scale) { return scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f; }

}  // namespace

void Pose::ConvertToObjectSpace(const Skeleton& skeleton, const BoneMask& mask, const Pose& unmasked_parents) {
  const int num_bones = skeleton.GetNumBones();
  // Bones are converted in index order. A masked parent is read back from this pose, so it is
  // already in object space only when its index is lower than its child's.
  for (int i = 1; i < num_bones; ++i) {
    if (!mask.Test(i)) continue;
    const Bone& bone = *skeleton.GetBone(i);
    const int p = bone.GetParentIndex();
    // A parent index of -1, or any index outside the skeleton, leaves the bone unchanged.
    if (p < 0 || p >= num_bones) continue;
    const Pose& parent = mask.Test(p) ? *this : unmasked_parents;
    const Math::Matrix parent_matrix(parent.rotation[p], parent.translation[p]);
    const Math::Quat turn = (bone.GetFlags() & kBoneFlagProcedural) != 0 ? Math::Quat(bone.GetProceduralMatrix(false))
                                                                         : parent.rotation[p];
    rotation[i] = rotation[i] * turn;
    // The translation is carried by the parent's whole matrix: turned by its rotation, then moved
    // by its position.
    translation[i] = translation[i] * parent_matrix;
  }
}

void Pose::CopyBones(const Pose& from, const BoneMask& mask, int num_bones) {
  has_scale = 0;
  for (int i = 0; i < num_bones && i < kMaxBones; ++i) {
    if (mask.Test(i)) {
      rotation[i] = from.rotation[i];
      translation[i] = from.translation[i];
      scale[i] = from.scale[i];
    }
    // The check covers every bone below the count, not only the masked ones. Bones left unmasked
    // keep their own scale and still set the flag, and only an exact (1, 1, 1) counts as unit.
    if (!is_unit(scale[i])) has_scale = 1;
  }
}

void Pose::SetRestBone(int bone) {
  // The identity quaternion, with w last.
  rotation[bone] = Math::Quat(0.0f, 0.0f, 0.0f, 1.0f);
  translation[bone] = Math::g_vZero;
  scale[bone] = Math::g_vAllOne;
}

}  // namespace Gfx
