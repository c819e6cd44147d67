#pragma once
// Generated controller recordings of three gestures, as a remote's accelerometer reports
// them at 100 samples a second in g (x right, y forward, z up; a controller at rest reads
// (0, 0, 1)). Every recording varies its size, speed and noise, and starts and ends at rest.
//
//   pump   the controller pushed up and down twice: z swings around gravity
//   twist  the wrist turned about the forward axis and back: gravity moves from z to x
//   slice  a sweep to the right: a push on x, then the stop
//
// Shaking the controller at random is no gesture.

#include <cmath>
#include <cstdint>
#include <vector>

#include "motion/lm_types.h"

namespace MotionTest {

enum class Gesture { pump, twist, slice };

class GestureRecorder {
 public:
  explicit GestureRecorder(uint32_t seed) : state_(seed) {}

  std::vector<lmAccState> Record(Gesture gesture) {
    std::vector<lmAccState> samples;
    Rest(samples, Between(12, 20));
    switch (gesture) {
      case Gesture::pump:
        Pump(samples);
        break;
      case Gesture::twist:
        Twist(samples);
        break;
      case Gesture::slice:
        Slice(samples);
        break;
    }
    Rest(samples, Between(12, 20));
    return samples;
  }

  // About a second of shaking in every direction.
  std::vector<lmAccState> Shake() {
    std::vector<lmAccState> samples;
    lmAccState a{0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 100; ++i) {
      if (i % 6 == 0)
        a = lmAccState{Uniform(-2.5f, 2.5f), Uniform(-2.5f, 2.5f), Uniform(-1.5f, 3.5f)};
      samples.push_back(Noisy(a, 0.2f));
    }
    return samples;
  }

 private:
  static constexpr float pi = 3.14159265f;
  static constexpr float rate = 100.0f;  // samples a second

  void Pump(std::vector<lmAccState>& samples) {
    const float amplitude = Uniform(1.4f, 1.8f);
    const float frequency = Uniform(2.2f, 2.8f);
    const int count = static_cast<int>(2.0f / frequency * rate);
    for (int i = 0; i < count; ++i) {
      const float t = static_cast<float>(i) / rate;
      samples.push_back(Noisy({0.0f, 0.0f, 1.0f + amplitude * std::sin(2 * pi * frequency * t)}));
    }
  }

  // The accelerometer sits a few centimetres off the axis, so the turn also pushes it
  // sideways while it speeds up and slows down, and outwards while it turns.
  void Twist(std::vector<lmAccState>& samples) {
    const float most = Uniform(70.0f, 100.0f) * pi / 180.0f;
    const float duration = Uniform(0.35f, 0.5f);
    const int count = static_cast<int>(duration * rate);
    const float offset = 0.06f / 9.81f;  // metres, per g
    const float w = pi / duration;
    for (int i = 0; i < count; ++i) {
      const float t = static_cast<float>(i) / rate;
      const float angle = most * std::sin(w * t);
      const float speed = most * w * std::cos(w * t);
      const float speedup = -most * w * w * std::sin(w * t);
      samples.push_back(Noisy(
          {std::sin(angle) + offset * speedup, 0.0f, std::cos(angle) - offset * speed * speed}));
    }
  }

  void Slice(std::vector<lmAccState>& samples) {
    const float amplitude = Uniform(2.0f, 2.6f);
    const int count = static_cast<int>(Uniform(0.3f, 0.45f) * rate);
    for (int i = 0; i < count; ++i) {
      const float phase = 2 * pi * static_cast<float>(i) / static_cast<float>(count);
      samples.push_back(Noisy({amplitude * std::sin(phase), 0.0f, 1.0f}));
    }
  }

  void Rest(std::vector<lmAccState>& samples, int count) {
    for (int i = 0; i < count; ++i) samples.push_back(Noisy({0.0f, 0.0f, 1.0f}));
  }

  lmAccState Noisy(const lmAccState& a, float amount = 0.04f) {
    return lmAccState{a.accX + Uniform(-amount, amount), a.accY + Uniform(-amount, amount),
                      a.accZ + Uniform(-amount, amount)};
  }

  // A fixed generator, so every run sees the same recordings.
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  float Uniform(float low, float high) {
    const float unit = static_cast<float>(Next() >> 8) / 16777216.0f;
    return low + (high - low) * unit;
  }
  int Between(int low, int high) { return low + static_cast<int>(Next() >> 8) % (high - low + 1); }

  uint32_t state_;
};

}  // namespace MotionTest
