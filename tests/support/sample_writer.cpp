/*
 * Builds sample files through the tool's writer, working out the frame count from the bytes unless
 * one is given. It also packs mono ADPCM frames from a header and a list of 4-bit codes.
 */
#include "tests/support/sample_writer.h"

#include "tests/support/byte_builder.h"
#include "tools/lib/sample_file_writer.h"

namespace Support {

std::vector<uint8_t> SampleFile(const Sys::Audio::Format& format,
                                const std::vector<uint8_t>& frames,
                                const SampleFileOptions& options) {
  // A negative count is derived from whole frames: 10 bytes at 4 bytes a frame give 2, and the
  // partial frame is not counted. With a zero frame size the option is kept as given.
  const int64_t count =
      options.frame_count >= 0 || format.bytes_per_frame == 0
          ? options.frame_count
          : static_cast<int64_t>(frames.size() / format.bytes_per_frame);
  // A count still negative here is written as 0.
  return SfxTool::WriteSampleFile(format, static_cast<uint32_t>(count < 0 ? 0 : count), frames,
                                  options.order);
}

std::string SampleFileText(const Sys::Audio::Format& format, const std::vector<uint8_t>& frames,
                           const SampleFileOptions& options) {
  const std::vector<uint8_t> bytes = SampleFile(format, frames, options);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> MonoAdpcmFrame(int16_t predictor, uint8_t index,
                                    const std::vector<uint8_t>& codes) {
  ByteBuilder b;
  b.S16(predictor).U8(index);
  // 28 codes pack into 14 bytes, making each frame 17 bytes. Codes past the 28th are ignored, and
  // a code above 15 in the high position loses its upper bits to the cast.
  for (size_t i = 0; i < 28; i += 2) {
    const uint8_t low = i < codes.size() ? codes[i] : 0;
    const uint8_t high = i + 1 < codes.size() ? codes[i + 1] : 0;
    b.U8(static_cast<uint8_t>((low & 0xF) | (high << 4)));
  }
  return b.Take();
}

}  // namespace Support
