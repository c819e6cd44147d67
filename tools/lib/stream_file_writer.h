#pragma once
// Writes stream files ("streams/<name>.stm.wii"): the frames of the stream's format one
// after another, with no header. 16-bit PCM is stored big-endian, as the console reads it;
// ADPCM is encoded by the sample tools' encoder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sys_aud_format.h"

namespace StreamTool {

// The file for `sample_times` sample times of interleaved 16-bit samples, one per channel of
// the format (16-bit PCM or ADPCM; the last ADPCM frame is padded with silence). Empty for
// another type or a channel count the type cannot hold.
std::vector<uint8_t> WriteStreamFile(const Sys::Audio::Format& format, const int16_t* interleaved,
                                     size_t sample_times);

// Where the game looks for the stream called `name`.
std::string StreamFilePath(const std::string& name);

}  // namespace StreamTool
