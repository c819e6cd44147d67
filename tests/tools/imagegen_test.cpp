// The disc's image builder, run as the disc build runs it, and its images loaded by name
// into an asset zone.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/x_image.h"
#include "tests/support/asset_host.h"
#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"
#include "tools/lib/texel_encoder.h"

namespace {

namespace fs = std::filesystem;

class Imagegen : public Support::AssetHostTest {
 protected:
  // Runs the tool on the source, writing "images/NAME.img.wii" on the disc; its exit status.
  int Build(const std::string& name, const std::string& source) {
    const fs::path tool = Support::BuiltTool("imagegen");
    // Only an EXPECT, because the helper returns a status; the run is still attempted.
    EXPECT_TRUE(fs::exists(tool)) << "build the imagegen tool first: " << tool;
    // Sources go in a folder of their own, and the output goes under the disc's images folder,
    // where the image is then loaded by name.
    sources_.Write(name + ".image", std::vector<uint8_t>(source.begin(), source.end()));
    const fs::path input = fs::path(sources_.Path()) / (name + ".image");
    const fs::path output = fs::path(disc_.Path()) / "images" / (name + ".img.wii");
    return Support::RunTool(tool, Support::ShellWord(input.string()) + " " + Support::ShellWord(output.string()));
  }

  Support::DiscFolder sources_;
};

TEST_F(Imagegen, BuildsAPlainImageThatLoadsByItsName) {
  // An 8 by 4 image filled with one RGBA colour.
  ASSERT_EQ(Build("badge", "; a badge\nsize 8 4\nfill 200 40 30 255\n"), 0);
  auto* image = static_cast<Gfx::WiiImage*>(Current().LoadImage2D("badge"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 8u);
  EXPECT_EQ(image->GetHeight(), 4u);
  // Thirty-two texels of the fill colour (8 by 4), encoded as RGBA8 by the tools' encoder, make
  // the expected texels.
  const GfxTool::ColorLevel level{8, 4, std::vector<Plat::Gx::Color>(32, Plat::Gx::Color{200, 40, 30, 255})};
  const std::vector<uint8_t> texels = GfxTool::EncodeColors(Plat::Gx::TexFormat::Rgba8, level);
  ASSERT_NE(image->GetTexels(), nullptr);
  // Only the expected number of bytes is compared.
  EXPECT_EQ(0, std::memcmp(image->GetTexels(), texels.data(), texels.size()));
}

TEST_F(Imagegen, RefusesASourceItDoesNotUnderstand) {
  // These are, in order: a fill with no size, a zero width, a height of 2000, a channel value of
  // 256, and an unknown keyword. Each must exit with status 1.
  for (const char* source : {"fill 1 2 3 4\n", "size 0 4\n", "size 4 2000\n", "size 4 4\nfill 256 0 0 0\n",
                             "size 4 4\ncolour 1 2 3 4\n"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(Build("bad", source), 1);
  }
}

}  // namespace
