// Classifier files as the game loads them ("gestures/*.lmc"): unserialized, asked for its
// class names and to classify one still and one moving motion, then deleted.

#include <cstddef>
#include <cstdint>

#include "fuzz/motion_library.h"
#include "motion/dozu_zori.h"

namespace {

constexpr int kSamples = 60;
constexpr int16_t kClassesAsked = 8;

void classify(lm::motionClassifier* classifier, float swing) {
  lm::acc* tracker = lmNewAcc(0);
  lmBeginClassify(tracker, classifier);
  for (int i = 0; i < kSamples; ++i) {
    const lmAccState sample{swing * static_cast<float>(i % 10), 0.0f, 1.0f};
    lmUpdate(tracker, &sample);
  }
  lmEndClassify(tracker);
  lmDeleteAcc(tracker);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  const Fuzz::MotionLibrary library;
  lm::motionClassifier* classifier =
      lmUnserializeClassifier(data, static_cast<int32_t>(size));
  if (classifier == nullptr) return 0;
  for (int16_t id = -1; id < kClassesAsked; ++id) lmGetMotionClassName(classifier, id);
  classify(classifier, 0.0f);
  classify(classifier, 0.3f);
  lmDeleteClassifier(classifier);
  return 0;
}
