/*
 * Runs every gesture element's gestures over the remote samples of each frame and holds the four
 * motion classifiers that those gestures use. An input handler registered with the Mim manager
 * copies the pad's samples and both controller orientations into the manager, then passes on any
 * pending capture or gesture-result request. Update then feeds those samples to each active
 * element and empties the buffer, so each batch is seen by only one Update. The static requests
 * and accessors reach the instance through g_GestureManager, which Initialize sets and
 * Uninitialize clears.
 */
#include "obj/elements/gesture_element_manager.h"

#include <algorithm>

#include "core/wad_manager.h"
#include "core/wii_gamepad.h"
#include "motion/dozu_zori.h"
#include "obj/element_factory.h"

namespace Obj {

namespace {

// In the order of the manager's classifiers.
constexpr const char* kClassifierFiles[GestureElementManager::kClassifierCount] = {
    "gestures/flip.lmc", "gestures/knife.lmc", "gestures/spatula.lmc", "gestures/pepperchop.lmc"};
// Matched by index against classifiers_ and kClassifierFiles, so all three must stay in the same
// order.
constexpr checksum32 kClassifierNames[GestureElementManager::kClassifierCount] = {
    0x13AEDE27,  // "flip.lmc"
    0x963894AC,  // "knife.lmc"
    0x060F54E5,  // "spatula.lmc"
    0x07819C8B,  // "pepperchop.lmc"
};

}  // namespace

GestureElementManager::GestureElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count)
    : ElementManager(order, size, count) {
  // The pool has to exist before Initialize registers the handler that fills the buffer the pool's
  // elements read.
  CreateElementPool(name, size, "GestureElement");
  Initialize();
}

GestureElementManager::~GestureElementManager() { Uninitialize(); }

void GestureElementManager::Initialize() {
  // Clears the sample buffer and any pending requests, so nothing stale is replayed after a
  // re-initialization.
  std::fill(std::begin(samples_), std::end(samples_), Plat::Pad::Status());
  capture_request_ = 0;
  result_request_ = 0;
  sample_count_ = 0;
  for (int index = 0; index < kClassifierCount; ++index) {
    // A classifier whose file fails to load stays null, and GetClassifier then returns null for
    // its name.
    classifiers_[index] = load_gesture_classifier(kClassifierFiles[index]);
  }
  handler_ = new Handler(kHandlerPriority, kDevice, &s_handle_gamepad, *this);
  // With no Mim manager, the handler is still created but never runs, so the samples and
  // orientations stay empty.
  if (handler_ != nullptr && Mim::g_Manager != nullptr) Mim::g_Manager->AddHandler(*handler_);
  g_GestureManager = this;
}

void GestureElementManager::Uninitialize() {
  delete handler_;
  handler_ = nullptr;
  for (lm::motionClassifier*& classifier : classifiers_) {
    // Classifiers that never loaded are skipped.
    if (classifier != nullptr) lmDeleteClassifier(classifier);
    classifier = nullptr;
  }
  // The global is cleared only if it still points here, so a newer manager keeps its registration.
  if (g_GestureManager == this) g_GestureManager = nullptr;
}

lm::motionClassifier* GestureElementManager::load_gesture_classifier(const char* path) {
  if (Wad::g_Manager == nullptr) return nullptr;
  Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
  // A missing WAD manager, a missing file or empty data all give null instead of a classifier.
  if (!file || file->Data() == nullptr) return nullptr;
  return lmUnserializeClassifier(file->Data(), file->Size());
}

lm::motionClassifier* GestureElementManager::GetClassifier(checksum32 name) const {
  for (int index = 0; index < kClassifierCount; ++index) {
    // A linear search over four entries; an unknown checksum falls through and returns null.
    if (kClassifierNames[index] == name) return classifiers_[index];
  }
  return nullptr;
}

const Math::Matrix& GestureElementManager::GetControllerOrientation(int32_t input_type) {
  return input_type == Inp::kGestureInputRemote ? m_OrientationWC : m_OrientationNC;
}

void GestureElementManager::EnableCapture(bool on) {
  // Only records the request; the handler sends it on its next run. A later call before then
  // replaces it, and with no manager the request is dropped.
  if (g_GestureManager != nullptr) g_GestureManager->capture_request_ = on ? 1 : -1;
}

void GestureElementManager::SetGestureResult(bool success) {
  if (g_GestureManager != nullptr) g_GestureManager->result_request_ = success ? 1 : -1;
}

void GestureElementManager::s_handle_gamepad(Handler& handler) {
  GestureElementManager& manager = handler.GetData();
  auto* pad = dynamic_cast<Inp::WiiGamePad*>(handler.GetDevice());
  if (pad == nullptr) return;
  // Clamping keeps copy_n inside samples_: a negative count copies nothing, and a count above
  // kMaxSamples copies only kMaxSamples.
  manager.sample_count_ = std::clamp(pad->GetSampleCount(), 0, kMaxSamples);
  std::copy_n(pad->GetSamples(), manager.sample_count_, manager.samples_);
  m_OrientationWC = pad->GetRemoteOrientation();
  m_OrientationNC = pad->GetNunchukOrientation();
  // Each request is converted to a bool and reset to 0, so the pad receives it once.
  if (manager.capture_request_ != 0) {
    pad->EnableCapture(manager.capture_request_ > 0);
    manager.capture_request_ = 0;
  }
  if (manager.result_request_ != 0) {
    pad->SetGestureResult(manager.result_request_ > 0);
    manager.result_request_ = 0;
  }
}

void GestureElementManager::Update() {
  ForEachActive<GestureElement>([this](GestureElement& element) { update_element(element); });
  // Emptying the count means a frame with no new handler run feeds the gestures nothing.
  sample_count_ = 0;
}

// Gestures from the last to the first; each sees the samples from the oldest to the newest
// until it is inactive.
void GestureElementManager::update_element(GestureElement& element) {
  // The post-decrement test visits count-1 down to 0 and does nothing when the count is 0, with no
  // unsigned wraparound.
  for (uint32_t index = element.GetGestureCount(); index-- > 0;) {
    GestureData& gesture = *element.GetGesture(index);
    // A masked gesture keeps its request until it is unmasked.
    if (!gesture.IsActive() && gesture.reset_to_active && !element.IsMasked(index)) {
      gesture.reset_to_active = false;
      gesture.reset_to_inactive = false;
      // The re-arm happens before the samples are fed, so a re-armed gesture can react to this
      // frame's motion.
      gesture.Arm();
    }
    // Feeding stops once the gesture is no longer active, so later samples cannot overwrite a
    // result it has just reached.
    for (int sample = sample_count_ - 1; sample >= 0 && gesture.IsActive(); --sample) {
      element.update_gesture_state(gesture, samples_[sample]);
    }
  }
}

bool RegisterGestureElement() {
  // Returns false when there is no element factory; otherwise returns the result of the
  // registration.
  return g_ElementFactory != nullptr &&
         g_ElementFactory->Register({"gesture", &GestureElement::s_Create, &CreateManager<GestureElementManager>,
                                     GestureElementManager::kOrder, sizeof(GestureElement),
                                     GestureElementManager::kCount, nullptr});
}

}  // namespace Obj
