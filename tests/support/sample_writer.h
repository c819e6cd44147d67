#pragma once
// Sample files ("KZA " header, format record, frames) in either byte order, and ADPCM
// frames built from their header and codes.

#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/sys_aud_format.h"

namespace Support {

struct SampleFileOptions {
  Bytes::Order order = Bytes::Order::Big;
  // The frame count written; -1 writes the count the frames make.
  int64_t frame_count = -1;
};

// The file for `frames` (whole frames of the format, stored unchanged).
std::vector<uint8_t> SampleFile(const Sys::Audio::Format& format,
                                const std::vector<uint8_t>& frames,
                                const SampleFileOptions& options = {});
// The same, as the text an archive writer takes.
std::string SampleFileText(const Sys::Audio::Format& format, const std::vector<uint8_t>& frames,
                           const SampleFileOptions& options = {});

// A mono ADPCM frame: predictor, step index, then codes paired low nibble first (missing
// codes are 0).
std::vector<uint8_t> MonoAdpcmFrame(int16_t predictor, uint8_t index,
                                    const std::vector<uint8_t>& codes);

}  // namespace Support
