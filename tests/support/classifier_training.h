#pragma once
// Classifier files trained by the tests: classes taught from example motions through the
// library's own classifier builder and tracker, as the gesture trainer does, and written in
// the library's file format.

#include <cstdint>
#include <string>
#include <vector>

#include "motion/lm_types.h"

namespace Support {

using MotionSamples = std::vector<lmAccState>;

struct TrainingClass {
  std::string name;
  std::vector<MotionSamples> examples;
};

// The classifier file of the classes, in class-id order, for the controller type (0 the
// remote, 1 the nunchuk). The library is opened for the training when it is closed, and
// closed again. Empty when a class cannot be learnt.
std::vector<uint8_t> TrainClassifierFile(const std::vector<TrainingClass>& classes, int32_t controller_type);

}  // namespace Support
