#pragma once
// Stream files for tests: headerless frames of a format, from 16-bit samples.

#include <cstdint>
#include <string>
#include <vector>

#include "core/sys_aud_format.h"

namespace Support {

// `interleaved` holds one sample per channel for each sample time.
std::vector<uint8_t> StreamFile(const Sys::Audio::Format& format,
                                const std::vector<int16_t>& interleaved);
// "streams/<name>.stm.wii".
std::string StreamPath(const std::string& name);

}  // namespace Support
