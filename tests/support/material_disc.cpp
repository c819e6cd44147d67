/*
 * Helps material tests in three ways. It copies test bytes into memory ranges that the memory
 * manager reference-counts, points the 3D manager's two material lookups at one zone library, and
 * builds a texture library whose images are first written into an archive on the test disc.
 * Counted copies stay referenced through holds_, so a test can watch a range's count fall back to
 * its own single reference. TearDown unhooks the lookups, then drops the texture library and the
 * holds, before the base fixture shuts the managers down.
 */
#include "tests/support/material_disc.h"

#include <algorithm>

#include "core/bytes.h"
#include "gfx/gfx3d.h"

namespace Support {

void MaterialDiscTest::TearDown() {
  // Unhooked first, so the 3D manager keeps no route into zone_ past the test.
  UseZone(nullptr);
  textures_.reset();
  holds_.clear();
  GfxDiscTest::TearDown();
}

const uint8_t* MaterialDiscTest::Counted(const std::vector<uint8_t>& bytes) {
  // At least one byte is allocated, so an empty input still gets a block to range-count.
  auto* block = static_cast<uint8_t*>(Mem::Alloc(std::max<size_t>(bytes.size(), 1)));
  EXPECT_NE(block, nullptr);
  if (block == nullptr) return nullptr;
  std::copy(bytes.begin(), bytes.end(), block);
  EXPECT_TRUE(Mem::g_Manager->AddBlackoutRange(block, static_cast<uint32_t>(std::max<size_t>(bytes.size(), 1)), true));
  // This RangeRef is the test's own reference; clearing holds_ releases it.
  holds_.emplace_back(block);
  return block;
}

uint32_t MaterialDiscTest::References(const void* address) {
  Mem::RangeDesc desc{};
  // An address that lies in no range reads as 0 references.
  return Mem::g_Manager->FindBlackoutRange(address, desc) ? desc.references : 0;
}

void MaterialDiscTest::UseZone(Gfx::MaterialLib* zone) {
  zone_ = zone;
  // A null zone clears both hooks, so by_checksum and by_name are never reached while zone_ is
  // null.
  Gfx::g_Manager3D->SetMaterialLookup(zone == nullptr ? nullptr : &by_checksum);
  Gfx::g_Manager3D->SetMaterialByNameLookup(zone == nullptr ? nullptr : &by_name);
}

Gfx::Material* MaterialDiscTest::by_checksum(checksum32 checksum) { return zone_->GetMaterialByChecksum(checksum); }
Gfx::Material* MaterialDiscTest::by_name(checksum32 name) { return zone_->GetMaterialByNameChecksum(name); }

GfxTool::TextureRecord MaterialDiscTest::TextureWithImage(uint32_t checksum, uint32_t mip_levels) {
  GfxTool::ColorLevel level{4, 4, std::vector<Plat::Gx::Color>(16, Plat::Gx::Color{10, 20, 30, 255})};
  // Only the header of this image goes into the record; LoadTextures rebuilds the same 4 x 4 image
  // for the disc. For example, texture 7 names image 1007.
  const GfxTool::ImageFiles image = GfxTool::TrueColorImage(checksum + 1000, level, mip_levels, false);
  GfxTool::TextureRecord record;
  record.checksum = checksum;
  record.images.push_back({checksum + 1000, GfxTool::WriteImageHeader(image.header), std::nullopt});
  return record;
}

void MaterialDiscTest::LoadTextures(const std::vector<GfxTool::TextureRecord>& records) {
  ArchiveFiles files;
  std::vector<GfxTool::TextureEntry> entries;
  for (const GfxTool::TextureRecord& record : records) {
    GfxTool::ColorLevel level{4, 4, std::vector<Plat::Gx::Color>(16, Plat::Gx::Color{10, 20, 30, 255})};
    for (const GfxTool::TextureImage& image : record.images) {
      // The header ends with the mip level count and the data size.
      const uint32_t mip_levels = Bytes::LoadBE32(image.header.data() + image.header.size() - 8);
      // The mip count is read back from the header, so the rebuilt texel file matches the header
      // the record carries.
      files.push_back(TexelEntry(GfxTool::TrueColorImage(image.checksum, level, mip_levels, false)));
    }
    entries.push_back({record.checksum, GfxTool::WriteTextureRecord(record), std::nullopt});
  }
  // The texel files reach the disc before the texture file is read, so the images the records name
  // can be found.
  ASSERT_TRUE(LoadArchive(files));
  textures_ = std::make_unique<Gfx::TextureLib>();
  // Kept in a member, alive as long as the library built from it.
  texture_file_ = GfxTool::WriteTextureFile(entries);
  ASSERT_TRUE(textures_->Read(texture_file_.data(), static_cast<uint32_t>(texture_file_.size())));
}

Plat::Gx::State MaterialDiscTest::DrawnState() {
  // A point is drawn after the test's own commands, so the last recorded draw carries the state
  // they left. With nothing recorded, the expectation fails and a default State is returned.
  DrawPoint();
  const Plat::Test::GxRecord record = TakeDrawn();
  EXPECT_FALSE(record.draws.empty());
  return record.draws.empty() ? Plat::Gx::State() : record.draws.back().state;
}

}  // namespace Support
