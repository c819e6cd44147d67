/*
 * Starts the asset manager on top of ScriptHostTest. SetUp writes a thread module and an empty
 * asset module as scripts and boots. It sets NTSC video, brings up the 3D and 2D managers, starts
 * the game timer in the logic tasks, and then sets up the asset manager with its file handlers.
 * TearDown shuts these down in reverse. The Write helpers put image, texture and material files on
 * the disc under the names the loaders read, and Frame advances the clock before each logic pass.
 */
#include "tests/support/asset_host.h"

#include <gtest/gtest.h>

#include "core/mainloop.h"
#include "engine/game_timer.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "platform/os.h"
#include "platform/sc.h"
#include "platform/vi.h"

namespace Support {

void AssetHostTest::SetUp() {
  ScriptHostTest::SetUp();
  WriteScripts({{"scripts/thread.o", kCountingThreadModule}, {"scripts/asset.o", kEmptyModule}});
  ASSERT_TRUE(Boot());
  Plat::Test::SetVideoOutput({Plat::Vi::kTvFormatNtsc, false});
  Plat::Test::SetSystemSettings({});
  Gfx::Manager3D::Setup(nullptr);
  Gfx::Manager2D::Setup();
  // now_ counts milliseconds from 1000, and SetTime takes ticks, so each change of now_ is
  // converted before the clock is set.
  now_ = 1000;
  Plat::Test::SetTime(Plat::Os::MillisecondsToTicks(now_));
  Tmr::Manager::Setup();
  // With the timer's update task among the logic tasks, each RunLogic pass also updates the game
  // timer.
  Mlp::g_Manager->AddLogicTask(Tmr::g_Manager->GetUpdateTask());
  ASSERT_TRUE(Asset::Manager::Setup(false));
  Asset::Manager::SetupFileHandlers();
}

void AssetHostTest::TearDown() {
  Asset::Manager::Shutdown();
  Tmr::Manager::Shutdown();
  Gfx::Manager2D::Shutdown();
  Gfx::Manager3D::Shutdown();
  Plat::Test::ResetVideo();
  Plat::Test::SetSystemSettings({});
  ScriptHostTest::TearDown();
}

GfxTool::ImageFiles AssetHostTest::SmallImage(uint32_t checksum) {
  // Sixteen texels fill a 4 × 4 level, all the colour (10, 20, 30, 255).
  const GfxTool::ColorLevel level{4, 4, std::vector<Plat::Gx::Color>(16, Plat::Gx::Color{10, 20, 30, 255})};
  return GfxTool::TrueColorImage(checksum, level, 1, false);
}

void AssetHostTest::WriteTexels(const GfxTool::ImageFiles& image) const {
  disc_.Write(GfxTool::TexelFileName(image.header.checksum), image.texels);
}

void AssetHostTest::WriteImage(const std::string& name, const GfxTool::ImageFiles& image) const {
  // The header goes under images/, and the texels go under the name TexelFileName derives from the
  // image checksum.
  disc_.Write("images/" + name + ".img.wii", GfxTool::WriteImageHeader(image.header));
  WriteTexels(image);
}

std::vector<uint8_t> AssetHostTest::TextureFile(uint32_t texture, uint32_t image,
                                                const std::vector<uint8_t>& header) {
  GfxTool::TextureRecord record;
  record.checksum = texture;
  record.images.push_back({image, header, std::nullopt});
  return GfxTool::WriteTextureFile({{texture, GfxTool::WriteTextureRecord(record), std::nullopt}});
}

void AssetHostTest::WriteMaterialLibrary(const std::string& name, const std::vector<MaterialDesc>& materials,
                                         const std::vector<uint8_t>& textures) const {
  // The name "x" gives matlibs/x/x.mtl.wii and, when textures are given, matlibs/x/x.textures.wii;
  // an empty texture vector writes no texture file.
  const std::string folder = "matlibs/" + name + "/" + name;
  disc_.Write(folder + ".mtl.wii", WriteMaterialBlock(materials));
  if (!textures.empty()) disc_.Write(folder + ".textures.wii", textures);
}

void AssetHostTest::Frame(uint32_t step) {
  // now_ accumulates: two Frame(16) calls after SetUp set the clock to 1032 ms.
  now_ += step;
  Plat::Test::SetTime(Plat::Os::MillisecondsToTicks(now_));
  RunLogic();
}

}  // namespace Support
