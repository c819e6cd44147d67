/*
 * Trains a motion classifier in memory and returns its serialized bytes. TrainClassifierFile opens
 * the library with malloc-backed callbacks only when no global state exists, then runs train, and
 * closes the library only if it opened it. train adds each class to a step-scoring builder and
 * teaches its examples through the gesture tool. It then builds and serializes the classifier, and
 * gives an empty vector at the first failure.
 */
#include "tests/support/classifier_training.h"

#include <cstdlib>

#include "motion/classifier_builder.h"
#include "motion/dozu_zori.h"
#include "motion/heap.h"
#include "motion/lm_state.h"
#include "motion/serial.h"
#include "tools/lib/gesture_training.h"

namespace Support {

namespace {

// A zero-byte request still gets a one-byte block, so malloc(0) never decides whether the answer
// is null.
void* allocate(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void release(void* block) { std::free(block); }

std::vector<uint8_t> train(const std::vector<TrainingClass>& classes, int32_t controller_type) {
  lm::classifierBuilder builder(lm::classifierBuilder::scoreBySteps);
  builder.setControllerType(controller_type);
  for (const TrainingClass& c : classes) {
    const int16_t class_id = builder.addClass(c.name.c_str());
    if (class_id == lmUndeterminedClass) return {};
    for (const MotionSamples& example : c.examples) {
      if (!GestureTool::TeachExample(builder, class_id, controller_type, example)) return {};
    }
  }
  lm::gaussianXMotionClassifier* classifier = builder.build();
  lm::serial file(0);
  const bool written = classifier != nullptr && file.serialize(classifier, "");
  ZiDivu::heapDelete(classifier);
  if (!written) return {};
  return std::vector<uint8_t>(file.getBuffer(), file.getBuffer() + file.getSerialSize());
}

}  // namespace

std::vector<uint8_t> TrainClassifierFile(const std::vector<TrainingClass>& classes, int32_t controller_type) {
  const bool opened_here = lm::globalState == nullptr;
  if (opened_here) lmOpenMemoryCallback(&allocate, &release);
  std::vector<uint8_t> bytes = train(classes, controller_type);
  if (opened_here) lmClose();
  return bytes;
}

}  // namespace Support
