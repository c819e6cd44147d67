// The remote pad's motion analysis: gravity estimates, the pointer filter, the repair of
// clipped accelerometer samples and the direction of a swing.

#include <algorithm>
#include <cmath>

#include "core/mem.h"
#include "core/wii_gamepad.h"

namespace Inp {

namespace {

// Each still sample moves the gravity estimate this part of the way toward itself.
constexpr float kGravityRate = 0.025f;
// The least share of that rate a fast or hard-accelerated sample keeps.
constexpr float kLeastWeight = 0.15f;

// Components at or beyond these (in units of gravity) are at the sensor's limit.
constexpr float kRemoteLimit = 3.2f;
constexpr float kNunchukLimit = 1.9f;

// A pointer that moves less than this (pixels) stays where the filter has it; a larger
// move is followed to within this distance.
constexpr float kPointerPull = 6.0f;

// Samples dropped at each end of a long swing, and the length from which they are.
constexpr int kSwingTrim = 5;
constexpr int kLongSwing = 16;

constexpr int kShortestRepairedRun = 3;

float weight_of(float value, float threshold, float slope) {
  if (!(value > threshold)) return 1.0f;
  return std::max(1.0f - slope * (value - threshold), kLeastWeight);
}

bool inside_region(const Math::Vector& position) {
  return position.x > 0.0f && position.x < Manager::s_region.x && position.y > 0.0f &&
         position.y < Manager::s_region.y;
}

bool within_limit(const Math::Vector& sample, float limit) {
  return std::abs(sample.x) < limit && std::abs(sample.y) < limit && std::abs(sample.z) < limit;
}

void set_xyz(Math::Vector& out, const Math::Vector& in) {
  out.x = in.x;
  out.y = in.y;
  out.z = in.z;
}

// The clipped run in[r .. i-1] replaced by a cubic Bezier curve between its neighbours,
// leaving the w of the replaced entries alone.
void bend_run(Math::Vector* out, const Math::Vector* in, int n, int r, int i) {
  const int length = i - r;
  const float k = 0.5f * static_cast<float>(length);
  Math::Vector p0, p1;
  if (r > 1) {
    p0 = in[r - 1];
    p1 = in[r - 1] + (in[r - 1] - in[r - 2]) * k;
  } else if (r == 1) {
    p0 = in[1];
    p1 = in[1] + (in[1] - in[0]) * k;
  } else {
    p0 = in[0];
    p1 = in[0] + (in[1] - in[0]) * k;
  }
  Math::Vector p2, p3;
  if (i < n - 1) {
    p3 = in[i];
    p2 = in[i] + (in[i] - in[i + 1]) * k;
  } else {
    p3 = in[n - 2];
    p2 = in[n - 2] + (in[n - 2] - in[n - 1]) * k;
  }
  for (int j = 0; j < length; ++j) {
    const float t = static_cast<float>(j) / static_cast<float>(length - 1);
    const float u = 1.0f - t;
    set_xyz(out[r + j], p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) +
                            p3 * (t * t * t));
  }
}

}  // namespace

void WiiGamePad::EstimateGravity(GestureInputType type) {
  if (sample_count_ <= 0) return;
  const bool nunchuk = type == kGestureInputNunchuk;
  if (nunchuk && samples_[0].dev_type != Plat::Pad::kDeviceNunchuk) return;
  Math::Vector& state = gravity_state_[type];
  for (int s = 0; s < sample_count_; ++s) {
    const Plat::Pad::Status& sample = samples_[s];
    const Plat::Pad::Vec3& acc = nunchuk ? sample.nunchuk.acc : sample.acc;
    const float magnitude = nunchuk ? sample.nunchuk.acc_value : sample.acc_value;
    const float speed = nunchuk ? sample.nunchuk.acc_speed : sample.acc_speed;
    const float rate =
        kGravityRate * weight_of(speed, 0.2f, 2.0f) * weight_of(magnitude, 1.25f, 1.4f);
    Math::Vector a(acc.x, acc.y, acc.z, 0.0f);
    const float squared = a.LengthSquared();
    if (squared > 1.0f) a *= 1.0f / Math::SqRt(squared);
    state.x += (a.x - state.x) * rate;
    state.y += (a.y - state.y) * rate;
    state.z += (a.z - state.z) * rate;
  }
  Math::Vector& estimate = gravity_[type];
  estimate = state;
  const float squared = state.LengthSquared();
  if (squared < 0.000001f) {
    estimate = Math::Vector(0.0f, -1.0f, 0.0f, state.w);
  } else {
    estimate.Normalize();
  }
}

void WiiGamePad::push_matrix_buf(const Math::Matrix& pointer) {
  const Math::Vector average = calc_average_matrix()[3];
  const Math::Vector& position = pointer[3];
  Math::Vector& slot = pointer_ring_[pointer_index_];
  const float dx = position.x - average.x;
  const float dy = position.y - average.y;
  const float dz = position.z - average.z;
  const float distance = Math::Vector(dx, dy, dz, 0.0f).FastLength();
  if (distance < kPointerPull) {
    slot = Math::Vector(average.x, average.y, average.z, 0.0f);
  } else {
    const float pull = kPointerPull / distance;
    slot =
        Math::Vector(position.x - dx * pull, position.y - dy * pull, position.z - dz * pull, 0.0f);
  }
  pointer_index_ = (pointer_index_ + 1) % kPointerSlots;
}

Math::Matrix WiiGamePad::calc_average_matrix() const {
  Math::Matrix result;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  float total = 0.0f;
  int slot = pointer_index_;
  // The slot the next push overwrites weighs most, then the newest, then the one between;
  // a position off the screen ends the average there.
  for (int k = 0; k < kPointerSlots; ++k) {
    const Math::Vector& position = pointer_ring_[slot];
    if (!inside_region(position)) break;
    const float weight =
        Math::SqRt(static_cast<float>(kPointerSlots - k) / static_cast<float>(kPointerSlots));
    sum[0] += position.x * weight;
    sum[1] += position.y * weight;
    sum[2] += position.z * weight;
    total += weight;
    slot = slot == 0 ? kPointerSlots - 1 : slot - 1;
  }
  Math::Vector& translation = result[3];
  if (total != 0.0f) {
    translation.x = sum[0] / total;
    translation.y = sum[1] / total;
    translation.z = sum[2] / total;
  } else {
    set_xyz(translation, pointer_ring_[pointer_index_]);
  }
  return result;
}

void WiiGamePad::AccCorrectWithBezier(GestureInputType type, Math::Vector* out,
                                      const Math::Vector* in, int n) {
  const float limit = type == kGestureInputNunchuk ? kNunchukLimit : kRemoteLimit;
  bool run_open = false;
  int run_start = 0;
  for (int i = 0; i < n; ++i) {
    const bool good = i == n - 1 || within_limit(in[i], limit);
    if (!good) {
      if (!run_open) {
        run_open = true;
        run_start = i;
      }
      continue;
    }
    out[i] = in[i];
    if (!run_open) continue;
    run_open = false;
    if (i - run_start < kShortestRepairedRun) {
      std::copy(in + run_start, in + i, out + run_start);
    } else {
      bend_run(out, in, n, run_start, i);
    }
  }
}

bool WiiGamePad::AccCalculateMotionDirectionVector(GestureInputType type,
                                                   const Math::Vector* samples, int n,
                                                   Math::Vector& out) {
  if (n <= 1) return false;
  const size_t count = static_cast<size_t>(n);
  Math::Vector* in_time_order = Mem::NewArray<Math::Vector>(count);
  Math::Vector* repaired = Mem::NewArray<Math::Vector>(count);
  bool moved = false;
  if (in_time_order != nullptr && repaired != nullptr) {
    std::reverse_copy(samples, samples + n, in_time_order);
    AccCorrectWithBezier(type, repaired, in_time_order, n);
    int first = 0;
    int last = n - 1;
    if (n >= kLongSwing) {
      first = kSwingTrim;
      last = n - 1 - kSwingTrim;
    }
    // Each step weighed by its own length: the strongest part of the swing decides.
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    for (int i = first; i < last; ++i) {
      const float dx = repaired[i].x - repaired[i + 1].x;
      const float dy = repaired[i].y - repaired[i + 1].y;
      const float length = Math::SqRt(dx * dx + dy * dy);
      sum_x += length * dx;
      sum_y += length * dy;
    }
    moved = sum_x != 0.0f || sum_y != 0.0f;
    if (moved) {
      out = Math::Vector(sum_x, sum_y, 0.0f, 1.0f);
      out.Normalize();
    }
  }
  Mem::DeleteArray(repaired);
  Mem::DeleteArray(in_time_order);
  return moved;
}

}  // namespace Inp
