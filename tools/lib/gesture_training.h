#pragma once
// What the gesture trainer does with example motions: reads scripted ones (one sample a line
// as three numbers x y z in g, a blank line between motions, "#" starting a comment) and
// teaches them to a classifier builder.

#include <string>
#include <string_view>
#include <vector>

#include "motion/classifier_builder.h"
#include "motion/dozu_zori.h"

namespace GestureTool {

using Samples = std::vector<lmAccState>;

// Appends the text's motions. False, with the line's number in `bad_line`, when a line is
// not three finite numbers; false with `bad_line` 0 when the text holds no motion.
bool ParseMotionScript(std::string_view text, std::vector<Samples>& motions, int& bad_line);

// Records the samples through a tracker of the controller type, as the game's motions are,
// and adds the recording as an example of the class. False when it could not be learnt.
bool TeachExample(lm::classifierBuilder& builder, int16_t class_id, int32_t controller_type,
                  const Samples& samples);

}  // namespace GestureTool
