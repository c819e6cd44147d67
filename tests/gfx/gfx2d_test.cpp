/*
 * Tests the 2D layer reached through Gfx::g_Manager2D: plain and textured rectangles, checked
 * through the recorded GX draws and the FIFO write offset, the text entry table and its render
 * pass, the image loader hooks and the layer's render task. The fixture builds a 64 x 32 image
 * whose texels go into a loaded archive, keeps the header bytes in header_ and reads the image
 * from them, so both stay alive for the draws of a test. TexturedDraw clears the GX record before
 * drawing, so each call hands back the one draw it made.
 */
#include "gfx/gfx2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "gfx/font.h"
#include "gfx/x_image.h"
#include "tests/support/font_files.h"
#include "tests/support/gfx_disc.h"
#include "tools/lib/image_writer.h"

namespace {

// kOrigin doubles as a zero position and the default UV offset, kUnit as the default UV scale.
const Math::Vector kOrigin(0.0f, 0.0f, 0.0f, 1.0f);
const Math::Vector kUnit(1.0f, 1.0f, 1.0f, 1.0f);

class Layer2DTest : public Support::GfxDiscTest {
 protected:
  // The image is released while the disc fixture is still set up.
  void TearDown() override {
    image_.reset();
    GfxDiscTest::TearDown();
  }

  Gfx::Manager2D& layer() { return *Gfx::g_Manager2D; }

  // A 64 x 32 true-colour image, read.
  Gfx::WiiImage& Image64x32() {
    // 64 * 32 = 2048 texels, all the same opaque grey.
    GfxTool::ColorLevel level{64, 32, std::vector<Plat::Gx::Color>(64 * 32, Plat::Gx::Color{9, 9, 9, 255})};
    const GfxTool::ImageFiles files = GfxTool::TrueColorImage(0x64, level, 1, false);
    // Only the texels go into the archive; Read below is given just the header bytes.
    EXPECT_TRUE(LoadArchive({TexelEntry(files)}));
    header_ = GfxTool::WriteImageHeader(files.header);
    image_ = std::make_unique<Gfx::WiiImage>();
    // Read answers null when it fails.
    EXPECT_NE(image_->Read(header_.data(), header_.data() + header_.size()), nullptr);
    return *image_;
  }

  // Draws at (5, 6) in white with the default UV offset and scale and the flag false. On an empty
  // record it returns a default draw, so a failed count check does not index past the end.
  Plat::Test::GxDraw TexturedDraw(const Math::Vector& size) {
    Plat::Test::TakeGxRecord();
    layer().DrawTexturedRect(image_.get(), Math::Vector(5.0f, 6.0f, 0.0f, 1.0f), size, false, Gfx::g_White, kOrigin, kUnit);
    const Plat::Test::GxRecord record = TakeDrawn();
    EXPECT_EQ(record.draws.size(), 1u);
    return record.draws.empty() ? Plat::Test::GxDraw() : record.draws[0];
  }

  static int image_loader_calls_;
  // Counts calls and always answers null, so GetImage's result stays null whichever path it takes.
  static Gfx::Image* count_image_loads(char*) {
    ++image_loader_calls_;
    return nullptr;
  }

  std::vector<uint8_t> header_;
  std::unique_ptr<Gfx::WiiImage> image_;
};

int Layer2DTest::image_loader_calls_ = 0;

// An alpha of 0.9 / 255 is below one 8-bit step and the textured colour has alpha 0; an unchanged
// FIFO offset shows that neither call wrote even render state.
TEST_F(Layer2DTest, TransparentColourDrawsNothingAndSetsNoState) {
  Image64x32();
  const uint32_t before = FifoWriteOffset();
  layer().DrawRect(kOrigin, Math::Vector(10.0f, 10.0f, 0.0f, 1.0f), {1.0f, 1.0f, 1.0f, 0.9f / 255.0f});
  layer().DrawTexturedRect(image_.get(), kOrigin, kUnit, true, {1.0f, 0.0f, 0.0f, 0.0f}, kOrigin, kUnit);
  EXPECT_EQ(FifoWriteOffset(), before);
}

// Position (10, 20) and size (30, 40) give corners running down the left edge to y = 60, then
// across to x = 40.
TEST_F(Layer2DTest, RectangleIsOneScreenSpaceQuadInTheChannelColour) {
  Plat::Test::TakeGxRecord();
  layer().DrawRect(Math::Vector(10.0f, 20.0f, 0.0f, 1.0f), Math::Vector(30.0f, 40.0f, 0.0f, 1.0f),
                   {1.0f, 0.5f, 0.0f, 1.0f});
  const Plat::Test::GxRecord record = TakeDrawn();
  ASSERT_EQ(record.draws.size(), 1u);
  const Plat::Test::GxDraw& draw = record.draws[0];
  EXPECT_EQ(draw.primitive, Plat::Gx::Primitive::Quads);
  const float corners[4][2] = {{10, 20}, {10, 60}, {40, 60}, {40, 20}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(draw.vertices[i].position[0], corners[i][0]) << i;
    EXPECT_FLOAT_EQ(draw.vertices[i].position[1], corners[i][1]) << i;
  }
  // 0.5 * 255 = 127.5 lands as 127, so channels are truncated, not rounded.
  EXPECT_EQ(draw.state.material[0], (Plat::Gx::Color{255, 127, 0, 255}));
  EXPECT_EQ(draw.state.projection_type, Plat::Gx::ProjectionType::Orthographic);
  // Z compare is off for the draw itself and turned back on after it.
  EXPECT_FALSE(draw.state.z_mode.compare);
  EXPECT_EQ(draw.state.current_matrix, 1u);
  EXPECT_TRUE(Plat::Test::GetGxState().z_mode.compare);  // on again after the draw
}

// A size equal to the image's 64 x 32 maps one texel per pixel: coordinates 0 to 1 and clamping on
// both axes.
TEST_F(Layer2DTest, TexelPerPixelCoordinatesClampOnlyAnExactSpan) {
  Image64x32();
  Plat::Test::GxDraw draw = TexturedDraw(Math::Vector(64.0f, 32.0f, 0.0f, 1.0f));
  ASSERT_EQ(draw.vertex_count, 4);
  const float exact[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(draw.vertices[i].tex_coord[0][0], exact[i][0]) << i;
    EXPECT_FLOAT_EQ(draw.vertices[i].tex_coord[0][1], exact[i][1]) << i;
  }
  EXPECT_EQ(draw.state.textures[0].wrap_s, Plat::Gx::TexWrap::Clamp);
  EXPECT_EQ(draw.state.textures[0].wrap_t, Plat::Gx::TexWrap::Clamp);

  // At 128 wide the s coordinate reaches 128 / 64 = 2 and s switches to repeat, while t, still one
  // span, stays clamped.
  draw = TexturedDraw(Math::Vector(128.0f, 32.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(draw.vertices[2].tex_coord[0][0], 2.0f);
  EXPECT_FLOAT_EQ(draw.vertices[2].tex_coord[0][1], 1.0f);
  EXPECT_EQ(draw.state.textures[0].wrap_s, Plat::Gx::TexWrap::Repeat);
  EXPECT_EQ(draw.state.textures[0].wrap_t, Plat::Gx::TexWrap::Clamp);
  EXPECT_EQ(draw.state.tev[0].map, 0);
}

// With the flag true the coordinates come from the UV offset and scale: 16 / 64 = 0.25, negated by
// the s scale of -1, at the first vertex, and the scale values (-1, 2) at the far corner. Only the
// negative s axis repeats; t reaches 2 yet stays clamped.
TEST_F(Layer2DTest, StretchedRectangleRepeatsOnlyOnANegativeScale) {
  Image64x32();
  Plat::Test::TakeGxRecord();
  layer().DrawTexturedRect(image_.get(), kOrigin, Math::Vector(300.0f, 10.0f, 0.0f, 1.0f), true, Gfx::g_White,
                           Math::Vector(16.0f, 0.0f, 0.0f, 1.0f), Math::Vector(-1.0f, 2.0f, 1.0f, 1.0f));
  const Plat::Test::GxRecord record = TakeDrawn();
  ASSERT_EQ(record.draws.size(), 1u);
  const Plat::Test::GxDraw& draw = record.draws[0];
  EXPECT_FLOAT_EQ(draw.vertices[0].tex_coord[0][0], -0.25f);
  EXPECT_FLOAT_EQ(draw.vertices[2].tex_coord[0][0], -1.0f);
  EXPECT_FLOAT_EQ(draw.vertices[2].tex_coord[0][1], 2.0f);
  EXPECT_EQ(draw.state.textures[0].wrap_s, Plat::Gx::TexWrap::Repeat);
  EXPECT_EQ(draw.state.textures[0].wrap_t, Plat::Gx::TexWrap::Clamp);
}

// Forty characters need a capacity of 41, one more than the length.
TEST_F(Layer2DTest, TextEntriesGrowTheirBuffersToFitAndTheTableDropsThe257th) {
  const std::string long_text(40, 'x');
  layer().AddTextEntry(long_text.c_str(), 1, 2, Gfx::g_White, 0x1234);
  const Gfx::TextEntry& entry = layer().GetTextEntry(0);
  EXPECT_EQ(entry.text.GetCapacity(), 41);
  EXPECT_EQ(entry.text.GetText(), long_text);
  EXPECT_EQ(entry.font, 0x1234u);
  // A null text is stored as an empty string.
  layer().AddTextEntry(nullptr, 0, 0, Gfx::g_White, 0);
  EXPECT_STREQ(layer().GetTextEntry(1).text.GetText(), "");

  layer().ClearTextEntries();
  // The table keeps 256 entries; entry 255 having x = 255 shows the 257th add is the one dropped.
  for (int i = 0; i < 257; ++i) layer().AddTextEntry("t", i, 0, Gfx::g_White, 0);
  EXPECT_EQ(layer().GetTextEntryCount(), 256);
  EXPECT_EQ(layer().GetTextEntry(255).x, 255);
  layer().ClearTextEntries();
  // Clearing keeps each slot's buffer, so the short text reuses the 41-byte capacity.
  layer().AddTextEntry("again", 0, 0, Gfx::g_White, 0);
  EXPECT_EQ(layer().GetTextEntry(0).text.GetCapacity(), 41);  // kept for reuse
}

// With no entries the pass writes nothing to the FIFO.
TEST_F(Layer2DTest, TextPassDrawsLoadedFontsAndNothingWithoutEntries) {
  const uint32_t before = FifoWriteOffset();
  layer().render_text_entries();
  EXPECT_EQ(FifoWriteOffset(), before);

  ASSERT_TRUE(LoadArchive(Support::FontFiles("menu", Support::TestFontMetrics(12), 0xF0)));
  ASSERT_NE(Font::g_Manager->LoadFont("menu"), nullptr);
  const checksum32 menu = Crc::GenerateCRCFromString("menu");
  layer().AddTextEntry("ab", 5, 6, {0.0f, 1.0f, 0.0f, 1.0f}, menu);
  // This entry's font is not loaded, so of the three entries only two are drawn.
  layer().AddTextEntry("zz", 0, 0, Gfx::g_White, Crc::GenerateCRCFromString("not loaded"));
  layer().AddTextEntry("c", 7, 8, Gfx::g_White, menu);
  Plat::Test::TakeGxRecord();
  layer().render_text_entries();
  const Plat::Test::GxRecord record = TakeDrawn();
  ASSERT_EQ(record.draws.size(), 2u);
  // Two glyphs at four vertices each give 8, in the entry's green.
  EXPECT_EQ(record.draws[0].vertex_count, 8);
  EXPECT_EQ(record.draws[0].vertices[0].color[0], (Plat::Gx::Color{0, 255, 0, 255}));
  EXPECT_FLOAT_EQ(record.draws[1].vertices[0].position[0], 7.0f);
  // After the pass the alpha test reference is back at 0 and z compare and update are both on.
  const Plat::Gx::State after = Plat::Test::GetGxState();
  EXPECT_EQ(after.alpha_test.reference0, 0);
  EXPECT_TRUE(after.z_mode.compare);
  EXPECT_TRUE(after.z_mode.update);
}

TEST_F(Layer2DTest, ImageHooks) {
  // With no loader set, GetImage answers null.
  EXPECT_EQ(layer().GetImage(const_cast<char*>("x")), nullptr);  // no loader
  layer().SetImageLoader(&count_image_loads);
  image_loader_calls_ = 0;
  char empty[] = "";
  // An empty name does not reach the loader.
  EXPECT_EQ(layer().GetImage(empty), nullptr);
  EXPECT_EQ(image_loader_calls_, 0);
  char name[] = "cursor";
  layer().GetImage(name);
  EXPECT_EQ(image_loader_calls_, 1);
  layer().SetImageLoaderByChecksum(nullptr);
  EXPECT_EQ(layer().GetImageByChecksum(1), nullptr);
}

// The layer's render task is listed at priority 1, and the screen scale starts at 1.
TEST_F(Layer2DTest, TaskRunsAtPriorityOneInTheRenderList) {
  EXPECT_EQ(layer().GetRenderTask().GetPriority(), 1u);
  EXPECT_TRUE(layer().GetRenderTask().InList());
  EXPECT_FLOAT_EQ(layer().GetScreenScale().x, 1.0f);
}

}  // namespace
