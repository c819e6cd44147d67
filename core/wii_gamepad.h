#pragma once
// The game pad of the console's remotes: one per remote channel, made by the platform's
// input manager. Each read takes up to 16 new samples of the remote and its nunchuk (the
// library gives them newest first) and keeps them for the gesture code; the newest sample's
// buttons and the nunchuk stick become the pad record, with makes, breaks and auto-repeat;
// the pointer is filtered into screen pixels; and orientation matrices are built for the
// remote (from a slowly adapting gravity estimate) and for the nunchuk.
//
// The motion analysis (gravity estimates, the pointer filter, the repair of clipped samples
// and swing directions) is in core/motion_analysis.cpp.

#include <cstdint>

#include "core/input.h"
#include "core/math.h"
#include "platform/pad.h"

namespace Inp {

// The sensor a motion comes from.
enum GestureInputType : int32_t {
  kGestureInputRemote = 0,
  kGestureInputNunchuk = 1,
};

// Pad bit of each bit of the library's button word, or -1.
extern const int g_WiiPadMap[16];

// Where the pad reports remote connections and the installing of its connect callbacks:
// the audio layer's remote speakers, which set these when they start. Unset hooks are
// skipped.
struct SpeakerHooks {
  void (*connected)(int32_t channel, int32_t result) = nullptr;
  void (*callbacks_installed)(bool enable) = nullptr;
};
void SetSpeakerHooks(const SpeakerHooks& hooks);

class WiiGamePad : public GamePad {
 public:
  static constexpr int kMaxSamples = static_cast<int>(Plat::Pad::kMaxReadBufs);

  // Valid, identity matrices, gravity straight down, no samples.
  WiiGamePad();
  ~WiiGamePad() override;

  void Acquire() override {}
  void Unacquire() override {}
  // Stores the port and hands the channel the pad's processing parameters and pointer
  // callback.
  void SetPort(unsigned char port) override;
  bool IsRumbleEnabled() const override;

  // The last read that returned samples: its samples, newest first, and their number.
  const Plat::Pad::Status* GetSamples() const { return samples_; }
  int GetSampleCount() const { return sample_count_; }
  // The acceleration of sample `index`, in the library's axes, w 0: the remote's, or the
  // nunchuk's when that sample reports one (else zero). Zero for an index outside the read.
  void GetAccSample(GestureInputType type, int index, Math::Vector& out) const;

  // The last good sample's accelerations as (x, -y, z, 0); the nunchuk's is zero without one.
  const Math::Vector& GetRemoteAcceleration() const { return remote_acc_; }
  const Math::Vector& GetNunchukAcceleration() const { return nunchuk_acc_; }
  // Pointer distance: velocity and speed averaged over the read, and the last sample's.
  float GetDistanceVelocity() const { return dist_velocity_; }
  float GetDistanceSpeed() const { return dist_speed_; }
  float GetDistance() const { return distance_; }

  // The gesture code's two flags; the pad does not read them.
  void EnableCapture(bool on) { capture_ = on ? 1 : 0; }
  bool IsCaptureEnabled() const { return capture_ != 0; }
  void SetGestureResult(bool result) { gesture_result_ = result ? 1 : 0; }
  bool GetGestureResult() const { return gesture_result_ != 0; }

  // The unit gravity estimate of the sensor, in the library's axes.
  const Math::Vector& GetGravity(GestureInputType type) const { return gravity_[type]; }
  // Moves the sensor's gravity estimate toward the samples of the last read, least for
  // fast or hard-accelerated samples.
  void EstimateGravity(GestureInputType type);

  // Writes to `out` a copy of the n samples of `in` in which every run of three or more
  // samples at the sensor's limit is replaced by a cubic Bezier curve.
  static void AccCorrectWithBezier(GestureInputType type, Math::Vector* out, const Math::Vector* in,
                                   int n);
  // The direction of a swing in the x-y plane from n samples given newest first, as a unit
  // (x, y, 0, 1); false (out untouched) when there is no movement.
  static bool AccCalculateMotionDirectionVector(GestureInputType type, const Math::Vector* samples,
                                                int n, Math::Vector& out);

  // The first read of any pad installs the connect callbacks; after this the next one does
  // again (for a new input manager).
  static void ForgetConnectCallbacks() { s_callbacks_installed = false; }

 protected:
  void read_data() override;
  void rumble_start(float strength) override;
  void rumble_stop() override;
  void set_dist_param(float play_radius, float sensitivity) override;

 private:
  static constexpr int kPointerSlots = 3;

  static void s_connect_callback(int32_t channel, int32_t result);
  static void s_dpd_callback(int32_t channel, int32_t reason);
  static void install_connect_callbacks();

  int32_t channel() const { return GetPort(); }
  void read_buttons(const Plat::Pad::Status& newest);
  void read_stick(const Plat::Pad::Status& newest);
  // Accelerations, pointer, distance and the nunchuk's orientation from the good samples.
  void read_samples(bool nunchuk);
  void build_remote_orientation();
  void find_edges(uint32_t now);
  void auto_repeat(uint32_t now);

  // The pointer filter: a ring of three positions whose weighted average steadies it.
  void push_matrix_buf(const Math::Matrix& pointer);
  Math::Matrix calc_average_matrix() const;

  Math::Vector remote_acc_{0.0f, 0.0f, 0.0f, 0.0f};
  Math::Vector nunchuk_acc_{0.0f, 0.0f, 0.0f, 0.0f};
  float dist_velocity_ = 0.0f;
  float dist_speed_ = 0.0f;
  float distance_ = 0.0f;
  Plat::Pad::Status samples_[kMaxSamples];
  int32_t sample_count_ = 0;
  Math::Vector gravity_state_[2];
  Math::Vector gravity_[2];
  Math::Vector pointer_ring_[kPointerSlots];
  int pointer_index_ = 0;
  uint8_t capture_ = 1;
  uint8_t gesture_result_ = 0;
  float pos_param_[2] = {0.0f, 1.0f};
  float hori_param_[2] = {0.0f, 1.0f};
  float dist_param_[2] = {0.0f, 1.0f};
  float acc_param_[2] = {0.0f, 1.0f};
  float btn_repeat_[2] = {0.75f, 0.25f};

  static inline bool s_callbacks_installed = false;
};

}  // namespace Inp
