#pragma once
// Reads 16-bit PCM WAV files (RIFF "WAVE" with a "fmt " and a "data" chunk, mono or
// stereo). The file comes from outside: every size is checked against the bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SfxTool {

struct PcmSound {
  int channels = 0;
  uint32_t rate = 0;
  std::vector<int16_t> samples;  // interleaved, one per channel per sample time

  size_t SampleTimes() const { return channels > 0 ? samples.size() / channels : 0; }
};

// False, leaving `out` alone, for anything but a well-formed 16-bit PCM file of one or
// two channels at a nonzero rate.
bool ReadWav(const std::vector<uint8_t>& bytes, PcmSound& out);

}  // namespace SfxTool
