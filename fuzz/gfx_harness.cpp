#include "fuzz/gfx_harness.h"

#include <cstdlib>
#include <vector>

#include "core/mem.h"
#include "fuzz/fuzz_check.h"

namespace Fuzz {

namespace {

long long assets_blocks() { return Mem::g_Manager->GetAllocator(Mem::heap_assets)->NumUsedBlocks(); }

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
  const GfxTool::ColorLevel level{4, 4, std::vector<Plat::Gx::Color>(16, Plat::Gx::Color{1, 2, 3, 255})};
  return GfxTool::TrueColorImage(checksum, level, 1, false);
}

GfxCounts::GfxCounts()
    : blocks_(assets_blocks()), blackouts_(Mem::g_Manager->GetNumBlackoutRanges()) {}

void GfxCounts::ExpectReturned() const {
  GfxHarness::Registry().clear();
  Fuzz::ExpectReturned("the assets heap's used blocks", blocks_, assets_blocks());
  Fuzz::ExpectReturned("the blackout ranges", blackouts_, Mem::g_Manager->GetNumBlackoutRanges());
}

}  // namespace Fuzz
