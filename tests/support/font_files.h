#pragma once
// Font files for tests: the metrics file, the page's image file and its texel file, as
// archive entries, written by the tools' font and image writers.

#include <cstdint>
#include <string>

#include "tests/support/gfx_disc.h"
#include "tools/lib/font_file_writer.h"

namespace Support {

// Metrics whose glyph c is `c % 5 + 4` pixels wide, with a texture rectangle of its own.
GfxTool::FontMetrics TestFontMetrics(uint32_t height);

// "images/fonts/NAME.fnt.wii", "images/fonts/NAME.img.wii" and the page's texel file (a
// 16 x 16 RGBA page of image checksum `page`).
ArchiveFiles FontFiles(const std::string& name, const GfxTool::FontMetrics& metrics, uint32_t page);

}  // namespace Support
