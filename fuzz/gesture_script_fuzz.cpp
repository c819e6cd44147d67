// The gesture trainer's scripted motions: parsed, taught as examples of two classes (the
// first half of the motions and the rest), built into a classifier and serialized, as
// gesturetrain does, with the motions bounded so an input runs quickly.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/motion_library.h"
#include "motion/classifier_builder.h"
#include "motion/heap.h"
#include "motion/serial.h"
#include "tools/lib/gesture_training.h"

namespace {

constexpr size_t kMostMotions = 8;
constexpr size_t kMostSamples = 1000;

void train(const std::vector<GestureTool::Samples>& motions) {
  lm::classifierBuilder builder(lm::classifierBuilder::scoreBySteps);
  const int16_t first = builder.addClass("first");
  const int16_t second = builder.addClass("second");
  for (size_t i = 0; i < motions.size() && i < kMostMotions; ++i) {
    GestureTool::Samples samples = motions[i];
    if (samples.size() > kMostSamples) samples.resize(kMostSamples);
    GestureTool::TeachExample(builder, i < motions.size() / 2 ? first : second, 0, samples);
  }
  lm::gaussianXMotionClassifier* classifier = builder.build();
  if (classifier != nullptr) {
    lm::serial file(0);
    file.serialize(classifier, "fuzz.lmc");
  }
  ZiDivu::heapDelete(classifier);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<GestureTool::Samples> motions;
  int bad_line = 0;
  if (!GestureTool::ParseMotionScript(std::string_view(reinterpret_cast<const char*>(data), size),
                                      motions, bad_line))
    return 0;
  const Fuzz::MotionLibrary library;
  train(motions);
  return 0;
}
