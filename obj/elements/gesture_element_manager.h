#pragma once
// The gesture elements' manager. Its input handler copies the remote's samples of the frame
// (and the controllers' orientations) before the logic tasks run; its update then runs
// every gesture of every gesture element over them. It owns the game's four motion
// classifiers, loaded from the archives when it is made, and carries the tests' capture and
// slice-result requests to the pad at the handler's next run.

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/mim.h"
#include "obj/element_manager.h"
#include "obj/elements/gesture_element.h"
#include "platform/pad.h"

namespace lm {
class motionClassifier;
}  // namespace lm

namespace Obj {

class GestureElementManager : public ElementManager {
 public:
  using Handler = Mim::Handler<GestureElementManager>;

  static constexpr uint32_t kOrder = 89;
  static constexpr uint32_t kCount = 32;
  static constexpr unsigned int kHandlerPriority = 0xBFFFFFFD;
  // The input-handler server of the remote on channel 0.
  static constexpr int kDevice = 2;
  static constexpr int kMaxSamples = static_cast<int>(Plat::Pad::kMaxReadBufs);
  static constexpr int kClassifierCount = 4;

  // The one manager, set by Initialize and cleared when it goes.
  static inline GestureElementManager* g_GestureManager = nullptr;
  // The latest orientations of the remote and of the nunchuk.
  static inline Math::Matrix m_OrientationWC;
  static inline Math::Matrix m_OrientationNC;

  GestureElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count);
  // Uninitializes first when that has not happened, so no handler is left on its stack.
  ~GestureElementManager() override;

  // Runs every gesture of every active element over the frame's samples, oldest first.
  void Update() override;
  // Loads the classifiers, adds the input handler and becomes g_GestureManager.
  void Initialize() override;
  // Takes the handler out and deletes the classifiers.
  void Uninitialize() override;

  // The classifier of "flip.lmc", "knife.lmc", "spatula.lmc" or "pepperchop.lmc" by the
  // checksum of that name; null for any other or one that did not load.
  lm::motionClassifier* GetClassifier(checksum32 name) const;
  // The remote's orientation for input type 0, the nunchuk's for any other.
  static const Math::Matrix& GetControllerOrientation(int32_t input_type);
  // Requests for the pad's capture and gesture-result flags.
  static void EnableCapture(bool on);
  static void SetGestureResult(bool success);

  // This frame's samples, index 0 the newest.
  int GetSampleCount() const { return sample_count_; }
  const Plat::Pad::Status* GetSamples() const { return samples_; }
  Handler* GetHandler() const { return handler_; }

 private:
  static void s_handle_gamepad(Handler& handler);
  // The classifier of a file of the archives; null when the file is missing or holds none.
  static lm::motionClassifier* load_gesture_classifier(const char* path);

  void update_element(GestureElement& element);

  Plat::Pad::Status samples_[kMaxSamples];  // index 0 the newest
  int32_t capture_request_ = 0;             // +1 on, -1 off, 0 nothing pending
  int32_t result_request_ = 0;              // +1 success, -1 failure, 0 nothing pending
  lm::motionClassifier* classifiers_[kClassifierCount] = {};  // flip, knife, spatula, pepperchop
  int32_t sample_count_ = 0;
  Handler* handler_ = nullptr;  // owned
};

// Registers the type "gesture" with the element factory: its manager (order 89, a pool of
// 32 elements, no category) joins the object manager's update list. False, with nothing
// kept, when the type is registered already.
bool RegisterGestureElement();

}  // namespace Obj
