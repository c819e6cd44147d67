/*
 * Turns interleaved 16-bit samples into a headerless stream body, swapping PCM16 to big-endian
 * sample by sample or handing ADPCM to the encoder; it also builds the stream's path.
 */
#include "tools/lib/stream_file_writer.h"

#include "core/bytes.h"
#include "core/host.h"
#include "tools/lib/adpcm_encoder.h"

namespace StreamTool {

std::vector<uint8_t> WriteStreamFile(const Sys::Audio::Format& format, const int16_t* interleaved,
                                     size_t sample_times) {
  // Any channel count other than 1 or 2 gives an empty result before the type is looked at.
  if (format.channels != 1 && format.channels != 2) return {};
  switch (format.type) {
    case Sys::Audio::kFormatPCM16: {
      // This is one sample per channel per sample time. For example, 100 stereo sample times give
      // 200 samples and 400 bytes.
      const size_t count = sample_times * format.channels;
      std::vector<uint8_t> out(count * 2);
      for (size_t i = 0; i < count; ++i) {
        Bytes::StoreBE16(&out[i * 2], static_cast<uint16_t>(interleaved[i]));
      }
      return out;
    }
    case Sys::Audio::kFormatKzaAdpcm:
      return SfxTool::EncodeAdpcm(interleaved, sample_times, format.channels);
    default:
      return {};
  }
}

std::string StreamFilePath(const std::string& name) {
  // The platform extension is appended after ".stm".
  return "streams/" + name + ".stm" + Host::GetPlatformFileExtension();
}

}  // namespace StreamTool
