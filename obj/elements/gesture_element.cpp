/*
 * Builds an element's gestures from its description and runs each gesture's state machine once per
 * sample. update_gesture_state calls the gesture's test first. For a classified gesture it then
 * opens a tracker when the motion starts, feeds it every sample, and at the end compares the
 * checksum of the classifier's class name with that of the gesture's name. Success, failure and
 * the start of a classification are reported to the owner as game messages, and pending reset
 * requests then override the state. Gesture texts live in string-heap buffers owned by
 * GestureText, and the destructor releases each gesture's tracker and test memory.
 */
#include "obj/elements/gesture_element.h"

#include <cstring>

#include "core/mem.h"
#include "engine/strings.h"
#include "motion/dozu_zori.h"
#include "obj/description.h"
#include "obj/elements/gesture_element_manager.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "script/vm/qelvm_array.h"

namespace Obj {

namespace {

constexpr checksum32 kClassifierKey = 0xBB6D8D08;      // "classifier"
constexpr checksum32 kGesturesKey = 0xC28B80E2;        // "gestures"
constexpr checksum32 kDisplayNameKey = 0x2AB66CB8;     // "display_name"
constexpr checksum32 kSpriteKey = 0xCAE27061;          // "sprite"
constexpr checksum32 kIconKey = 0x9A6BD624;            // "icon"
constexpr checksum32 kNameKey = 0xA1DC81F9;            // "name"
constexpr checksum32 kControllerTypeKey = 0x4173E814;  // "controller_type"
constexpr checksum32 kTestFuncKey = 0xB8707E83;        // "test_func"
constexpr checksum32 kButtonNameKey = 0x83D189A3;      // "button_name"
constexpr checksum32 kStartThresholdKey = 0xDC4DAEAF;  // "start_threshold"
constexpr checksum32 kEndThresholdKey = 0x87556961;    // "end_threshold"
constexpr checksum32 kMinFramesKey = 0x97FC2CF8;       // "min_frames"
constexpr checksum32 kMaxFramesKey = 0x96F0B64C;       // "max_frames"
constexpr checksum32 kTimeoutFramesKey = 0xEB6CCA86;   // "timeout_frames"
constexpr checksum32 kMinAccMagKey = 0x3B0FDF68;       // "min_acc_mag"
constexpr checksum32 kNunchuk = 0x2388B571;            // "nunchuk"
constexpr checksum32 kResetToActive = 0xC8ABFC72;      // "ResetToActive"
constexpr checksum32 kResetToInactive = 0xE535E65C;    // "ResetToInactive"

// The tests whose gestures are classified: the button held through the motion, the
// threshold test and the vertical threshold test, which both end their motions for a
// classifier to decide.
constexpr checksum32 kButtonHeld = 0xCFAF7F74;  // "button_held"
constexpr checksum32 kWithThreshold = 0x88516B46;
constexpr checksum32 kWithThresholdYAcc = 0x7F4CAA4A;

// For these tests the test only marks where the motion starts and ends; the classifier's answer
// decides the result.
bool is_classified_test(checksum32 test) {
  return test == kButtonHeld || test == kWithThreshold || test == kWithThresholdYAcc;
}

// Stands in for a buffer the string heap could not give: always the empty text.
char s_no_text[1] = {'\0'};

// Allocates from the string heap for as long as the scoped allocator lives; callers treat a null
// result as no room.
char* allocate_text(uint32_t capacity) {
  Mem::ScopedAllocator string_heap(Mem::heap_string);
  return Mem::NewArray<char>(capacity);
}

void free_text(char* text) {
  // The shared empty buffer is static and must never reach DeleteArray.
  if (text != s_no_text) Mem::DeleteArray(text);
}

// The text of a string key; false when the key is absent or holds no string.
bool get_text(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 key, const char*& out) {
  Qel::HBHandle<Qel::StringInterface> text;
  if (!Description::Get(description, key, text)) return false;
  // A key holding a null string still counts as present and yields null, which GestureText::Set
  // turns into empty text.
  out = text ? text->Text() : nullptr;
  return true;
}

}  // namespace

// The index of each entry is its bit in the held-button mask. Three entries share one checksum, so
// looking that checksum up always yields the first of them, index 5.
const checksum32 g_WiiButtonNames[kWiiButtonCount] = {
    0x85981897,  // "left"
    0x4B358AEB,  // "right"
    0xE3006FC4,  // "down"
    0xBC6B118F,  // "up"
    0x6086AA70,  // "start"
    0x07B4479D,  // "-----"
    0x07B4479D,  // "-----"
    0x07B4479D,  // "-----"
    0x321C9756,  // "square"
    0x20689278,  // "triangle"
    0xA9E93A8D,  // "cancel"
    0x4CDF12CB,  // "accept"
    0xB40D153F,  // "select"
    0xBFB9982B,  // "L2"
    0x26B0C991,  // "L1"
    0x36B2EE74,  // "system"
};

int get_button_index(checksum32 name) {
  for (int bit = 0; bit < kWiiButtonCount; ++bit) {
    if (g_WiiButtonNames[bit] == name) return bit;
  }
  return -1;
}

// ---- GestureText ---------------------------------------------------------------------------

GestureText::GestureText() : text_(s_no_text), capacity_(0) {
  // When the allocation fails, text_ stays on the shared empty buffer with capacity 0, so each
  // later non-empty Set tries to allocate again.
  if (char* buffer = allocate_text(kInitialCapacity)) {
    text_ = buffer;
    capacity_ = kInitialCapacity;
    text_[0] = '\0';
  }
}

GestureText::~GestureText() { free_text(text_); }

void GestureText::Set(const char* text) {
  if (text == nullptr) {
    text_[0] = '\0';
    return;
  }
  const size_t length = std::strlen(text);
  // The terminator needs a byte of its own: 16 characters with capacity 16 get a new 17-byte
  // buffer.
  if (length >= capacity_) {
    // The bound keeps length + 1 within uint32_t before the cast.
    char* buffer = length < UINT32_MAX ? allocate_text(static_cast<uint32_t>(length + 1)) : nullptr;
    if (buffer == nullptr) {
      text_[0] = '\0';
      return;
    }
    // The old buffer is freed only after the new one exists, so a failed allocation still leaves a
    // usable, emptied buffer.
    free_text(text_);
    text_ = buffer;
    capacity_ = static_cast<uint32_t>(length + 1);
  }
  std::memmove(text_, text, length + 1);  // the text may be our own
}

// ---- GestureData ---------------------------------------------------------------------------

Math::Vector GestureData::GetAcceleration(const Plat::Pad::Status& sample) const {
  // Only a gesture whose input type is the nunchuk reads it; every other type, including
  // kNoInputType, reads the remote.
  const Plat::Pad::Vec3& a = GetSensor() == Inp::kGestureInputNunchuk ? sample.nunchuk.acc : sample.acc;
  return Math::Vector(a.x, a.y, a.z, 0.0f);
}

float GestureData::GetMagnitude(const Plat::Pad::Status& sample) const {
  return GetSensor() == Inp::kGestureInputNunchuk ? sample.nunchuk.acc_value : sample.acc_value;
}

// ---- GestureElement ------------------------------------------------------------------------

GestureElement::~GestureElement() {
  // Deleting the array runs only GestureData's default destructors, which leave test_data and
  // tracker alone, so each one is released here first.
  for (uint32_t index = 0; index < gesture_count_; ++index) {
    shutdown_test_func(gestures_[index]);
    close_tracker(gestures_[index]);
  }
  Mem::DeleteArray(gestures_);
}

bool GestureElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                        Qel::Variant& result) {
  if (name == kResetToInactive) {
    ResetToInactive();
  } else if (name == kResetToActive) {
    ResetToActive();
  } else {
    // The base's answer is ignored, so any name reports true.
    Element::CallMemberFunction(name, params, result);
  }
  return true;
}

bool GestureElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  const char* classifier = nullptr;
  // The classifier is found by the checksum of its name. Without the manager, classifier_ stays
  // null, and classified gestures then fail at the end of each motion.
  if (get_text(description, kClassifierKey, classifier) && GestureElementManager::g_GestureManager != nullptr) {
    classifier_ = GestureElementManager::g_GestureManager->GetClassifier(Crc::GenerateCRCFromString(classifier));
  }
  Qel::HBHandle<Qel::ArrayInterface> gestures;
  // A missing, null or empty list leaves the element with no gestures, and Initialize still
  // succeeds.
  if (!Description::Get(description, kGesturesKey, gestures) || !gestures || gestures->Entries() <= 0) return true;
  const auto count = static_cast<uint32_t>(gestures->Entries());
  gestures_ = Mem::NewArray<GestureData>(count);
  if (gestures_ == nullptr) return true;
  // The count is set before the loop, so the destructor covers every entry. That includes entries
  // that are not structs: they keep their defaults, with no test function.
  gesture_count_ = count;
  for (uint32_t index = 0; index < count; ++index) {
    Qel::Variant entry;
    Qel::HBHandle<Qel::StructInterface> gesture;
    if (gestures->GetValueByIndex(static_cast<int>(index), entry) && entry.Get(gesture) && gesture) {
      initialize_gesture(gestures_[index], gesture);
    }
  }
  return true;
}

void GestureElement::initialize_gesture(GestureData& gesture, const Qel::HBHandle<Qel::StructInterface>& description) {
  checksum32 ident = 0;
  if (Description::GetIdentCRC(description, kDisplayNameKey, ident) && Strings::g_Manager != nullptr) {
    gesture.display_text = Strings::g_Manager->GetString(ident);
  }
  Qel::HBHandle<Qel::IdentInterface> sprite;
  if (Description::Get(description, kSpriteKey, sprite)) gesture.sprite = sprite;
  const char* text = nullptr;
  if (get_text(description, kIconKey, text)) gesture.icon.Set(text);
  if (get_text(description, kNameKey, text)) gesture.name.Set(text);
  if (Description::GetIdentCRC(description, kControllerTypeKey, ident)) {
    // Any controller type other than the nunchuk selects the remote.
    gesture.input_type = ident == kNunchuk ? Inp::kGestureInputNunchuk : Inp::kGestureInputRemote;
  }
  if (Description::GetIdentCRC(description, kTestFuncKey, ident)) {
    gesture.test_name = ident;
    gesture.test_function = get_test_func(ident);
    gesture.classified = is_classified_test(ident);
    shutdown_test_func(gesture);
    gesture.test_data = startup_test_func(ident);
  }
  // An unknown button name stores -1.
  if (Description::GetIdentCRC(description, kButtonNameKey, ident)) gesture.button_index = get_button_index(ident);
  Description::Get(description, kStartThresholdKey, gesture.start_threshold);
  Description::Get(description, kEndThresholdKey, gesture.end_threshold);
  Description::Get(description, kMinFramesKey, gesture.min_frames);
  Description::Get(description, kMaxFramesKey, gesture.max_frames);
  Description::Get(description, kTimeoutFramesKey, gesture.timeout_frames);
  Description::Get(description, kMinAccMagKey, gesture.min_acc_mag);
}

void GestureElement::ResetToActive() {
  // These only raise flags; update_gesture_state sees them through HasResetRequest and acts on
  // them.
  for (uint32_t index = 0; index < gesture_count_; ++index) gestures_[index].reset_to_active = true;
}

void GestureElement::ResetToInactive() {
  for (uint32_t index = 0; index < gesture_count_; ++index) gestures_[index].reset_to_inactive = true;
}

void GestureElement::MaskAllExcept(const char* name) {
  // Only the first 32 gestures can be masked. A null name masks all of them.
  for (uint32_t index = 0; index < gesture_count_ && index < kMaskBits; ++index) {
    if (name == nullptr || std::strcmp(gestures_[index].name.Get(), name) != 0) mask_ |= 1u << index;
  }
}

void GestureElement::update_gesture_state(GestureData& gesture, const Plat::Pad::Status& sample) {
  // A gesture without a test ignores samples entirely, including its reset requests.
  if (gesture.test_function == nullptr) return;
  const float magnitude = gesture.GetMagnitude(sample);
  // The peak is raised before the test runs, so the test sees this sample's magnitude in it.
  if (magnitude > gesture.peak) gesture.peak = magnitude;
  gesture.test_function(&gesture, sample);
  if (gesture.classified) {
    // The two checks run in sequence, so a motion that ends on this sample is resolved within the
    // same call.
    if (gesture.state == GestureData::kInProgress) update_gesture_state_in_progress(gesture, sample);
    if (gesture.state == GestureData::kEnded) update_gesture_state_done(gesture);
  }
  // Simple tests set success or failure directly, and classified gestures reach these states
  // through the steps above; both are handled in the same call.
  if (gesture.state == GestureData::kSucceeded) {
    handle_success(gesture);
  } else if (gesture.state == GestureData::kFailed) {
    handle_failure(gesture);
  }
  // The reset comes last and overrides whatever state was just set, for example a success that was
  // reported in this same call.
  if (gesture.HasResetRequest()) reset_gesture(gesture);
}

void GestureElement::update_gesture_state_in_progress(GestureData& gesture, const Plat::Pad::Status& sample) {
  // Without a classifier no tracker is opened: the motion fails when it ends.
  if (gesture.tracker == nullptr && classifier_ != nullptr) {
    gesture.updates = 0;
    // The tracker is opened on the first in-progress sample: 1 for a nunchuk gesture and 0
    // otherwise.
    gesture.tracker = lmNewAcc(gesture.GetSensor() == Inp::kGestureInputNunchuk ? 1 : 0);
    if (gesture.tracker != nullptr) {
      for (uint32_t index = 0; index < gesture_count_ && index < kMaskBits; ++index) {
        // The gesture's own index is passed to the classifier as the move to mask.
        if (IsMasked(index)) lmMaskMove(classifier_, static_cast<int16_t>(index));
      }
      lmBeginClassify(gesture.tracker, classifier_);
      // The in-progress message goes out only once a tracker has been opened.
      NullGameMessage message(kInProgressMessage);
      notify_owner(message);
    }
  }
  // The sample that started the motion is the first one fed.
  if (gesture.tracker != nullptr) {
    const Math::Vector a = gesture.GetAcceleration(sample);
    const lmAccState acceleration{a.x, a.y, a.z};
    lmUpdate(gesture.tracker, &acceleration);
    ++gesture.updates;
  }
  if (gesture.updates > lmMaxUpdatesPerRecording || gesture.HasResetRequest()) gesture.state = GestureData::kEnded;
}

void GestureElement::update_gesture_state_done(GestureData& gesture) {
  if (gesture.tracker == nullptr) {
    // A motion that no classifier followed cannot be recognised.
    if (!gesture.HasResetRequest()) gesture.state = GestureData::kFailed;
    return;
  }
  // The classification is always ended so that the tracker can be freed; under a reset its answer
  // is discarded.
  const int16_t class_id = lmEndClassify(gesture.tracker);
  if (!gesture.HasResetRequest()) {
    if (class_id == lmUndeterminedClass) {
      gesture.state = GestureData::kFailed;
    } else {
      const checksum32 recognised = Crc::GenerateCRCFromString(lmGetMotionClassName(classifier_, class_id));
      const bool match = recognised == Crc::GenerateCRCFromString(gesture.name.Get());
      gesture.state = match ? GestureData::kSucceeded : GestureData::kFailed;
    }
  }
  // The masks are set for each motion, so they are cleared after every classification.
  lmClearMasks(classifier_);
  lmDeleteAcc(gesture.tracker);
  gesture.tracker = nullptr;
}

void GestureElement::handle_success(GestureData& gesture) {
  ++gesture.successes;
  ChecksumGameMessage message(kRecognized, Crc::GenerateCRCFromString(gesture.name.Get()));
  notify_owner(message);
  // A recognised gesture goes inactive and waits for ResetToActive.
  gesture.state = GestureData::kInactive;
}

void GestureElement::handle_failure(GestureData& gesture) {
  ++gesture.failures;
  NullGameMessage message(kFailedMessage);
  notify_owner(message);
  // A failed gesture is re-armed at once, with its peak cleared.
  gesture.Arm();
}

void GestureElement::reset_gesture(GestureData& gesture) {
  gesture.state = GestureData::kInactive;
  // Only classified gestures ever open a tracker.
  if (gesture.classified) close_tracker(gesture);
}

void GestureElement::close_tracker(GestureData& gesture) {
  if (gesture.tracker == nullptr) return;
  lmEndClassify(gesture.tracker);
  lmClearMasks(classifier_);
  lmDeleteAcc(gesture.tracker);
  gesture.tracker = nullptr;
}

void GestureElement::notify_owner(GameMessage& message) {
  // Without an owner the message is dropped.
  if (Object* owner = GetOwner()) owner->Notify(message, false);
}

}  // namespace Obj
