// Asset zones: material libraries and images loaded by name and from texture files, their
// keys and paths, names too long for the path buffers, and what a zone's destruction
// leaves alive.

#include "engine/asset_zone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem_manager.h"
#include "core/startup.h"
#include "core/wad_manager.h"
#include "gfx/gfx2d.h"
#include "gfx/x_image.h"
#include "tests/support/asset_host.h"
#include "tests/support/wad_writer.h"

namespace {

using Asset::Zone;

Support::MaterialDesc plain(uint32_t checksum, uint32_t texture = 0) {
  Support::MaterialDesc desc;
  desc.checksum = checksum;
  desc.name_checksum = checksum + 1;
  desc.passes[0].texture_checksum = texture;
  return desc;
}

class AssetZone : public Support::AssetHostTest {
 protected:
  // A new zone, made current.
  Zone& Enter(const char* name) {
    Assets().CreateNewZone(Id(name), 0);
    Assets().SetZoneContext(Id(name));
    return Current();
  }

  // An archive of the files loaded whole into a new archive zone of that name.
  void LoadIntoArchiveZone(const char* zone, const std::vector<Support::WadEntry>& files) {
    Support::WadOptions options;
    options.alignment = 32;
    const std::string name = std::string(zone) + ".wad";
    disc_.Write(name, Support::WadArchive(files, options));
    Wad::g_Manager->CreateNewZone(Id(zone));
    ASSERT_TRUE(Wad::g_Manager->PushZoneContext(Id(zone)));
    EXPECT_EQ(Startup::WaitForJob(Wad::g_Manager->LoadWAD(name.c_str(), nullptr, nullptr, Mem::heap_main_front,
                                                          Mem::heap_main_front, 0)),
              Wad::Job::kDone);
    Wad::g_Manager->PopZoneContext();
  }
};

TEST_F(AssetZone, AnImageLoadedByNameIsKeyedByItsNameAndLoadedOnce) {
  WriteImage("icon", SmallImage(0x00C0FFEE));
  Zone& zone = Enter("menu");
  Gfx::Image* image = zone.LoadImage2D("icon");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 4u);
  EXPECT_EQ(image->GetCount(), 0);
  EXPECT_EQ(image->GetChecksum(), Id("icon"));
  EXPECT_EQ(zone.GetImage(Id("icon")), image);
  EXPECT_EQ(zone.LoadImage2D("icon"), image);
  EXPECT_EQ(zone.LoadImage2D("missing"), nullptr);
  EXPECT_EQ(zone.GetImage(Id("missing")), nullptr);
}

TEST_F(AssetZone, AnArchiveZonePrefixReadsTheImageFromThatZoneAndKeysItByTheBareName) {
  const GfxTool::ImageFiles icon = SmallImage(0x1C0);
  LoadIntoArchiveZone("menu", {{"images/icon.img.wii", GfxTool::WriteImageHeader(icon.header)},
                               {GfxTool::TexelFileName(icon.header.checksum), icon.texels}});
  Zone& zone = Enter("level");
  EXPECT_EQ(zone.LoadImage2D("icon"), nullptr);  // not in the current archive zone
  Gfx::Image* image = zone.LoadImage2D("menu|icon");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(zone.GetImage(Id("icon")), image);
  EXPECT_EQ(zone.LoadImage2D("icon"), image);
  EXPECT_EQ(Wad::g_Manager->GetZoneContextDepth(), 0u);
}

TEST_F(AssetZone, AMaterialLibraryIsLoadedOnceWithItsTexturesIntoTheZone) {
  const GfxTool::ImageFiles tile = SmallImage(0x7117);
  WriteTexels(tile);
  WriteMaterialLibrary("kitchen", {plain(10, 500), plain(20)},
                       TextureFile(500, tile.header.checksum, GfxTool::WriteImageHeader(tile.header)));
  Zone& zone = Enter("level");
  Gfx::MaterialLib* library = zone.LoadMaterialLibrary("kitchen");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->GetNameChecksum(), Id("kitchen"));
  EXPECT_EQ(zone.GetMaterialLibrary(Id("kitchen")), library);
  EXPECT_EQ(zone.LoadMaterialLibrary("kitchen"), library);
  // Its materials joined the zone's library; its texture and image the zone's tables.
  EXPECT_EQ(zone.GetMaterialLib().GetMaterialByChecksum(20), library->GetMaterial(1));
  Gfx::Texture* texture = zone.GetTextureLib().GetTextureByChecksum(500);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(zone.GetImage(tile.header.checksum), texture->GetImage(0));
  EXPECT_EQ(library->GetMaterial(0)->GetTexture(0), texture);

  EXPECT_EQ(zone.LoadMaterialLibrary("pantry"), nullptr);
  EXPECT_EQ(zone.GetMaterialLibrary(Id("pantry")), nullptr);
}

TEST_F(AssetZone, ATextureFilesImageTheZoneHoldsIsReusedNotReadAgain) {
  const GfxTool::ImageFiles tile = SmallImage(0x7117);
  WriteTexels(tile);
  const std::vector<uint8_t> header = GfxTool::WriteImageHeader(tile.header);
  WriteMaterialLibrary("first", {plain(1, 501)}, TextureFile(501, tile.header.checksum, header));
  // The second file's copy of the image is not a header at all: reading it would fail.
  WriteMaterialLibrary("second", {plain(2, 502)},
                       TextureFile(502, tile.header.checksum, std::vector<uint8_t>(header.size(), 0xFF)));
  Zone& zone = Enter("level");
  ASSERT_NE(zone.LoadMaterialLibrary("first"), nullptr);
  ASSERT_NE(zone.LoadMaterialLibrary("second"), nullptr);
  Gfx::Texture* first = zone.GetTextureLib().GetTextureByChecksum(501);
  Gfx::Texture* second = zone.GetTextureLib().GetTextureByChecksum(502);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetImage(0), first->GetImage(0));
  EXPECT_EQ(first->GetImage(0)->GetCount(), 2);
}

TEST_F(AssetZone, ANameWhosePathDoesNotFitLoadsNothing) {
  WriteImage("icon", SmallImage(0x1C0));
  Zone& zone = Enter("level");
  // "images/" + name + ".img.wii" takes 15 bytes besides the name, and the terminator one.
  const std::string fits(Zone::kPathSize - 16, 'a');
  const std::string too_long(Zone::kPathSize - 15, 'a');
  EXPECT_EQ(zone.LoadImage2D(fits.c_str()), nullptr);  // fits, but there is no such image
  EXPECT_EQ(zone.LoadImage2D(too_long.c_str()), nullptr);
  EXPECT_EQ(zone.GetImage(Id(too_long.c_str())), nullptr);
  EXPECT_EQ(zone.LoadMaterialLibrary(std::string(300, 'm').c_str()), nullptr);
  EXPECT_NE(zone.LoadImage2D("icon"), nullptr);
}

TEST_F(AssetZone, AnImageAMenuStillHoldsOutlivesItsZoneAndStaysUsable) {
  WriteImage("icon", SmallImage(0x1C0));
  WriteImage("cursor", SmallImage(0xC0C));
  WriteImage("unheld", SmallImage(0x0FF));
  Zone& zone = Enter("level");
  Spt::Ref<Gfx::Image> icon = zone.LoadImage2D("icon");
  Spt::Ref<Gfx::Image> cursor = zone.LoadImage2D("cursor");
  ASSERT_TRUE(icon);
  ASSERT_TRUE(cursor);
  ASSERT_NE(zone.LoadImage2D("unheld"), nullptr);

  Assets().DestroyZone(Id("level"));
  EXPECT_FALSE(icon->IsLinked());
  EXPECT_EQ(icon->GetCount(), 1);
  auto* wii = static_cast<Gfx::WiiImage*>(icon.Get());
  EXPECT_EQ(wii->GetTexObj().image, wii->GetTexels());
  EXPECT_NE(wii->GetTexels(), nullptr);
  // Another zone can take the survivor in; its later release leaves that zone's table.
  Gfx::g_Manager2D->AddImage(cursor.Get());
  EXPECT_EQ(Current().GetImage(cursor->GetChecksum()), cursor.Get());
  cursor = nullptr;
  EXPECT_EQ(Current().GetImage(Id("cursor")), nullptr);
  icon = nullptr;
}

}  // namespace
