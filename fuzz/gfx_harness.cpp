/*
 * Get builds one harness on its first call, writes the texel entries of images 1 to kImages into
 * an archive and loads it, aborting if the load fails. SeedImage is a 4 x 4 image of a single
 * colour. SeedTextureFile writes two texture records, a still one over image 1 and a flip book
 * over images 2 and 3. GfxCounts takes a snapshot of the assets heap's used blocks and the
 * blackout ranges, and checks them after emptying the registry.
 */
#include "fuzz/gfx_harness.h"

#include <cstdlib>
#include <vector>

#include "core/mem.h"
#include "fuzz/fuzz_check.h"

namespace Fuzz {

namespace {

long long assets_blocks() { return Mem::g_Manager->GetAllocator(Mem::heap_assets)->NumUsedBlocks(); }

GfxTool::TextureImage texture_image(uint32_t checksum) {
  // The header comes from the same SeedImage as the disc's texel entry, so each texture's image
  // header matches its file.
  return {checksum, GfxTool::WriteImageHeader(GfxHarness::SeedImage(checksum).header), std::nullopt};
}

}  // namespace

GfxHarness& GfxHarness::Get() {
  static GfxHarness* harness = [] {
    auto* made = new GfxHarness;
    made->SetUp();
    Support::ArchiveFiles files;
    for (uint32_t i = 1; i <= kImages; ++i) files.push_back(TexelEntry(SeedImage(i)));
    if (!made->LoadArchive(files)) std::abort();
    return made;
  }();
  return *harness;
}

GfxTool::ImageFiles GfxHarness::SeedImage(uint32_t checksum) {
  // The 16 texels fill the 4 x 4 level.
  const GfxTool::ColorLevel level{4, 4, std::vector<Plat::Gx::Color>(16, Plat::Gx::Color{1, 2, 3, 255})};
  return GfxTool::TrueColorImage(checksum, level, 1, false);
}

std::vector<uint8_t> GfxHarness::SeedTextureFile() {
  GfxTool::TextureRecord still;
  still.checksum = kStillTexture;
  still.images = {texture_image(1)};
  GfxTool::TextureRecord flip;
  flip.checksum = kFlipBookTexture;
  flip.flip_book = true;
  flip.keys = {{0, 1}, {100, 0}};
  flip.images = {texture_image(2), texture_image(3)};
  return GfxTool::WriteTextureFile({{kStillTexture, GfxTool::WriteTextureRecord(still), std::nullopt},
                                    {kFlipBookTexture, GfxTool::WriteTextureRecord(flip), std::nullopt}});
}

GfxCounts::GfxCounts()
    : blocks_(assets_blocks()), blackouts_(Mem::g_Manager->GetNumBlackoutRanges()) {}

void GfxCounts::ExpectReturned() const {
  // Images the registry still holds would keep assets blocks in use, so it is emptied before the
  // counts are compared.
  GfxHarness::Registry().clear();
  Fuzz::ExpectReturned("the assets heap's used blocks", blocks_, assets_blocks());
  Fuzz::ExpectReturned("the blackout ranges", blackouts_, Mem::g_Manager->GetNumBlackoutRanges());
}

}  // namespace Fuzz
