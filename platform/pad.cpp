#include "platform/pad.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

using Plat::Pad::Status;

// Per-remote state; the unread samples sit in pending[0..pending_count-1], oldest at index 0.
struct Channel {
  bool connected = false;
  uint8_t dev_type = Plat::Pad::kDeviceCore;
  // Unread samples, oldest first.
  std::array<Status, Plat::Pad::kMaxReadBufs> pending{};
  uint32_t pending_count = 0;
  // The hold word of the newest fed sample: the base for the next sample's trigger and release
  // words, and what WpadRead reports.
  uint32_t last_hold = 0;
  int8_t last_error = 0;
  Plat::Pad::ConnectCallback connect_callback = nullptr;
  Plat::Pad::DpdCallback dpd_callback = nullptr;
  bool dpd_enabled = true;
  Plat::Test::PadParams params;
  bool motor_on = false;
  Plat::Test::PadSpeaker speaker;
  // How many coming speaker requests still get kBusy; set by RefusePadSpeakerRequests and spent
  // one at a time by refuse_speaker.
  uint32_t speaker_refusals = 0;
};

// ready is set only by Init; motor_enabled is the shared rumble setting; reads is the log that
// Read fills and TakePadReads empties.
struct State {
  bool ready = false;
  bool motor_enabled = true;
  std::array<Channel, Plat::Pad::kChannels> channels{};
  std::vector<Plat::Test::PadRead> reads;
};

// Guards all of s_state; std::mutex is not recursive, so nothing calls out while holding it.
std::mutex s_lock;
State s_state;

bool valid_channel(int32_t channel) { return channel >= 0 && channel < Plat::Pad::kChannels; }

// Does no bounds check, so every caller must first pass valid_channel.
Channel& channel_of(int32_t channel) { return s_state.channels[static_cast<size_t>(channel)]; }

// Takes one refusal of the channel's speaker when any is left.
bool refuse_speaker(Channel& channel) {
  if (channel.speaker_refusals == 0) return false;
  --channel.speaker_refusals;
  return true;
}

// Sets the channel's connection and tells its connect callback, outside the lock.
void set_connected(int32_t channel, bool connected, uint8_t dev_type) {
  if (!valid_channel(channel)) return;
  Plat::Pad::ConnectCallback callback;
  {
    std::lock_guard guard(s_lock);
    Channel& state = channel_of(channel);
    // Connecting a nunchuk where a core remote is connected counts as a change. Reconnecting the
    // same type, or disconnecting an empty channel, does not, and fires no callback.
    const bool changed = state.connected != connected || (connected && state.dev_type != dev_type);
    state.connected = connected;
    // A disconnect leaves dev_type as it was; Probe and Read refuse the channel anyway.
    if (connected) state.dev_type = dev_type;
    // Leaving clears samples, held buttons, error, motor and speaker. The callbacks, parameters,
    // pointer flag and refusal count are kept.
    if (!connected) {
      state.pending_count = 0;
      state.last_hold = 0;
      state.last_error = 0;
      state.motor_on = false;
      state.speaker = {};
    }
    // The callback is copied under the lock and called after the lock is released.
    callback = changed ? state.connect_callback : nullptr;
  }
  if (callback) callback(channel, connected ? Plat::Pad::kOk : Plat::Pad::kNoController);
}

using ParamPair = float (Plat::Test::PadParams::*)[2];

// pair points to one two-float member of PadParams, so each Set*Param names its field. first goes
// to [0] and second to [1].
void set_pair(int32_t channel, ParamPair pair, float first, float second) {
  if (!valid_channel(channel)) return;
  std::lock_guard guard(s_lock);
  float(&values)[2] = channel_of(channel).params.*pair;
  values[0] = first;
  values[1] = second;
}

}  // namespace

namespace Plat::Pad {

void Init() {
  std::lock_guard guard(s_lock);
  s_state.ready = true;
}

void Reset() {
  std::lock_guard guard(s_lock);
  // Drops only the unread samples; last_hold stays, so the next fed sample's trigger is still
  // computed against the older hold.
  for (Channel& channel : s_state.channels) channel.pending_count = 0;
}

int32_t Read(int32_t channel, Status* samples, uint32_t capacity) {
  if (!valid_channel(channel) || samples == nullptr) return 0;
  std::lock_guard guard(s_lock);
  Channel& state = channel_of(channel);
  if (!s_state.ready || !state.connected) return 0;
  const uint32_t count = std::min(state.pending_count, capacity);
  for (uint32_t i = 0; i < count; ++i) {
    // Copies in reverse so the newest comes first. With pending_count 5 and capacity 3 the caller
    // gets pending[4], [3] and [2]; [1] and [0] are lost when the count is zeroed below.
    samples[i] = state.pending[state.pending_count - 1 - i];
    // Past kPadReadLimit, samples are still returned but are no longer logged.
    if (s_state.reads.size() < Plat::Test::kPadReadLimit) s_state.reads.push_back({channel, samples[i]});
  }
  state.pending_count = 0;
  return static_cast<int32_t>(count);
}

int32_t WpadRead(int32_t channel, RawStatus* status) {
  if (!valid_channel(channel)) return kNoController;
  std::lock_guard guard(s_lock);
  const Channel& state = channel_of(channel);
  if (!state.connected) return kNoController;
  // Takes nothing from the channel; a null status only skips the copy.
  if (status != nullptr) *status = {state.last_hold, state.last_error};
  return kOk;
}

int32_t Probe(int32_t channel, uint32_t* type) {
  if (!valid_channel(channel)) return kNoController;
  std::lock_guard guard(s_lock);
  const Channel& state = channel_of(channel);
  if (!state.connected) return kNoController;
  if (type != nullptr) *type = state.dev_type;
  return kOk;
}

ConnectCallback SetConnectCallback(int32_t channel, ConnectCallback callback) {
  if (!valid_channel(channel)) return nullptr;
  std::lock_guard guard(s_lock);
  ConnectCallback& slot = channel_of(channel).connect_callback;
  ConnectCallback previous = slot;
  slot = callback;
  return previous;
}

void Disconnect(int32_t channel) { set_connected(channel, false, kDeviceCore); }

void SetControlDpdCallback(int32_t channel, DpdCallback callback) {
  if (!valid_channel(channel)) return;
  std::lock_guard guard(s_lock);
  channel_of(channel).dpd_callback = callback;
}

void EnableDPD(int32_t channel) {
  if (!valid_channel(channel)) return;
  std::lock_guard guard(s_lock);
  channel_of(channel).dpd_enabled = true;
}

void DisableDPD(int32_t channel) {
  if (!valid_channel(channel)) return;
  std::lock_guard guard(s_lock);
  channel_of(channel).dpd_enabled = false;
}

}  // namespace Plat::Pad

namespace Plat::Pad {

void SetPosParam(int32_t channel, float play_radius, float sensitivity) {
  set_pair(channel, &Plat::Test::PadParams::pos, play_radius, sensitivity);
}

void SetHoriParam(int32_t channel, float play_radius, float sensitivity) {
  set_pair(channel, &Plat::Test::PadParams::hori, play_radius, sensitivity);
}

void SetDistParam(int32_t channel, float play_radius, float sensitivity) {
  set_pair(channel, &Plat::Test::PadParams::dist, play_radius, sensitivity);
}

void SetAccParam(int32_t channel, float play_radius, float sensitivity) {
  set_pair(channel, &Plat::Test::PadParams::acc, play_radius, sensitivity);
}

void SetBtnRepeat(int32_t channel, float delay_seconds, float pulse_seconds) {
  set_pair(channel, &Plat::Test::PadParams::btn_repeat, delay_seconds, pulse_seconds);
}

uint8_t IsMotorEnabled() {
  std::lock_guard guard(s_lock);
  return s_state.motor_enabled ? 1 : 0;
}

void ControlMotor(int32_t channel, uint32_t command) {
  if (!valid_channel(channel)) return;
  std::lock_guard guard(s_lock);
  Channel& state = channel_of(channel);
  // Rumbles only when connected, rumble is allowed and the command is kMotorRumble; any other
  // command stops the motor.
  state.motor_on = state.connected && s_state.motor_enabled && command == kMotorRumble;
}

int32_t ControlSpeaker(int32_t channel, uint32_t command, ResultCallback callback) {
  if (!valid_channel(channel)) return kNoController;
  {
    std::lock_guard guard(s_lock);
    Channel& state = channel_of(channel);
    if (!state.connected) return kNoController;
    // The refusal is spent before the command is looked at; a refused request changes nothing and
    // fires no callback.
    if (refuse_speaker(state)) return kBusy;
    Plat::Test::PadSpeaker& speaker = state.speaker;
    switch (command) {
      case kSpeakerOff:
        // Switching off also stops playback, but the muted flag is kept.
        speaker.on = speaker.playing = false;
        break;
      case kSpeakerOn:
        speaker.on = true;
        break;
      case kSpeakerMute:
        speaker.muted = true;
        break;
      case kSpeakerUnmute:
        speaker.muted = false;
        break;
      case kSpeakerPlay:
        // Play needs the speaker on; this kBusy, like the one for an unknown command, fires no
        // callback.
        if (!speaker.on) return kBusy;
        speaker.playing = true;
        break;
      default:
        return kBusy;
    }
  }
  // Reached after the locked scope closes, so the callback runs without the lock.
  if (callback) callback(channel, kOk);
  return kOk;
}

bool CanSendStreamData(int32_t channel) {
  if (!valid_channel(channel)) return false;
  std::lock_guard guard(s_lock);
  const Channel& state = channel_of(channel);
  return state.connected && state.speaker.playing;
}

int32_t SendStreamData(int32_t channel, const void* data, uint32_t size) {
  if (!valid_channel(channel)) return kNoController;
  std::lock_guard guard(s_lock);
  Channel& state = channel_of(channel);
  if (!state.connected) return kNoController;
  // The refusal is checked first, so it is spent even when the speaker is not playing.
  if (refuse_speaker(state) || !state.speaker.playing) return kBusy;
  Plat::Test::PadSpeaker& speaker = state.speaker;
  ++speaker.packets;
  // Counts the full size even though at most 20 bytes are kept.
  speaker.bytes += size;
  // Zeroed first, so a short or null packet leaves no bytes of the packet before it; for size 8,
  // bytes 8 to 19 end up zero.
  std::memset(speaker.last_packet, 0, sizeof speaker.last_packet);
  if (data != nullptr)
    std::memcpy(speaker.last_packet, data, std::min<size_t>(size, sizeof speaker.last_packet));
  return kOk;
}

}  // namespace Plat::Pad

namespace Plat::Test {

void ResetPads() {
  std::lock_guard guard(s_lock);
  // Replaces everything, including ready, the callbacks, the refusal counts and the read log.
  s_state = State{};
}

std::vector<PadRead> TakePadReads() {
  std::lock_guard guard(s_lock);
  // Hands back the log and leaves an empty one in its place.
  return std::exchange(s_state.reads, {});
}

void ConnectPad(int32_t channel, uint8_t dev_type) { set_connected(channel, true, dev_type); }

void DisconnectPad(int32_t channel) { set_connected(channel, false, Plat::Pad::kDeviceCore); }

bool FeedPadSample(int32_t channel, const Plat::Pad::Status& sample) {
  if (!valid_channel(channel)) return false;
  std::lock_guard guard(s_lock);
  Channel& state = channel_of(channel);
  if (!state.connected) return false;
  // When the queue is full, the oldest sample is dropped. With 16 pending, entries 1 to 15 shift
  // down to 0 to 14, and the new sample goes in at 15.
  if (state.pending_count == state.pending.size()) {
    std::move(state.pending.begin() + 1, state.pending.end(), state.pending.begin());
    --state.pending_count;
  }
  Plat::Pad::Status& queued = state.pending[state.pending_count++];
  queued = sample;
  // Overwrites whatever the caller put in these words. If last_hold is 0x0801 and hold is 0x0A00,
  // trigger is 0x0200 and release is 0x0001.
  queued.trigger = sample.hold & ~state.last_hold;
  queued.release = state.last_hold & ~sample.hold;
  queued.dev_type = state.dev_type;
  state.last_hold = sample.hold;
  state.last_error = sample.error;
  return true;
}

void SignalPadDpd(int32_t channel, int32_t reason) {
  if (!valid_channel(channel)) return;
  Plat::Pad::DpdCallback callback;
  {
    std::lock_guard guard(s_lock);
    Channel& state = channel_of(channel);
    // Only reason 0 switches pointer processing off, and it does so before the callback runs;
    // other reasons leave the flag alone.
    if (reason == 0) state.dpd_enabled = false;
    callback = state.dpd_callback;
  }
  if (callback) callback(channel, reason);
}

bool IsPadDpdEnabled(int32_t channel) {
  if (!valid_channel(channel)) return false;
  std::lock_guard guard(s_lock);
  return channel_of(channel).dpd_enabled;
}

PadParams GetPadParams(int32_t channel) {
  if (!valid_channel(channel)) return {};
  std::lock_guard guard(s_lock);
  return channel_of(channel).params;
}

void SetPadMotorEnabled(bool enabled) {
  std::lock_guard guard(s_lock);
  s_state.motor_enabled = enabled;
  if (!enabled) {
    // Disabling stops every motor, but enabling restarts none; each channel needs a new
    // ControlMotor.
    for (Channel& channel : s_state.channels) channel.motor_on = false;
  }
}

bool IsPadMotorOn(int32_t channel) {
  if (!valid_channel(channel)) return false;
  std::lock_guard guard(s_lock);
  return channel_of(channel).motor_on;
}

PadSpeaker GetPadSpeaker(int32_t channel) {
  if (!valid_channel(channel)) return {};
  std::lock_guard guard(s_lock);
  return channel_of(channel).speaker;
}

void RefusePadSpeakerRequests(int32_t channel, uint32_t count) {
  if (!valid_channel(channel)) return;
  std::lock_guard guard(s_lock);
  channel_of(channel).speaker_refusals = count;
}

}  // namespace Plat::Test
