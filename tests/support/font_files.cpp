/*
 * Makes a test font: metrics that place glyphs on a 16 by 16 grid, plus the three archive files
 * (metrics, image header, texels) for one all-white 16 by 16 page.
 */
#include "tests/support/font_files.h"

#include <vector>

#include "tools/lib/image_writer.h"

namespace Support {

GfxTool::FontMetrics TestFontMetrics(uint32_t height) {
  GfxTool::FontMetrics metrics;
  metrics.height = height;
  for (int c = 0; c < 256; ++c) {
    const float column = static_cast<float>(c % 16) / 16.0f;
    const float row = static_cast<float>(c / 16) / 16.0f;
    // Glyph c takes cell (c % 16, c / 16), with each cell 1/16 wide. The last field is c % 5 + 4,
    // so glyph 17 spans u and v from 1/16 to 2/16 and gets 6.
    metrics.glyphs[c] = {column, column + 1.0f / 16.0f, row, row + 1.0f / 16.0f, c % 5 + 4};
  }
  return metrics;
}

ArchiveFiles FontFiles(const std::string& name, const GfxTool::FontMetrics& metrics, uint32_t page) {
  GfxTool::ColorLevel level{16, 16, std::vector<Plat::Gx::Color>(256, Plat::Gx::Color{255, 255, 255, 255})};
  const GfxTool::ImageFiles image = GfxTool::TrueColorImage(page, level, 1, false);
  return {{"images/fonts/" + name + ".fnt.wii", GfxTool::WriteFontMetrics(metrics)},
          {"images/fonts/" + name + ".img.wii", GfxTool::WriteImageHeader(image.header)},
          {GfxTool::TexelFileName(page), image.texels}};
}

}  // namespace Support
