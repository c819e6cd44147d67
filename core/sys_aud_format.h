#pragma once
// The description of a block of sound data, shared by samples, streams and the device. Its
// 12-byte stored form (big-endian) sits in sample and stream files.

#include <cstdint>

namespace Sys::Audio {

enum FormatType : uint8_t {
  kFormatUndefined = 0,
  kFormatPCM16 = 1,
  kFormatPCM8 = 2,
  kFormatKzaAdpcm = 3,
  kFormatKzaAdpcmEc = 4,
  kFormatVag = 5,
  kFormatXma = 6,
};

struct Format {
  static constexpr uint32_t kStoredSize = 12;

  uint8_t type = kFormatUndefined;
  uint8_t channels = 0;
  uint8_t bits_per_sample = 0;
  uint8_t alignment = 0;         // byte alignment of buffers holding this format
  uint16_t bytes_per_frame = 0;  // all channels together
  uint16_t samples_per_frame = 0;  // per channel
  uint32_t rate = 0;             // Hz

  // Stores the channels and rate, then the frame layout of `type`. An unknown type (or
  // undefined, or XMA) stores type 0 and leaves the layout as it was.
  void Set(int type, int channels, uint32_t rate);
  // Reverses the byte order of the multi-byte fields (a record read in the wrong order).
  void Swap();

  // The stored form; `p` must hold kStoredSize bytes.
  static Format Load(const uint8_t* p);
  void Store(uint8_t* p) const;
};

// "Undefined" for any value outside the known types.
const char* FormatName(int type);

}  // namespace Sys::Audio
