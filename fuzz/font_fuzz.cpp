// Font metrics files over counted engine memory: read, then the kerning of every character
// after one asked.

#include <cstddef>
#include <cstdint>

#include "fuzz/counted_file.h"
#include "gfx/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const Fuzz::CountedFile file(data, size);
  {
    Font::Font font(0);
    if (font.ReadMetrics(file.Bytes().data(), static_cast<uint32_t>(file.Bytes().size()))) {
      for (int c = 0; c < 256; ++c) font.GetKernOffset(static_cast<unsigned char>(c), 'B');
    }
  }
  return 0;
}
