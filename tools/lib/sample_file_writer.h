#pragma once
// Writes sample files: magic "KZA ", frame count, the format record, 32 reserved bytes,
// then the frames, the header in either byte order (the console's is big-endian; the
// frames are stored as given).

#include <cstdint>
#include <vector>

#include "core/bytes.h"
#include "core/sys_aud_format.h"

namespace SfxTool {

std::vector<uint8_t> WriteSampleFile(const Sys::Audio::Format& format, uint32_t frame_count,
                                     const std::vector<uint8_t>& frames,
                                     Bytes::Order order = Bytes::Order::Big);

}  // namespace SfxTool
