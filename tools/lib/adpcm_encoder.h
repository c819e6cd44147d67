#pragma once
// Encodes 16-bit PCM into the system's ADPCM frames. Each code is the one whose decoded
// sample lies nearest the input, found by running the decoder itself, so whatever the
// decoder does the stream stays faithful to it. Quality beyond that is not a goal.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SfxTool {

// The frames for `sample_times` sample times of `channels` (1 or 2) interleaved channels;
// the last frame is padded with silence. Empty for another channel count.
std::vector<uint8_t> EncodeAdpcm(const int16_t* interleaved, size_t sample_times, int channels);

// The number of frames EncodeAdpcm writes for `sample_times` sample times.
size_t AdpcmFrameCount(size_t sample_times);

}  // namespace SfxTool
