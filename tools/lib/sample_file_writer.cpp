/*
 * Builds a sample file in one zero-filled buffer. The magic and frame count come first, then the
 * format record at kSampleFormatOffset, and the frames are copied unchanged after
 * kSampleHeaderSize.
 */
#include "tools/lib/sample_file_writer.h"

#include <algorithm>

#include "core/sys_aud_sample.h"

namespace SfxTool {

std::vector<uint8_t> WriteSampleFile(const Sys::Audio::Format& format, uint32_t frame_count,
                                     const std::vector<uint8_t>& frames, Bytes::Order order) {
  // Sized once for header and frames: no growth, and so no reallocating copy.
  std::vector<uint8_t> out(Sys::Audio::kSampleHeaderSize + frames.size(), 0);
  uint8_t* p = out.data();
  Bytes::Store32(p, Sys::Audio::kSampleMagic, order);
  // The frame count is written as given; it is not checked against the size of the frames.
  Bytes::Store32(p + 4, frame_count, order);
  uint8_t* record = p + Sys::Audio::kSampleFormatOffset;
  // The record holds one byte each for type, channels, bits per sample and alignment, then 16-bit
  // sizes at +4 and +6 and a 32-bit rate at +8. Header bytes not written stay 0.
  record[0] = format.type;
  record[1] = format.channels;
  record[2] = format.bits_per_sample;
  record[3] = format.alignment;
  Bytes::Store16(record + 4, format.bytes_per_frame, order);
  Bytes::Store16(record + 6, format.samples_per_frame, order);
  Bytes::Store32(record + 8, format.rate, order);
  std::copy(frames.begin(), frames.end(), out.begin() + Sys::Audio::kSampleHeaderSize);
  return out;
}

}  // namespace SfxTool
