#pragma once
// The animation of one game object: its skeleton and up to four bone groups. Each frame
// it advances every group's controllers, blends their poses, and rebuilds the bones'
// skinning matrices from the result (mirrored when asked), then places the objects
// attached to the bones.
//
// The object keeps its own last pose in object space: a group brings only its own bones
// up to date in it, and the bones are rebuilt from it, so bones no group posed this frame
// hold this object's last pose whatever other objects left in the shared buffers.

#include <cstdint>

#include "core/crc.h"
#include "gfx/anim_controller.h"
#include "gfx/bone_group.h"
#include "gfx/pose.h"
#include "gfx/skeleton.h"

namespace Gfx {

class Hierarchy;

class AnimObject {
 public:
  static constexpr int kMaxGroups = 4;

  // No bones, no groups in use.
  AnimObject();
  AnimObject(const AnimObject&) = delete;
  AnimObject& operator=(const AnimObject&) = delete;

  // Builds the skeleton from the hierarchy in the neutral animation's first pose (from
  // the hierarchy's bone count alone, as unnamed roots, without one) and takes the
  // hierarchy's bone groups. False when the skeleton could not be built.
  bool Initialize(const Hierarchy* hierarchy, const Animation* neutral);
  // Stops every animation of the group "all" and destroys the bones.
  void Reset();

  // Plays on the group the instructions name; nothing without an animation or such a
  // group.
  void PlayAnimation(AnimInstructions* instructions);
  // The first group in use with that name, or null.
  BoneGroup* GetBoneGroup(checksum32 name);
  const BoneGroup* GetBoneGroup(checksum32 name) const;
  int GetNumGroups() const { return num_groups_; }

  // Advances every group by the frame time and poses the skeleton when some controller
  // was active and either `pose_bones` is set or objects are attached; `mirror` poses it
  // mirrored left for right.
  void Update(bool pose_bones, bool mirror, int frame_ms);

  // These act on the named group; without one they do nothing or give the default.
  void SetSpeed(float speed, checksum32 group);
  float GetSpeed(checksum32 group) const;  // 1
  void SetCurrentTime(uint32_t time, checksum32 group);
  uint32_t GetCurrentTime(checksum32 group) const;   // 0
  uint32_t GetAnimDuration(checksum32 group) const;  // 0
  void StopAllAnimations(checksum32 group);
  void StopAnimation(checksum32 animation, checksum32 group);

  bool IsActive() const;
  void SetOneTimeActive();
  void GetEvents(AnimEventList& list);
  void GetStatus(AnimStatusList& list);

  Skeleton& GetSkeleton() { return skeleton_; }
  const Skeleton& GetSkeleton() const { return skeleton_; }
  // The last pose, in object space.
  const Pose& GetPose() const { return pose_; }

 private:
  void set_bind_pose();

  Skeleton skeleton_;
  BoneGroup groups_[kMaxGroups];
  int num_groups_ = 0;
  Pose pose_;
};

}  // namespace Gfx
