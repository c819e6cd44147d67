/*
 * Turns each read of a remote channel into pad state. read_data takes up to kMaxSamples samples,
 * moves both gravity estimates, takes buttons and the stick from samples_[0], walks every sample
 * for accelerations, pointer and distance, rebuilds the remote's orientation, then finds makes,
 * breaks and repeats and publishes the working record. The first read of any pad installs connect
 * callbacks on every channel, which forward to the speaker hooks that SetSpeakerHooks replaces.
 * Stored accelerations negate the library's y.
 */
#include "core/wii_gamepad.h"

#include <algorithm>
#include <cmath>

#include "core/convert.h"
#include "core/system_time.h"
#include "core/wii_input.h"

namespace Inp {

namespace {

// Replaced whole by SetSpeakerHooks; the callbacks read it when they fire.
SpeakerHooks s_speaker_hooks;

constexpr uint32_t kRepeatDelay = 300;    // ms from the make to the first repeat
constexpr uint32_t kRepeatPeriod = 150;   // ms between repeats
constexpr uint32_t kRepeatTooLate = 450;  // a repeat missed by this much ends the repeating

// Full deflection of a stick axis in pad units.
constexpr int kStickFull = 1024;
constexpr int kStickSideways = 768;  // beyond it, x counts as pushed left or right
constexpr int kStickUpDown = 512;    // beyond it, y counts as pushed up or down

constexpr Math::Vector kAxisX(1.0f, 0.0f, 0.0f, 0.0f);
constexpr Math::Vector kAxisZ(0.0f, 0.0f, 1.0f, 0.0f);
// The starting value of both gravity estimates and their filter states.
constexpr Math::Vector kStraightDown(0.0f, -1.0f, 0.0f, 1.0f);

bool has_nunchuk(const Plat::Pad::Status& sample) {
  return sample.dev_type == Plat::Pad::kDeviceNunchuk;
}

Math::Vector normalized(Math::Vector v) {
  v.Normalize();
  return v;
}

// A stick axis, -1..1, as -1024..1024, truncated toward zero.
int32_t stick_value(float axis) {
  // An axis of 0.5 gives 512; an out-of-range 1.2 gives 1228 before the clamp and 1024 after it.
  return std::clamp(Convert::ToS32(axis * static_cast<float>(kStickFull)), -kStickFull, kStickFull);
}

// The nunchuk's orientation from its acceleration (x, -y, z) as the up row.
Math::Matrix nunchuk_orientation(const Math::Vector& acceleration) {
  const Math::Vector up = normalized(acceleration);
  Math::Vector row0, row2;
  // When up lies within about 25 degrees of the x axis (|dot| > 0.9), a cross product with x would
  // be near zero, so z is the reference instead.
  if (std::abs(Math::DotProduct(up, kAxisX)) > 0.9f) {
    row0 = normalized(Math::CrossProduct(kAxisZ, up));
    // Not normalized: up is unit and row0 is a unit vector perpendicular to it, so their cross
    // product is already unit length.
    row2 = Math::CrossProduct(up, row0);
  } else {
    row2 = normalized(Math::CrossProduct(kAxisX, up));
    row0 = Math::CrossProduct(up, row2);
  }
  return Math::Matrix(
      Math::Vector(row0.x, row0.y, row0.z, 0.0f), Math::Vector(up.x, up.y, up.z, 0.0f),
      Math::Vector(row2.x, row2.y, row2.z, 0.0f), Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
}

}  // namespace

// Library bit n maps to the pad bit at index n; bits 5 to 7 map to no pad bit.
const int g_WiiPadMap[16] = {
    kPadLeft,   kPadRight,    kPadDown,   kPadUp, kPadStart,  -1,     -1,     -1,
    kPadSquare, kPadTriangle, kPadCircle, kPadX,  kPadSelect, kPadL2, kPadL1, kPadSystem,
};

void SetSpeakerHooks(const SpeakerHooks& hooks) { s_speaker_hooks = hooks; }

WiiGamePad::WiiGamePad() {
  Validate();
  // Both sensors start from gravity straight down, so the first estimates move away from a
  // sensible value.
  for (Math::Vector& state : gravity_state_) state = kStraightDown;
  for (Math::Vector& estimate : gravity_) estimate = kStraightDown;
  for (Math::Vector& slot : pointer_ring_) slot = Math::Vector(0.0f, 0.0f, 0.0f, 0.0f);
}

// Clears this pad's slot, so the manager's shut-down does not delete it twice.
WiiGamePad::~WiiGamePad() { WiiManager::ForgetPad(*this); }

void WiiGamePad::SetPort(unsigned char port) {
  GamePad::SetPort(port);
  // The stored parameters are pushed again on every port change, so the new channel gets them too.
  Plat::Pad::SetPosParam(channel(), pos_param_[0], pos_param_[1]);
  Plat::Pad::SetHoriParam(channel(), hori_param_[0], hori_param_[1]);
  Plat::Pad::SetDistParam(channel(), dist_param_[0], dist_param_[1]);
  Plat::Pad::SetAccParam(channel(), acc_param_[0], acc_param_[1]);
  Plat::Pad::SetBtnRepeat(channel(), btn_repeat_[0], btn_repeat_[1]);
  Plat::Pad::SetControlDpdCallback(channel(), &s_dpd_callback);
}

void WiiGamePad::set_dist_param(float play_radius, float sensitivity) {
  // Kept as well as sent, so a later SetPort hands the same values to the new channel.
  dist_param_[0] = play_radius;
  dist_param_[1] = sensitivity;
  Plat::Pad::SetDistParam(channel(), play_radius, sensitivity);
}

bool WiiGamePad::IsRumbleEnabled() const { return Plat::Pad::IsMotorEnabled() != 0; }

void WiiGamePad::rumble_start(float /*strength*/) {
  Plat::Pad::ControlMotor(channel(), Plat::Pad::kMotorRumble);
}

void WiiGamePad::rumble_stop() { Plat::Pad::ControlMotor(channel(), Plat::Pad::kMotorStop); }

void WiiGamePad::GetAccSample(GestureInputType type, int index, Math::Vector& out) const {
  out = Math::Vector(0.0f, 0.0f, 0.0f, 0.0f);
  if (index < 0 || index >= sample_count_) return;
  const Plat::Pad::Status& sample = samples_[index];
  // The remote's acceleration is returned whether or not a nunchuk is attached.
  if (type == kGestureInputRemote) {
    out = Math::Vector(sample.acc.x, sample.acc.y, sample.acc.z, 0.0f);
  } else if (has_nunchuk(sample)) {
    out = Math::Vector(sample.nunchuk.acc.x, sample.nunchuk.acc.y, sample.nunchuk.acc.z, 0.0f);
  }
}

void WiiGamePad::s_dpd_callback(int32_t channel, int32_t reason) {
  // EnableDPD is called for the channel only when the reason is 0.
  if (reason == 0) Plat::Pad::EnableDPD(channel);
}

void WiiGamePad::s_connect_callback(int32_t channel, int32_t result) {
  if (s_speaker_hooks.connected) s_speaker_hooks.connected(channel, result);
}

// The flag is static, so one pad's first read installs the callbacks for all channels until
// ForgetConnectCallbacks clears it.
void WiiGamePad::install_connect_callbacks() {
  for (int32_t channel = 0; channel < Plat::Pad::kChannels; ++channel) {
    Plat::Pad::SetConnectCallback(channel, &s_connect_callback);
  }
  s_callbacks_installed = true;
  if (s_speaker_hooks.callbacks_installed) s_speaker_hooks.callbacks_installed(true);
}

void WiiGamePad::read_data() {
  if (!s_callbacks_installed) install_connect_callbacks();
  const int32_t count = Plat::Pad::Read(channel(), samples_, Plat::Pad::kMaxReadBufs);
  // A negative count from the library becomes 0 samples.
  sample_count_ = std::clamp(count, 0, kMaxSamples);
  if (sample_count_ == 0) return;  // nothing new: everything stays as the last read left it

  EstimateGravity(kGestureInputRemote);
  EstimateGravity(kGestureInputNunchuk);

  PadData& pad = working_;
  // Saved before read_buttons overwrites the buttons, so find_edges can compare the two.
  pad.previous_buttons = pad.buttons;
  std::copy(std::begin(pad.analog), std::end(pad.analog), std::begin(pad.previous_analog));
  read_buttons(samples_[0]);
  // Must follow read_buttons, which assigns the word that the stick's direction bits are ORed
  // into.
  read_stick(samples_[0]);
  read_samples(has_nunchuk(samples_[0]));
  // Runs after read_samples, which resets remote_orientation_ to identity plus the pointer row;
  // this fills rows 0 to 2 and keeps row 3.
  build_remote_orientation();

  const uint32_t now = Tmr::GetSystemTime();
  // find_edges resets typomatic_makes to the makes before auto_repeat adds the repeats.
  find_edges(now);
  auto_repeat(now);
  publish();
}

void WiiGamePad::read_buttons(const Plat::Pad::Status& newest) {
  uint32_t buttons = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // With hold bit 8 set, the pad bit g_WiiPadMap[8], kPadSquare, is set.
    if ((newest.hold >> bit & 1u) && g_WiiPadMap[bit] >= 0) buttons |= 1u << g_WiiPadMap[bit];
  }
  working_.buttons = buttons;
}

void WiiGamePad::read_stick(const Plat::Pad::Status& newest) {
  PadData& pad = working_;
  // Cleared first, so an unplugged nunchuk leaves zero stick values; the right stick is always
  // zero.
  pad.analog[kPadLeftStickX] = {};
  pad.analog[kPadLeftStickY] = {};
  pad.analog[kPadRightStickX] = {};
  pad.analog[kPadRightStickY] = {};
  if (!has_nunchuk(newest)) return;
  pad.analog[kPadLeftStickX] = {1, stick_value(newest.nunchuk.stick.x)};
  pad.analog[kPadLeftStickY] = {1, -stick_value(newest.nunchuk.stick.y)};  // up is negative
  const int x = pad.analog[kPadLeftStickX].GetValue(0);
  const int y = pad.analog[kPadLeftStickY].GetValue(0);
  // x = -800 is beyond -768 and sets the left bit; x = -700 sets neither side.
  if (x < -kStickSideways) pad.buttons |= 1u << kPadLeftStickLeft;
  if (x > kStickSideways) pad.buttons |= 1u << kPadLeftStickRight;
  if (y < -kStickUpDown) pad.buttons |= 1u << kPadLeftStickUp;
  if (y > kStickUpDown) pad.buttons |= 1u << kPadLeftStickDown;
}

void WiiGamePad::read_samples(bool nunchuk) {
  // Halved as integers: a region 641 wide gives 320, so a pointer x of -1 maps to 0 and 1 to 640.
  const float half_width = static_cast<float>(Convert::ToS32(Manager::s_region.x) / 2);
  const float half_height = static_cast<float>(Convert::ToS32(Manager::s_region.y) / 2);
  // Counts the samples without an error, which divide the distance sums.
  int valid = sample_count_;
  if (!nunchuk) {
    nunchuk_acc_ = Math::Vector(0.0f, 0.0f, 0.0f, 0.0f);
    nunchuk_orientation_ = Math::Matrix();
  }
  // Every good sample overwrites the accelerations, pointer and orientation, so the last good one
  // in array order is what remains.
  for (int s = 0; s < sample_count_; ++s) {
    const Plat::Pad::Status& sample = samples_[s];
    if (sample.error != 0) {
      --valid;
      continue;
    }
    remote_acc_ = Math::Vector(sample.acc.x, -sample.acc.y, sample.acc.z, 0.0f);
    // Identity with the pointer's pixel position in row 3.
    remote_orientation_ = Math::Matrix();
    remote_orientation_[3] = Math::Vector(half_width * (sample.pos.x + 1.0f),
                                          half_height * (sample.pos.y + 1.0f), 0.0f, 1.0f);
    // Only samples whose pointer is valid feed the pointer filter; the averaged matrix replaces
    // the raw one.
    if (sample.dpd_valid > 0) {
      dist_velocity_ += sample.dist_vel;
      dist_speed_ += sample.dist_speed;
      distance_ = sample.dist;
      push_matrix_buf(remote_orientation_);
      remote_orientation_ = calc_average_matrix();
    } else {
      dist_velocity_ = 0.0f;
      dist_speed_ = 0.0f;
      distance_ = 0.0f;
    }
    if (nunchuk) {
      nunchuk_acc_ =
          Math::Vector(sample.nunchuk.acc.x, -sample.nunchuk.acc.y, sample.nunchuk.acc.z, 0.0f);
      // Built from the y-negated acceleration, the same vector that is stored.
      nunchuk_orientation_ = nunchuk_orientation(nunchuk_acc_);
    }
  }
  // The sums carry the previous read's averages in: they are cleared only by a sample
  // whose pointer sees nothing.
  if (valid > 0) {
    // With nothing carried in, three valid samples of velocity 1, 2 and 3 average to 2.
    dist_velocity_ /= static_cast<float>(valid);
    dist_speed_ /= static_cast<float>(valid);
  }
}

void WiiGamePad::build_remote_orientation() {
  const Math::Vector& gravity = gravity_[kGestureInputRemote];
  // Negates gravity's x and y; the starting gravity (0, -1, 0) gives up = (0, 1, 0).
  const Math::Vector up(-gravity.x, -gravity.y, gravity.z, 0.0f);
  Math::Vector row0, row2;
  // The cross products go the other way round from the nunchuk's.
  if (std::abs(Math::DotProduct(up, kAxisX)) > 0.9f) {
    row0 = normalized(Math::CrossProduct(up, kAxisZ));
    row2 = normalized(Math::CrossProduct(row0, up));
  } else {
    row2 = normalized(Math::CrossProduct(kAxisX, up));
    row0 = normalized(Math::CrossProduct(up, row2));
  }
  remote_orientation_[0] = row0;
  // Unlike the nunchuk's rows, this row gets w = 1.
  remote_orientation_[1] = Math::Vector(up.x, up.y, up.z, 1.0f);
  remote_orientation_[2] = row2;
}

void WiiGamePad::find_edges(uint32_t now) {
  PadData& pad = working_;
  // Previous 0110 and now 0011 give changed 0101, makes 0001 and breaks 0100.
  const uint32_t changed = pad.previous_buttons ^ pad.buttons;
  pad.makes = pad.buttons & changed;
  pad.breaks = pad.previous_buttons & changed;
  pad.typomatic_makes = pad.makes;
  if (pad.makes == 0 && pad.breaks == 0) return;
  // Only reads with a make or a break are logged; the index wraps at kEventCount, so the oldest
  // event is overwritten.
  pad.events[pad.event_index] = {now, pad.makes, pad.breaks};
  pad.event_index = static_cast<uint8_t>((pad.event_index + 1) % PadData::kEventCount);
}

// Per button, a deadline of 0 means not held. A press at t = 1000 sets 1300; a read at 1320
// repeats and sets 1470; a first read at 2000 is 530 late, past 450, so it does not repeat and the
// deadline stays, which keeps every later read too late until the button is released.
void WiiGamePad::auto_repeat(uint32_t now) {
  PadData& pad = working_;
  for (int bit = 0; bit < kPadButtonCount; ++bit) {
    uint32_t& deadline = pad.repeat_deadlines[bit];
    if (!(pad.buttons >> bit & 1u)) {
      deadline = 0;
    } else if (deadline == 0) {
      deadline = now + kRepeatDelay;
    } else if (now >= deadline && now - deadline < kRepeatTooLate) {
      deadline = now + kRepeatPeriod;
      pad.typomatic_makes |= 1u << bit;
    }
  }
}

}  // namespace Inp
