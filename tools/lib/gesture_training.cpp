/*
 * Reads motion scripts into sample lists and teaches each list to a classifier through the motion
 * library. ParseMotionScript strips '#' comments and groups consecutive three-number lines into
 * motions, which blank lines separate. TeachExample replays one motion through a fresh tracker and
 * hands the recording to the builder.
 */
#include "tools/lib/gesture_training.h"

#include <charconv>
#include <cmath>

namespace GestureTool {

namespace {

// Splits on spaces, tabs and carriage returns, so CRLF line ends leave no stray word.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  for (size_t at = 0; at < line.size();) {
    const size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// The whole word must be consumed, and from_chars rejects a leading '+' or whitespace. Infinities
// and NaN, which from_chars accepts, are refused by the isfinite check.
bool parse_coordinate(std::string_view text, float& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool parse_sample(const std::vector<std::string_view>& words, lmAccState& sample) {
  return words.size() == 3 && parse_coordinate(words[0], sample.accX) &&
         parse_coordinate(words[1], sample.accY) && parse_coordinate(words[2], sample.accZ);
}

}  // namespace

bool ParseMotionScript(std::string_view text, std::vector<Samples>& motions, int& bad_line) {
  bad_line = 0;
  // Success is judged by motions appended in this call, so a vector that already holds motions
  // does not make empty text succeed.
  const size_t motions_before = motions.size();
  Samples current;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a newline is still handled, and a trailing newline ends the loop without
    // an extra empty line.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    line = line.substr(0, line.find('#'));
    const std::vector<std::string_view> words = words_of(line);
    if (words.empty()) {
      if (!current.empty()) motions.push_back(std::move(current));
      current.clear();
      continue;
    }
    lmAccState sample{};
    // On failure, motions already completed earlier in this text stay appended to `motions`.
    if (!parse_sample(words, sample)) {
      bad_line = line_number;
      return false;
    }
    current.push_back(sample);
  }
  if (!current.empty()) motions.push_back(std::move(current));
  return motions.size() > motions_before;
}

bool TeachExample(lm::classifierBuilder& builder, int16_t class_id, int32_t controller_type,
                  const Samples& samples) {
  // Recording starts before any sample is fed, so every sample lands in the motion. The motion and
  // then the tracker are deleted after addExample.
  lm::acc* tracker = lmNewAcc(controller_type);
  lm::motion* recorded = lmBeginRecording(tracker);
  for (const lmAccState& sample : samples) lmUpdate(tracker, &sample);
  lmEndRecording(tracker);
  const bool added = recorded != nullptr && builder.addExample(class_id, *recorded);
  lmDeleteMotion(recorded);
  lmDeleteAcc(tracker);
  return added;
}

}  // namespace GestureTool
