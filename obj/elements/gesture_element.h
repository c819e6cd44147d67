#pragma once
// The gesture element: the list of remote motions an object waits for. Each gesture is a
// small state machine driven by its test, called once per remote sample (the tests are in
// gesture_tests.cpp). A simple gesture is decided by its test alone from thresholds on the
// acceleration; a classified gesture's test only marks where a motion starts and ends, and
// in between every sample goes to a motion classifier, whose answer at the end decides.
// On success the owner hears "gesture_recognized" with the checksum of the gesture's name
// and the gesture waits for ResetToActive; on failure it hears "gesture_failed" and the
// gesture watches again at once.
//
// The element's manager (gesture_element_manager.h) owns the classifiers and feeds the
// frame's samples to every gesture.

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/wii_gamepad.h"
#include "obj/element.h"
#include "platform/pad.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_string.h"

namespace lm {
class acc;
class motionClassifier;
}  // namespace lm

namespace Obj {

struct GestureData;

// A gesture's test: looks at one sample and moves the gesture's state.
using GestureTest = void (*)(GestureData* gesture, const Plat::Pad::Status& sample);

// A text kept whole in a buffer of the string heap: a new text that does not fit gets a
// buffer of exactly its length plus one. Starts empty with room for 15 characters.
class GestureText {
 public:
  static constexpr uint32_t kInitialCapacity = 16;

  GestureText();
  ~GestureText();
  GestureText(const GestureText&) = delete;
  GestureText& operator=(const GestureText&) = delete;

  // A null text empties it. When the string heap has no room for a longer text, the
  // buffer is emptied rather than cut.
  void Set(const char* text);
  const char* Get() const { return text_; }
  uint32_t GetCapacity() const { return capacity_; }

 private:
  char* text_;
  uint32_t capacity_;
};

// The working memory of the two slice tests that look at a run of samples.
struct SliceMemory {
  static constexpr int32_t kCapacity = 400;

  int32_t capacity = kCapacity;
  int32_t count = 0;  // set to 0 when a motion starts
  Math::Vector previous{0.0f, -1.0f, 0.0f, 1.0f};
  Math::Vector samples[kCapacity];
};

struct GestureData {
  enum State : int32_t {
    kInactive = 0,    // waits for ResetToActive
    kArmed = 1,       // the test watches for the start of a motion
    kInProgress = 2,  // a motion has started; a classified one is being classified
    kEnded = 3,       // a classified motion ended; resolved in the same step
    kSucceeded = 4,
    kFailed = 5,
  };
  // The input type of a gesture whose description names no controller: the remote's
  // accelerometer serves it.
  static constexpr int32_t kNoInputType = -1;

  GestureData() = default;
  GestureData(const GestureData&) = delete;
  GestureData& operator=(const GestureData&) = delete;

  // The input type whose accelerometer the gesture reads: the nunchuk only when named.
  Inp::GestureInputType GetSensor() const {
    return input_type == Inp::kGestureInputNunchuk ? Inp::kGestureInputNunchuk : Inp::kGestureInputRemote;
  }
  // The sample's acceleration (w 0) and its magnitude, from the gesture's sensor.
  Math::Vector GetAcceleration(const Plat::Pad::Status& sample) const;
  float GetMagnitude(const Plat::Pad::Status& sample) const;
  bool IsActive() const { return state != kInactive; }
  bool HasResetRequest() const { return reset_to_active || reset_to_inactive; }
  // Watching for a motion again: the peak starts afresh.
  void Arm() {
    state = kArmed;
    peak = 0.0f;
  }

  const char* display_text = nullptr;  // localized, not owned
  GestureText name;
  int32_t input_type = kNoInputType;  // an Inp::GestureInputType when named
  int32_t button_index = 0;           // -1 for an unknown button name
  bool classified = false;
  Qel::HBHandle<Qel::IdentInterface> sprite;
  GestureText icon;
  GestureTest test_function = nullptr;
  checksum32 test_name = 0;
  SliceMemory* test_data = nullptr;  // owned
  int32_t phase = 0;
  float start_threshold = 0.0f;
  float end_threshold = 0.0f;
  int32_t min_frames = 0;
  int32_t max_frames = 0x7FFFFFFF;
  int32_t timeout_frames = 6;
  float min_acc_mag = 0.0f;
  int32_t state = kInactive;
  uint32_t successes = 0;
  uint32_t failures = 0;
  uint32_t updates = 0;  // samples fed to the current tracker
  lm::acc* tracker = nullptr;
  bool reset_to_active = false;
  bool reset_to_inactive = false;
  int32_t counter = 0;
  // The largest acceleration magnitude its test was given since the gesture was armed.
  float peak = 0.0f;
};

// The checksums of the names of the held-button bits, bit 0 first.
inline constexpr int kWiiButtonCount = 16;
extern const checksum32 g_WiiButtonNames[kWiiButtonCount];
// The first bit whose name has the checksum, or -1.
int get_button_index(checksum32 name);

class GestureElement : public Element {
 public:
  static constexpr checksum32 kType = 0x5C7F45CF;  // "gesture"
  static constexpr checksum32 kRecognized = 0x352B4445;  // "gesture_recognized"
  static constexpr checksum32 kInProgressMessage = 0x569B6430;  // "gesture_in_progress"
  static constexpr checksum32 kFailedMessage = 0x654D2833;  // "gesture_failed"
  // Gestures from this index on cannot be masked.
  static constexpr uint32_t kMaskBits = 32;

  static Element* s_Create() { return new GestureElement; }

  GestureElement() = default;
  ~GestureElement() override;

  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }
  // "ResetToActive" and "ResetToInactive"; anything else goes to the base. Always true.
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  // "classifier" and "gestures"; always true.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;

  // Requests, taken up by the manager at the next update (active) or sample (both).
  void ResetToActive();
  void ResetToInactive();
  void ClearMask() { mask_ = 0; }
  // Masks every gesture whose name differs from `name` (case-sensitive); bits already set
  // stay set.
  void MaskAllExcept(const char* name);
  bool IsMasked(uint32_t index) const { return index < kMaskBits && (mask_ & (1u << index)) != 0; }
  uint32_t GetMask() const { return mask_; }

  lm::motionClassifier* GetClassifier() const { return classifier_; }
  uint32_t GetGestureCount() const { return gesture_count_; }
  GestureData* GetGesture(uint32_t index) const { return index < gesture_count_ ? &gestures_[index] : nullptr; }

  // One sample through one gesture: its test, the classification steps of a classified
  // gesture, success or failure, and the reset requests.
  void update_gesture_state(GestureData& gesture, const Plat::Pad::Status& sample);

  // The test of a "test_func" checksum, or null.
  static GestureTest get_test_func(checksum32 name);
  // The working memory a test needs, or null for the tests that need none.
  static SliceMemory* startup_test_func(checksum32 name);
  static void shutdown_test_func(GestureData& gesture);

  // The tests.
  static void s_test_pump_x(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_pump_y(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_pump_z(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_twist_cw_on_z(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_twist_ccw_on_z(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_twist_cw_on_x(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_crank_cw_on_z(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_crank_ccw_on_z(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_up_and_roll_left(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_up_and_roll_right(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_quick_slice(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_slice_centripetal(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_slice_down(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_with_button(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_with_threshold(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_with_threshold_y_acc(GestureData* gesture, const Plat::Pad::Status& sample);
  static void s_test_with_x_acc(GestureData* gesture, const Plat::Pad::Status& sample);

 private:
  static constexpr checksum32 kQuickSlice = 0x9AF530DE;  // "quick_slice"
  static constexpr checksum32 kSliceCentripetal = 0xC253FC7B;

  void initialize_gesture(GestureData& gesture, const Qel::HBHandle<Qel::StructInterface>& description);
  void update_gesture_state_in_progress(GestureData& gesture, const Plat::Pad::Status& sample);
  void update_gesture_state_done(GestureData& gesture);
  void handle_success(GestureData& gesture);
  void handle_failure(GestureData& gesture);
  void reset_gesture(GestureData& gesture);
  // Ends a running classification without a result and lets go of its tracker.
  void close_tracker(GestureData& gesture);
  void notify_owner(GameMessage& message);

  lm::motionClassifier* classifier_ = nullptr;  // the manager's
  GestureData* gestures_ = nullptr;             // owned
  uint32_t gesture_count_ = 0;
  uint32_t mask_ = 0;
};

}  // namespace Obj
