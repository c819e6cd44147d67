// The gesture tests: each looks at one remote sample and moves its gesture from armed to in
// progress when a motion starts, then to succeeded or failed (simple gestures) or to ended
// (classified gestures, which the classifier then decides). Thresholds and frame counts
// come from the gesture's description; the other numbers are the tests' own.

#include <cmath>

#include "core/mem.h"
#include "core/wii_gamepad.h"
#include "obj/elements/gesture_element.h"
#include "obj/elements/gesture_element_manager.h"

namespace Obj {

namespace {

bool armed(const GestureData& g) { return g.state == GestureData::kArmed; }
bool in_progress(const GestureData& g) { return g.state == GestureData::kInProgress; }

void start_counting(GestureData& g) {
  g.state = GestureData::kInProgress;
  g.counter = 0;
}

// A decision before min frames samples of the motion is a failure.
void decide(GestureData& g) { g.state = g.counter < g.min_frames ? GestureData::kFailed : GestureData::kSucceeded; }

// The shared in-progress rule of the twists and cranks: a timeout, a failure condition,
// then the decision; the counter counts every sample of the motion.
template <class Fails, class Decides>
void counted_motion(GestureData& g, Fails fails, Decides decides) {
  if (g.counter > g.max_frames || fails()) {
    g.state = GestureData::kFailed;
    return;
  }
  if (decides()) decide(g);
  ++g.counter;
}

void pump(GestureData& g, float c) {
  if (armed(g)) {
    if (c > g.start_threshold) g.state = GestureData::kInProgress;
  } else if (in_progress(g) && c < g.end_threshold) {
    g.state = GestureData::kSucceeded;
  }
}

// Twists about z: armed between the start threshold and the midpoint towards the end one.
template <class Decides>
void twist_on_z(GestureData& g, const Math::Vector& a, Decides decides) {
  if (armed(g)) {
    const float mid = g.start_threshold + 0.5f * (g.end_threshold - g.start_threshold);
    if (a.x < g.start_threshold && a.x > mid) start_counting(g);
  } else if (in_progress(g)) {
    counted_motion(g, [&] { return std::fabs(a.z) > 1.5f; }, decides);
  }
}

template <class Fails, class Decides>
void crank_on_z(GestureData& g, const Math::Vector& a, Fails fails, Decides decides) {
  if (armed(g)) {
    if (a.y < 0.5f && std::fabs(a.x) < 0.2f) start_counting(g);
  } else if (in_progress(g)) {
    counted_motion(g, fails, decides);
  }
}

// The remote raised with its tip up, then rolled to one side (`side` -1 left, +1 right);
// the acceleration is taken in units of 3.4 g.
void up_and_roll(GestureData& g, const Math::Vector& a, float side) {
  constexpr float kScale = 3.4f;
  const Math::Vector s(a.x / kScale, a.y / kScale, a.z / kScale, 0.0f);
  if (armed(g)) {
    if (std::fabs(s.x) < 0.3f && s.y < g.start_threshold && s.z > -0.09f) start_counting(g);
    return;
  }
  if (!in_progress(g)) return;
  if (g.counter > g.max_frames) {
    g.state = GestureData::kFailed;
    return;
  }
  if (s.Length() < g.min_acc_mag) g.state = GestureData::kFailed;  // the decision may still overrule it
  if (side * s.x > 0.3f && s.y < g.end_threshold && s.z > 0.6f) decide(g);
  ++g.counter;
}

// The end of a slice: the capture stops and the direction of the stored samples decides.
template <class Accepts>
void end_slice(GestureData& g, SliceMemory& memory, Accepts accepts) {
  GestureElementManager::EnableCapture(false);
  Math::Vector direction(0.0f, 0.0f, 0.0f, 0.0f);
  const bool success = Inp::WiiGamePad::AccCalculateMotionDirectionVector(g.GetSensor(), memory.samples,
                                                                          memory.count, direction) &&
                       accepts(direction);
  g.state = success ? GestureData::kSucceeded : GestureData::kFailed;
  GestureElementManager::SetGestureResult(success);
  memory.count = 0;
}

void start_slice(GestureData& g, SliceMemory& memory) {
  memory.count = 0;
  g.state = GestureData::kInProgress;
  GestureElementManager::EnableCapture(true);
}

}  // namespace

void GestureElement::s_test_pump_x(GestureData* g, const Plat::Pad::Status& sample) {
  pump(*g, g->GetAcceleration(sample).x);
}

void GestureElement::s_test_pump_y(GestureData* g, const Plat::Pad::Status& sample) {
  pump(*g, g->GetAcceleration(sample).y);
}

void GestureElement::s_test_pump_z(GestureData* g, const Plat::Pad::Status& sample) {
  pump(*g, g->GetAcceleration(sample).z);
}

void GestureElement::s_test_twist_cw_on_z(GestureData* g, const Plat::Pad::Status& sample) {
  const Math::Vector a = g->GetAcceleration(sample);
  twist_on_z(*g, a, [&] { return a.y > 0.0f && (a.x < g->end_threshold || a.x > 0.0f); });
}

void GestureElement::s_test_twist_ccw_on_z(GestureData* g, const Plat::Pad::Status& sample) {
  const Math::Vector a = g->GetAcceleration(sample);
  if (armed(*g)) {
    const float mid = g->start_threshold + 0.5f * (g->end_threshold - g->start_threshold);
    if (a.x > g->start_threshold && a.x < mid) start_counting(*g);
  } else if (in_progress(*g)) {
    counted_motion(
        *g, [&] { return std::fabs(a.z) > 1.5f; },
        [&] { return a.y > 0.0f && (a.x > g->end_threshold || a.x < 0.0f); });
  }
}

void GestureElement::s_test_twist_cw_on_x(GestureData* g, const Plat::Pad::Status& sample) {
  const Math::Vector a = g->GetAcceleration(sample);
  if (armed(*g)) {
    if (std::fabs(a.z) < g->start_threshold && a.y < -0.5f) start_counting(*g);
  } else if (in_progress(*g)) {
    counted_motion(
        *g, [&] { return std::fabs(a.x) > 1.5f; },
        [&] { return a.z < -g->start_threshold && a.y > g->end_threshold; });
  }
}

void GestureElement::s_test_crank_cw_on_z(GestureData* g, const Plat::Pad::Status& sample) {
  const Math::Vector a = g->GetAcceleration(sample);
  crank_on_z(
      *g, a, [&] { return a.z < -0.8f || a.x < -0.5f; },
      [&] { return a.y < 0.8f && a.x > 0.8f && a.z > 0.5f; });
}

void GestureElement::s_test_crank_ccw_on_z(GestureData* g, const Plat::Pad::Status& sample) {
  const Math::Vector a = g->GetAcceleration(sample);
  crank_on_z(
      *g, a, [&] { return a.z < -0.8f || a.x > 0.5f; },
      [&] { return a.y < 0.8f && a.x < -0.8f && a.z > 0.5f; });
}

void GestureElement::s_test_up_and_roll_left(GestureData* g, const Plat::Pad::Status& sample) {
  up_and_roll(*g, g->GetAcceleration(sample), -1.0f);
}

void GestureElement::s_test_up_and_roll_right(GestureData* g, const Plat::Pad::Status& sample) {
  up_and_roll(*g, g->GetAcceleration(sample), 1.0f);
}

// A short swing down: the samples are stored while y keeps falling, at most 7 of them.
void GestureElement::s_test_quick_slice(GestureData* g, const Plat::Pad::Status& sample) {
  constexpr int32_t kMostSamples = 7;
  constexpr int32_t kFewestSamples = 5;
  if (g->test_data == nullptr) return;
  SliceMemory& memory = *g->test_data;
  const Math::Vector a = g->GetAcceleration(sample);
  if (armed(*g) && memory.previous.y > -0.5f && a.y < memory.previous.y && a.z > -0.5f) start_slice(*g, memory);
  if (in_progress(*g)) {
    if (memory.previous.y > a.y && memory.count < kMostSamples) {
      memory.samples[memory.count++] = a;
    } else {
      const int32_t stored = memory.count;
      end_slice(*g, memory, [stored](const Math::Vector& d) { return stored >= kFewestSamples && d.y < -0.5f; });
    }
  }
  memory.previous = a;
}

// A swing along an arc: the samples are stored while z stays strong and keeps falling.
void GestureElement::s_test_slice_centripetal(GestureData* g, const Plat::Pad::Status& sample) {
  if (g->test_data == nullptr) return;
  SliceMemory& memory = *g->test_data;
  const Math::Vector a = g->GetAcceleration(sample);
  const float dz = a.z - memory.previous.z;
  const bool strong = std::fabs(a.z) >= g->start_threshold;
  if (armed(*g) && strong && a.z < 0.0f && dz < 0.0f && g->GetMagnitude(sample) > 1.0f + std::fabs(g->start_threshold)) {
    start_slice(*g, memory);
  }
  if (in_progress(*g)) {
    if (strong && dz < 0.0f && memory.count < memory.capacity) {
      memory.samples[memory.count++] = a;
    } else {
      end_slice(*g, memory, [](const Math::Vector& d) { return d.y > 0.0f; });
    }
  }
  memory.previous = a;
}

// Four samples with y above 0 (the remote held up), then y below 0 (the swing down), then
// three more samples of the swing with z above 0. It never fails: it waits.
void GestureElement::s_test_slice_down(GestureData* g, const Plat::Pad::Status& sample) {
  const Math::Vector a = g->GetAcceleration(sample);
  if (armed(*g)) {
    g->phase = 0;
    start_counting(*g);
  }
  if (!in_progress(*g)) return;
  ++g->counter;
  switch (g->phase) {
    case 0:
      if (a.y > 0.0f && g->counter > 3) {
        g->phase = 1;
        g->counter = 0;
      }
      if (a.y <= 0.0f) g->counter = 0;
      break;
    case 1:
      if (a.y < 0.0f) {
        g->phase = 2;
        g->counter = 0;
      }
      break;
    case 2:
      if (a.y > 0.0f) {
        g->phase = 0;
        g->counter = 0;
      } else if (a.z > 0.0f && g->counter > 2) {
        g->state = GestureData::kSucceeded;
      }
      break;
    default:
      break;
  }
}

// The motion lasts while the button is held. Only bits 0 to 31 exist.
void GestureElement::s_test_with_button(GestureData* g, const Plat::Pad::Status& sample) {
  const uint32_t bit = g->button_index >= 0 && g->button_index < 32 ? 1u << g->button_index : 0u;
  if (armed(*g)) {
    if ((sample.hold & bit) != 0) g->state = GestureData::kInProgress;
  } else if (in_progress(*g) && (sample.hold & bit) == 0) {
    g->state = GestureData::kEnded;
  }
}

// A motion starts with a strong acceleration apart from gravity along -y and ends after
// more than timeout frames quiet samples in a row.
void GestureElement::s_test_with_threshold(GestureData* g, const Plat::Pad::Status& sample) {
  const Math::Vector a = g->GetAcceleration(sample);
  const Math::Vector v(a.x, a.y + 0.5f, a.z, 0.0f);
  const float q = v.LengthSquared();
  if (armed(*g)) {
    if (q > 0.8f) {
      g->state = GestureData::kInProgress;
      GestureElementManager::EnableCapture(true);
      g->counter = 0;
    }
  } else if (in_progress(*g)) {
    if (q < 0.5f) {
      ++g->counter;
      if (g->counter > g->timeout_frames) {
        g->state = GestureData::kEnded;
        GestureElementManager::EnableCapture(false);
      }
    } else {
      g->counter = 0;
    }
  }
}

// The motion lasts while |y| is above the start threshold.
void GestureElement::s_test_with_threshold_y_acc(GestureData* g, const Plat::Pad::Status& sample) {
  const float y = std::fabs(g->GetAcceleration(sample).y);
  if (armed(*g) && y > g->start_threshold) g->state = GestureData::kInProgress;
  if (in_progress(*g) && y < g->start_threshold) g->state = GestureData::kEnded;
}

// The remote's x with the controller's gravity taken out: succeeds once it has risen above
// the start threshold and fallen below the end one. Gravity is a direction, so the
// orientation's translation row (the pointer) plays no part.
void GestureElement::s_test_with_x_acc(GestureData* g, const Plat::Pad::Status& sample) {
  const Math::Matrix& orientation = GestureElementManager::GetControllerOrientation(g->GetSensor());
  const Math::Vector gravity = Math::TransformDirection(Math::Vector(0.0f, -1.0f, 0.0f, 1.0f), orientation);
  const float x = sample.acc.x + gravity.x;
  if (armed(*g) && x > g->start_threshold) g->state = GestureData::kInProgress;
  if (in_progress(*g) && x < g->end_threshold) g->state = GestureData::kSucceeded;
}

GestureTest GestureElement::get_test_func(checksum32 name) {
  switch (name) {
    case 0x14147664: return &s_test_pump_x;             // "pump_on_x"
    case 0x631346F2: return &s_test_pump_y;             // "pump_on_y"
    case 0xFA1A1748: return &s_test_pump_z;             // "pump_on_z"
    case 0x777FC95C: return &s_test_twist_cw_on_z;      // "twist_cw_on_z"
    case 0x7ED34511: return &s_test_twist_ccw_on_z;     // "twist_ccw_on_z"
    case 0x9971A870: return &s_test_twist_cw_on_x;      // "twist_cw_on_x"
    case 0x3D427873: return &s_test_crank_cw_on_z;      // "crank_cw_on_z"
    case 0xD54845F9: return &s_test_crank_ccw_on_z;     // "crank_ccw_on_z"
    case 0x7E722B4A: return &s_test_up_and_roll_left;   // "up_and_roll_left"
    case 0xB3ACCEB1: return &s_test_up_and_roll_right;  // "up_and_roll_right"
    case kQuickSlice: return &s_test_quick_slice;
    case kSliceCentripetal: return &s_test_slice_centripetal;
    case 0x6B3FC27A: return &s_test_slice_down;
    case 0xCFAF7F74: return &s_test_with_button;  // "button_held"
    case 0x88516B46: return &s_test_with_threshold;
    case 0x7F4CAA4A: return &s_test_with_threshold_y_acc;
    case 0xE023BA36: return &s_test_with_x_acc;
    default: return nullptr;
  }
}

SliceMemory* GestureElement::startup_test_func(checksum32 name) {
  if (name != kQuickSlice && name != kSliceCentripetal) return nullptr;
  return Mem::New<SliceMemory>();
}

void GestureElement::shutdown_test_func(GestureData& gesture) {
  Mem::Delete(gesture.test_data);
  gesture.test_data = nullptr;
}

}  // namespace Obj
