#pragma once
// Texel data for tests, written through the graphics stand-in's texel layouts: an image of
// colours (row by row) in any direct format, colour indexes in the palette formats, and
// palettes.

#include <cstdint>
#include <vector>

#include "platform/gx.h"

namespace Support {

// Intensity formats take the red channel as intensity. CMPR blocks take the lightest and
// the darkest colour of each 4 x 4 block as their ends (opaque, four-colour blocks).
std::vector<uint8_t> EncodeTexels(Plat::Gx::TexFormat format, uint32_t width, uint32_t height,
                                  const std::vector<Plat::Gx::Color>& pixels);
std::vector<uint8_t> EncodeIndexes(Plat::Gx::TexFormat format, uint32_t width, uint32_t height,
                                   const std::vector<uint16_t>& indexes);
std::vector<uint8_t> EncodePalette(Plat::Gx::TlutFormat format,
                                   const std::vector<Plat::Gx::Color>& entries);

}  // namespace Support
