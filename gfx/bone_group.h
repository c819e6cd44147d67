#pragma once
// A named set of bones that animations are played on, with four controllers: a new
// animation starts in slot 0 and the ones it replaces move down the slots while they fade
// out. Each frame the group samples its active controllers, blends their poses by weight
// and brings the result into object space.

#include <cstdint>

#include "core/crc.h"
#include "gfx/anim_controller.h"
#include "gfx/bone_mask.h"
#include "gfx/pose.h"

namespace Gfx {

class Skeleton;

class BoneGroup {
 public:
  static constexpr int kNumSlots = 4;

  // No name, no bones, four stopped controllers.
  BoneGroup();

  checksum32 GetName() const { return name_; }
  void SetName(checksum32 name) { name_ = name; }
  const BoneMask& GetMask() const { return mask_; }
  BoneMask& GetMask() { return mask_; }
  AnimController& GetController(int slot) { return controllers_[slot]; }
  const AnimController& GetController(int slot) const { return controllers_[slot]; }

  // Hands the group over to the instructions' animation. The animation slot 0 is already
  // starting or playing is not restarted. Without a blend time everything else stops;
  // with one, slot 0 fades out over it and the older slots move down (the oldest of four
  // is dropped), weighted so that the outgoing animations start at 1 together.
  void PlayAnimation(AnimInstructions* instructions);
  // Updates the active controllers, marking them in `active`; returns how many there were.
  int Update(int frame_ms, bool active[kNumSlots]);
  // Samples the controllers marked in `active` into the shared buffers, the newest into
  // s_blend_poses[0], blends them there and converts the masked bones to object space
  // (parents outside the mask are taken from `unmasked_parents`, in object space).
  void BlendPoses(const Skeleton& skeleton, const bool active[kNumSlots], const Pose& unmasked_parents);

  // Of the slot-0 controller.
  void SetSpeed(float speed) { controllers_[0].SetSpeed(speed); }
  float GetSpeed() const { return controllers_[0].GetSpeed(); }
  void SetCurrentTime(uint32_t time) { controllers_[0].SetCurrentTime(time); }
  uint32_t GetCurrentTime() const { return controllers_[0].GetCurrentTime(); }
  uint32_t GetAnimDuration() const { return controllers_[0].GetRangeEnd() - controllers_[0].GetRangeStart(); }

  void StopAllAnimations();
  // Stops the controllers playing the animation whose key data has that name (0: those
  // without animation).
  void StopAnimation(checksum32 animation);

  bool IsActive() const;
  // Lets a stopped slot 0 be posed in one more update.
  void SetOneTimeActive();
  void GetEvents(AnimEventList& list);
  void GetStatus(AnimStatusList& list);

 private:
  // Blends the poses into poses[0] with the weights of the older ones; the newest
  // animation's weight is what they leave.
  void blend_poses(Pose* poses, float* weights, const Skeleton& skeleton) const;

  AnimController controllers_[kNumSlots];
  checksum32 name_ = 0;
  BoneMask mask_;
};

}  // namespace Gfx
