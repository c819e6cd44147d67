/*
 * Drives one controller through its statuses. PlayAnimation sets the range, speed, direction and
 * start time and enters Starting. Each Update moves the time by frame milliseconds times speed,
 * and at a range end it stops, loops or ping-pongs. Blend and SetStatus switch to fading out or
 * stopping. Status changes queue up to four reports, which GetStatus drains into an
 * AnimStatusList, while GetEvents asks the animation for the events between the last collected
 * time and the current one. GetPose samples the masked bones at the current time and returns the
 * weight.
 */
#include "gfx/anim_controller.h"

#include <algorithm>
#include <utility>

#include "core/convert.h"

namespace Gfx {

namespace {

// Frame milliseconds to the seconds that blend times are given in.
constexpr float kSecondsPerMs = 0.001f;

// Reinterprets the bits so that a time which wrapped below 0 compares as negative; for example, 0
// minus 5 gives 0xFFFFFFFB, which reads as -5.
int32_t as_signed(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

AnimController::AnimController() = default;

// Returns 0 when there is no animation or no key data, so PlayAnimation then clamps both range
// ends to 0.
uint32_t AnimController::duration() const {
  const Animation* animation = animation_.Get();
  const AnimData* data = animation == nullptr ? nullptr : animation->GetData();
  return data == nullptr ? 0 : data->GetDuration();
}

checksum32 AnimController::GetAnimChecksum() const {
  const Animation* animation = animation_.Get();
  const AnimData* data = animation == nullptr ? nullptr : animation->GetData();
  return data == nullptr ? 0 : data->GetChecksum();
}

uint16_t AnimController::GetAnimId() const {
  const checksum32 checksum = GetAnimChecksum();
  // Folds the checksum by XOR of its halves: 0x12340001 gives 0x1234 ^ 0x0001 = 0x1235. Different
  // checksums may share an id.
  return static_cast<uint16_t>((checksum >> 16) ^ (checksum & 0xFFFF));
}

void AnimController::PlayAnimation(AnimInstructions* instructions) {
  if (instructions == nullptr || instructions->animation == nullptr) return;
  speed_ = instructions->speed;
  direction_ = static_cast<int8_t>(instructions->direction);
  end_mode_ = static_cast<int8_t>(instructions->end_mode);
  range_start_ = instructions->range_start;
  range_end_ = instructions->range_end;
  name_ = instructions->name;
  animation_ = instructions->animation;
  // Runs after animation_ and name_ are assigned, so the Starting report carries the new
  // animation's id and name.
  SetStatus(Status::Starting, false);

  const uint32_t length = duration();
  // The default end kRangeToEnd clamps to the duration. For example, range 900..200 with duration
  // 500 becomes 500..200 and is then swapped to 200..500.
  range_start_ = std::min(range_start_, length);
  range_end_ = std::min(range_end_, length);
  if (range_start_ > range_end_) std::swap(range_start_, range_end_);

  if (instructions->start_fraction > 0.0f) {
    instructions->start_fraction = std::min(instructions->start_fraction, 1.0f);
    const float span = static_cast<float>(range_end_ - range_start_);
    // Fraction 0.5 over range 200..500 starts at 200 + 150 = 350.
    current_time_ = range_start_ + Convert::ToU32(instructions->start_fraction * span);
  } else if (instructions->start_time != 0) {
    current_time_ = std::min(instructions->start_time, range_end_);
  } else if (direction_ == AnimInstructions::kBackward) {
    current_time_ = range_end_;
  } else if (direction_ == AnimInstructions::kForward) {
    current_time_ = range_start_;
  }
  // Events are collected from the start time, so the first GetEvents covers only the time moved
  // since the play.
  last_event_time_ = current_time_;
}

void AnimController::Update(int frame_ms) {
  // A one-time-active controller gets this single update and then stops quietly, with no report.
  if (status_ == Status::ActiveOnce) {
    SetStatus(Status::Stopped, true);
    return;
  }
  if (status_ == Status::BlendingOut) {
    // The fade counts down in seconds scaled by speed; 16 ms at speed 1 takes 0.016 off. The time
    // itself does not move.
    blend_remaining_ -= speed_ * static_cast<float>(frame_ms) * kSecondsPerMs;
    if (blend_remaining_ <= 0.0f) SetStatus(Status::BlendedOut, false);
    return;
  }
  const bool moving = status_ == Status::Playing;
  // Starting gives a step of 0, so the first update shows the start frame. A negative speed gives
  // a negative step whose cast wraps (-10 becomes 0xFFFFFFF6), so the unsigned sum still
  // subtracts.
  const uint32_t step = static_cast<uint32_t>(moving ? Convert::ToS32(static_cast<float>(frame_ms) * speed_) : 0);
  if (direction_ == AnimInstructions::kForward) {
    uint32_t time = current_time_ + step;
    // A negative speed cannot take the time below 0.
    if (moving && as_signed(time) < 0) time = 0;
    advance_forward(time);
  } else if (direction_ == AnimInstructions::kBackward) {
    // A step larger than the current time wraps, and advance_backward reads that wrapped time as
    // negative.
    advance_backward(current_time_ - step);
  }
  // Starting turns into Playing only after the zero step, so motion begins on the second update.
  if (status_ == Status::Starting) SetStatus(Status::Playing, false);
}

void AnimController::advance_forward(uint32_t time) {
  if (time <= range_end_) {
    current_time_ = time;
    return;
  }
  switch (end_mode_) {
    case AnimInstructions::kPingPong:
      direction_ = AnimInstructions::kBackward;
      // Reflects the overshoot off the end: with range end 500, time 530 gives 470 and play turns
      // backward.
      current_time_ = 2 * range_end_ - time;
      break;
    case AnimInstructions::kStop:
      current_time_ = range_end_;
      SetStatus(Status::Stopped, false);
      break;
    case AnimInstructions::kLoop:
      // Carries the overshoot past the start: range 200..500 with time 530 gives 230. An overshoot
      // longer than the whole range restarts at range_start_.
      current_time_ = range_start_ + (time - range_end_);
      if (current_time_ > range_end_) current_time_ = range_start_;
      AddStatusEvent(Status::Looped);
      break;
    default:
      break;
  }
}

void AnimController::advance_backward(uint32_t time) {
  // The comparison is signed so that a time wrapped below 0 counts as before the range start.
  if (as_signed(time) >= as_signed(range_start_)) {
    current_time_ = time;
    return;
  }
  switch (end_mode_) {
    case AnimInstructions::kPingPong:
      direction_ = AnimInstructions::kForward;
      // With range start 200, time 180 gives 220 and play turns forward.
      current_time_ = 2 * range_start_ - time;
      break;
    case AnimInstructions::kStop:
      current_time_ = range_start_;
      SetStatus(Status::Stopped, false);
      break;
    case AnimInstructions::kLoop:
      // With range 200..500, time 180 gives 500 - 20 = 480.
      current_time_ = range_end_ - (range_start_ - time);
      if (current_time_ < range_start_) current_time_ = range_start_;
      AddStatusEvent(Status::Looped);
      break;
    default:
      break;
  }
}

void AnimController::Blend(float seconds) {
  // GetWeight returns remaining times blend_rate_, so 0.5 s at rate 2 starts at weight 1 and falls
  // to 0 as Update counts down.
  blend_remaining_ = seconds;
  SetStatus(Status::BlendingOut, false);
}

void AnimController::StopAnimation() {
  if (IsActive()) SetStatus(Status::Stopped, false);
}

void AnimController::SetStatus(Status status, bool quiet) {
  status_ = status;
  // When four reports are waiting, the status still changes but goes unreported.
  if (!quiet && num_reports_ < kMaxPendingReports) AddStatusEvent(status);
}

void AnimController::AddStatusEvent(Status status) {
  const uint16_t id = GetAnimId();
  // Only the most recently queued report is checked; an older Playing report of the same id stays.
  if (status == Status::BlendingOut && num_reports_ > 0) {
    const Report& last = reports_[num_reports_ - 1];
    if (last.status == Status::Playing && last.id == id) {
      --num_reports_;
      return;
    }
  }
  // Looped reports arrive here directly and are likewise dropped when four are waiting.
  if (num_reports_ < kMaxPendingReports) reports_[num_reports_++] = Report{id, status, name_};
}

void AnimController::GetEvents(AnimEventList* list) {
  if (Animation* animation = animation_.Get()) {
    // After a backward step or a wrap, the first time passed may be the larger of the two.
    animation->GetEvents(list, as_signed(last_event_time_), as_signed(current_time_));
  }
  last_event_time_ = current_time_;
}

void AnimController::GetStatus(AnimStatusList* list) {
  for (int i = 0; i < num_reports_; ++i) list->Add(reports_[i].id, reports_[i].status, reports_[i].name);
  // The count resets even when the list refused some reports for being full, so those reports are
  // lost.
  num_reports_ = 0;
}

// Every status except Playing uses the fade formula, including Starting, so its weight is whatever
// blend_remaining_ * blend_rate_ last held.
float AnimController::GetWeight() const { return status_ == Status::Playing ? 1.0f : blend_remaining_ * blend_rate_; }

float AnimController::GetPose(Pose* pose, const BoneMask& mask) const {
  pose->has_scale = 0;
  const Animation* animation = animation_.Get();
  const AnimData* data = animation == nullptr ? nullptr : animation->GetData();
  const int num_tracks = data == nullptr ? 0 : data->GetNumBones();
  for (int i = 0; i < kMaxBones; ++i) {
    if (!mask.Test(i)) continue;
    // Without an animation num_tracks is 0, so every masked bone takes this path and data is
    // dereferenced only below num_tracks.
    if (i >= num_tracks) {
      pose->SetRestBone(i);
      continue;
    }
    // A track of one key gives that key at every time.
    const BoneAnim& tracks = *data->GetBone(i);
    tracks.GetQuat(current_time_, pose->rotation[i]);
    tracks.GetTranslation(current_time_, pose->translation[i]);
    Math::Vector& scale = pose->scale[i];
    tracks.GetScale(current_time_, scale);
    if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f) pose->has_scale = 1;
  }
  return GetWeight();
}

void AnimStatusList::Add(uint16_t id, AnimController::Status status, checksum32 name) {
  if (count_ >= kCapacity) return;
  // Each report is stamped with the group given to the last SetGroup.
  reports_[count_++] = AnimStatusReport{id, status, name, group_};
}

// GetFirst and GetNext share one cursor, so two walks over the list cannot interleave.
const AnimStatusReport* AnimStatusList::GetFirst() {
  cursor_ = 0;
  return GetNext();
}

const AnimStatusReport* AnimStatusList::GetNext() { return cursor_ < count_ ? &reports_[cursor_++] : nullptr; }

}  // namespace Gfx
