// WAV files as the sample tool reads them before encoding.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/lib/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SfxTool::PcmSound sound;
  SfxTool::ReadWav(std::vector<uint8_t>(data, data + size), sound);
  return 0;
}
