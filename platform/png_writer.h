#pragma once
// Pictures as PNG files (8-bit RGB, written with libpng), for the frames the game's
// executable is asked to keep.

#include <cstdint>
#include <string>
#include <vector>

namespace Plat::Test {

// `rgb`: width x height pixels, 3 bytes each, row by row from the top. False when the file
// cannot be written.
bool WritePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint8_t>& rgb);

}  // namespace Plat::Test
