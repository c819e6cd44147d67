#pragma once
// The playing of one animation on one bone group: the play range, time, speed and
// direction, what happens at the end of the range (stop, loop or ping-pong), the fading
// out of an animation that a newer one replaces, and the status reports that the
// animation element collects every frame.
//
// Times are milliseconds within the animation; frame times are milliseconds; blend times
// are seconds.

#include <cstdint>

#include "core/crc.h"
#include "core/spt.h"
#include "gfx/animation.h"
#include "gfx/bone_mask.h"
#include "gfx/pose.h"

namespace Gfx {

// A range end meaning the end of the animation.
inline constexpr uint32_t kRangeToEnd = 0xFFFFFFFF;

// How to play an animation; filled by the caller.
struct AnimInstructions {
  enum Direction : int32_t { kForward = 0, kBackward = 1 };
  enum EndMode : int32_t { kStop = 0, kLoop = 1, kPingPong = 2 };

  Animation* animation = nullptr;
  int32_t direction = kForward;
  int32_t end_mode = kStop;
  uint32_t range_start = 0;
  uint32_t range_end = kRangeToEnd;
  float speed = 1.0f;
  // 0: what the group was playing stops at once instead of fading out.
  float blend_time = 0.0f;
  // Where to start: the fraction of the range (0 to 1) when above 0, else this time when
  // not 0, else the start of the range in the direction of play.
  uint32_t start_time = 0;
  float start_fraction = 0.0f;
  checksum32 group = kChecksumAll;
  // Handed back in the status reports.
  checksum32 name = 0;
  uint8_t flag = 0;  // the caller's own; not read here
};

class AnimStatusList;

class AnimController {
 public:
  enum class Status : int8_t {
    Starting = 0,     // played; the first update has not run
    Playing = 1,      // the time advances
    BlendingOut = 2,  // replaced: the time holds while the weight falls to 0
    Stopped = 3,      // not updated, not posed
    BlendedOut = 4,   // faded out: not updated, not posed
    ActiveOnce = 5,   // stopped but taking part in one more update
    Looped = 6,       // reported only: the time wrapped around the range
  };

  static constexpr int kMaxPendingReports = 4;

  // Stopped, without animation, at speed 1.
  AnimController();

  // Starts the instructions' animation; nothing without one. A start fraction above 1 is
  // clamped, and written back so.
  void PlayAnimation(AnimInstructions* instructions);
  // Advances by the frame time. A new animation shows its start on the first update and
  // moves from the second; a fading one holds its time.
  void Update(int frame_ms);
  // As given: no clamping, no events, no report.
  void SetCurrentTime(uint32_t time) { current_time_ = time; }
  // Starts fading out over `seconds` of the controller's own time.
  void Blend(float seconds);
  // Stopped with a report, unless stopped or faded out already.
  void StopAnimation();
  // Queues a report of the new status unless `quiet`.
  void SetStatus(Status status, bool quiet);
  // Queues a report; at most kMaxPendingReports wait. Fading out while the start of the
  // same animation is still unreported withdraws that report instead.
  void AddStatusEvent(Status status);

  // Adds the animation's events since the last collection.
  void GetEvents(AnimEventList* list);
  // Hands the waiting reports to the list, oldest first, and forgets them. Each goes out
  // with the name it was queued under: a report that outlives a hand-over within the
  // controller still names the animation it is about.
  void GetStatus(AnimStatusList* list);
  // Samples the masked bones at the current time into the pose (parent-relative); masked
  // bones the animation has no track for take the rest pose. Returns the weight.
  float GetPose(Pose* pose, const BoneMask& mask) const;

  // Updated and posed: every status but Stopped and BlendedOut.
  bool IsActive() const { return status_ != Status::Stopped && status_ != Status::BlendedOut; }
  // 1 while playing, else the fade-out's remaining time x its rate.
  float GetWeight() const;

  Status GetCurrentStatus() const { return status_; }
  Animation* GetAnimation() const { return animation_.Get(); }
  // The key data's name checksum; 0 without animation.
  checksum32 GetAnimChecksum() const;
  // The 16-bit fold of GetAnimChecksum that reports carry.
  uint16_t GetAnimId() const;

  uint32_t GetCurrentTime() const { return current_time_; }
  uint32_t GetRangeStart() const { return range_start_; }
  uint32_t GetRangeEnd() const { return range_end_; }
  int GetDirection() const { return direction_; }
  int GetNumPendingReports() const { return num_reports_; }
  float GetSpeed() const { return speed_; }
  void SetSpeed(float speed) { speed_ = speed; }
  float GetBlendRemaining() const { return blend_remaining_; }
  float GetBlendRate() const { return blend_rate_; }
  void SetBlendRate(float rate) { blend_rate_ = rate; }
  // Forgets the waiting reports.
  void ClearReports() { num_reports_ = 0; }

 private:
  struct Report {
    uint16_t id;
    Status status;
    checksum32 name;
  };

  uint32_t duration() const;
  void advance_forward(uint32_t time);
  void advance_backward(uint32_t time);

  checksum32 name_ = 0;
  uint32_t current_time_ = 0;
  uint32_t range_start_ = 0;
  uint32_t range_end_ = 0;
  uint32_t last_event_time_ = 0;
  int8_t end_mode_ = AnimInstructions::kStop;
  int8_t direction_ = AnimInstructions::kForward;
  Status status_ = Status::Stopped;
  uint8_t num_reports_ = 0;
  float speed_ = 1.0f;
  Spt::Ref<Animation> animation_;
  float blend_remaining_ = 0.0f;
  float blend_rate_ = 0.0f;
  Report reports_[kMaxPendingReports] = {};
};

struct AnimStatusReport {
  uint16_t id = 0;
  AnimController::Status status = AnimController::Status::Starting;
  checksum32 name = 0;
  checksum32 group = kChecksumAll;
};

// Up to 16 reports collected from the controllers of an animated object.
class AnimStatusList {
 public:
  static constexpr int kCapacity = 16;

  // The group that the reports added next come from.
  void SetGroup(checksum32 group) { group_ = group; }
  // Ignored when the list is full.
  void Add(uint16_t id, AnimController::Status status, checksum32 name);

  // Restarts the walk; null when the list is empty.
  const AnimStatusReport* GetFirst();
  // Null after the last report.
  const AnimStatusReport* GetNext();
  int GetCount() const { return count_; }

 private:
  AnimStatusReport reports_[kCapacity];
  checksum32 group_ = kChecksumAll;
  uint8_t cursor_ = 0;
  uint8_t count_ = 0;
};

}  // namespace Gfx
