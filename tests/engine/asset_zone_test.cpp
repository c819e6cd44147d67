// Asset zones: models with their textures, collision and script modules, material
// libraries, images loaded by name and from texture files, their keys and paths, names too
// long for the path buffers, and what a zone's destruction leaves alive.

#include "engine/asset_zone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem_manager.h"
#include "core/startup.h"
#include "core/wad_manager.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "gfx/model.h"
#include "gfx/x_image.h"
#include "script/vm/qel_variant.h"
#include "tests/support/asset_host.h"
#include "tests/support/collision_writer.h"
#include "tests/support/model_disc.h"
#include "tests/support/script_image.h"
#include "tests/support/wad_writer.h"

namespace {

using Asset::Zone;

// The name checksum is the checksum plus 1, and the texture goes on pass 0; a texture of 0 is the
// default.
Support::MaterialDesc plain(uint32_t checksum, uint32_t texture = 0) {
  Support::MaterialDesc desc;
  desc.checksum = checksum;
  desc.name_checksum = checksum + 1;
  desc.passes[0].texture_checksum = texture;
  return desc;
}

// A model file of one object with one mesh over material 1, which shows texture `texture`;
// its first word asks for a script module when `with_module` is set.
std::vector<uint8_t> model_file(bool with_module, uint32_t texture = 0) {
  GfxTool::ModelDesc model;
  model.material_block = Support::WriteMaterialBlock({plain(1, texture)}, with_module ? 1 : 0);
  GfxTool::ModelObjectDesc object = Support::ModelObject(Crc::GenerateCRCFromString("body"));
  object.meshes.push_back(Support::ModelMesh(1));
  model.objects = {object};
  return GfxTool::WriteModel(model);
}

// Fixture for models, modules, images and material libraries, with helpers for writing model
// files, entering zones and filling archive zones.
class AssetZone : public Support::AssetHostTest {
 protected:
  // "models/[CATEGORY/]NAME/KEY.model.wii" and, with a module, "models/MODULE.o".
  void WriteModel(const std::string& folder, const std::string& key, bool with_module) const {
    disc_.Write("models/" + folder + "/" + key + ".model.wii", model_file(with_module));
    // The module sits beside the model under the same key with ".o"; the tests look it up as
    // "FOLDER/KEY", such as "oven/oven".
    if (with_module) disc_.Write("models/" + folder + "/" + key + ".o", Support::AssembleScript(Support::kEmptyModule));
  }

  // The module a zone's module table holds under the path's identifier.
  Qel::Handle<Qel::ModuleInterface> Stored(const Qel::HBHandle<Qel::TableInterface>& table, const char* path) const {
    Qel::Variant key;
    key = Host().GetIdent(path);
    Qel::Variant value;
    Qel::Handle<Qel::ModuleInterface> module;
    // A null table or a missing key leaves the returned handle empty, which reads as false.
    if (table && table->GetValueByKey(key, value)) value.Get(module);
    return module;
  }
  // Whether the script host has a module of this name loaded, independent of any zone's table.
  bool Loaded(const char* module) const { return static_cast<bool>(Host().FindModule(module)); }

  // A new zone, made current.
  Zone& Enter(const char* name) {
    Assets().CreateNewZone(Id(name), 0);
    Assets().SetZoneContext(Id(name));
    return Current();
  }

  // An archive of the files loaded whole into a new archive zone of that name.
  void LoadIntoArchiveZone(const char* zone, const std::vector<Support::WadEntry>& files) {
    Support::WadOptions options;
    // The files are packed with 32-byte alignment.
    options.alignment = 32;
    const std::string name = std::string(zone) + ".wad";
    disc_.Write(name, Support::WadArchive(files, options));
    Wad::g_Manager->CreateNewZone(Id(zone));
    // Pushing the archive zone makes LoadWAD fill that zone; popping it afterward restores the
    // context stack, whose depth the prefix test checks is 0.
    ASSERT_TRUE(Wad::g_Manager->PushZoneContext(Id(zone)));
    EXPECT_EQ(Startup::WaitForJob(Wad::g_Manager->LoadWAD(name.c_str(), nullptr, nullptr, Mem::heap_main_front,
                                                          Mem::heap_main_front, 0)),
              Wad::Job::kDone);
    Wad::g_Manager->PopZoneContext();
  }
};

TEST_F(AssetZone, AModelIsKeyedByNameAndVariationAndReadWithItsTexturesAndCollision) {
  const GfxTool::ImageFiles tile = SmallImage(0x7117);
  WriteTexels(tile);
  // With variation "red" the key is "oven_red", under models/CATEGORY/NAME/.
  disc_.Write("models/kitchen/oven/oven_red.model.wii", model_file(false, 600));
  disc_.Write("models/kitchen/oven/oven_red.textures.wii",
              TextureFile(600, tile.header.checksum, GfxTool::WriteImageHeader(tile.header)));
  disc_.Write("models/kitchen/oven/oven_red.collision.wii", Support::CollisionWriter().Extra(Id("door")).Build());
  WriteModel("oven", "oven", false);
  WriteModel("stove", "stove", false);
  Zone& zone = Enter("level");

  // The fourth argument, false, takes no reference, so the count stays 0 below; the fifth, false,
  // asks for no module.
  Gfx::Model* red = zone.LoadModel("oven", "red", "kitchen", false, false);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->GetNameCRC(), Id("oven_red"));
  EXPECT_EQ(zone.GetModel(Id("oven_red")), red);
  EXPECT_EQ(red->GetCount(), 0);
  EXPECT_NE(red->GetExtraCollision(Id("door")), nullptr);
  // Texture 600 from the model's textures file joins the zone's texture library, and its image
  // goes into the zone's image table under the header checksum.
  Gfx::Texture* texture = zone.GetTextureLib().GetTextureByChecksum(600);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(zone.GetImage(tile.header.checksum), texture->GetImage(0));
  EXPECT_EQ(zone.GetMaterialLib().GetMaterialByChecksum(1), red->GetMaterial(0));

  // Without a variation (an empty one counts as none) the key is the name alone.
  Gfx::Model* plain_oven = zone.LoadModel("oven", nullptr, nullptr, false, false);
  ASSERT_NE(plain_oven, nullptr);
  EXPECT_NE(plain_oven, red);
  EXPECT_EQ(plain_oven->GetNameCRC(), Id("oven"));
  // Null and empty variation and category give the same key and return the same model.
  EXPECT_EQ(zone.LoadModel("oven", "", "", false, false), plain_oven);
  // The category is part of the path: there is no models/kitchen/stove/stove.model.wii.
  EXPECT_EQ(zone.LoadModel("stove", nullptr, "kitchen", false, false), nullptr);
  EXPECT_EQ(zone.GetModel(Id("stove")), nullptr);
  // Through the 3D layer's loader, into the current zone.
  Gfx::Model* stove = Gfx::g_Manager3D->GetModelLoader()("stove", nullptr, nullptr, false, false);
  ASSERT_NE(stove, nullptr);
  EXPECT_EQ(zone.GetModel(Id("stove")), stove);
}

TEST_F(AssetZone, EveryAcquiringLoadTakesAReferenceAndTheLastUnloadDeletesTheModel) {
  WriteModel("oven", "oven", false);
  Zone& zone = Enter("level");
  Gfx::Model* oven = zone.LoadModel("oven", nullptr, nullptr, true, false);
  ASSERT_NE(oven, nullptr);
  // A second acquiring load returns the cached model and adds a reference, bringing the count to
  // 2.
  EXPECT_EQ(zone.LoadModel("oven", nullptr, nullptr, true, false), oven);
  EXPECT_EQ(oven->GetCount(), 2);
  zone.UnloadModel("oven", nullptr, nullptr);
  EXPECT_EQ(zone.GetModel(Id("oven")), oven);
  EXPECT_EQ(oven->GetCount(), 1);
  zone.UnloadModel("oven", nullptr, nullptr);
  EXPECT_EQ(zone.GetModel(Id("oven")), nullptr);
  zone.UnloadModel("oven", nullptr, nullptr);  // no longer there: nothing happens
}

TEST_F(AssetZone, AModelFileThatCannotBeReadLoadsNothing) {
  // Forty 0xFF bytes are not a readable model, and a missing file is treated the same way:
  // nullptr, with nothing keyed.
  disc_.Write("models/oven/oven.model.wii", std::vector<uint8_t>(40, 0xFF));
  Zone& zone = Enter("level");
  EXPECT_EQ(zone.LoadModel("oven", nullptr, nullptr, true, false), nullptr);
  EXPECT_EQ(zone.LoadModel("missing", nullptr, nullptr, true, false), nullptr);
  EXPECT_EQ(zone.GetModel(Id("oven")), nullptr);
}

TEST_F(AssetZone, AModelFirstLoadedWithoutItsModuleNeverGetsIt) {
  WriteModel("oven", "oven", true);
  Zone& zone = Enter("level");
  Gfx::Model* oven = zone.LoadModel("oven", nullptr, nullptr, true, false);
  ASSERT_NE(oven, nullptr);
  // The file asks for a module, but this load did not ask to load it.
  ASSERT_TRUE(oven->HasScriptModule());
  // A later load that does ask returns the cached model and still leaves the module unloaded.
  EXPECT_EQ(zone.LoadModel("oven", nullptr, nullptr, true, true), oven);
  EXPECT_FALSE(Loaded("oven/oven"));
}

TEST_F(AssetZone, AModelsModuleIsFiledUnderItsPathAndUnloadingForgetsIt) {
  WriteModel("oven", "oven", true);
  // The folder "kitchen/grill" and key "grill_gas" file the module under
  // "kitchen/grill/grill_gas".
  WriteModel("kitchen/grill", "grill_gas", true);
  Zone& zone = Enter("level");
  ASSERT_NE(zone.LoadModel("oven", nullptr, nullptr, true, true), nullptr);
  ASSERT_TRUE(Loaded("oven/oven"));
  EXPECT_TRUE(Stored(zone.GetModelModules(), "oven/oven"));
  // An acquiring load files the module in both the zone's module table and its kept table; the
  // non-acquiring load of the grill below files it only in the first.
  EXPECT_TRUE(Stored(zone.GetKeptModelModules(), "oven/oven"));
  ASSERT_NE(zone.LoadModel("grill", "gas", "kitchen", false, true), nullptr);
  EXPECT_TRUE(Stored(zone.GetModelModules(), "kitchen/grill/grill_gas"));
  EXPECT_FALSE(Stored(zone.GetKeptModelModules(), "kitchen/grill/grill_gas"));

  // Unloading the model removes its module from both tables and leaves the other model's module
  // filed.
  zone.UnloadModel("oven", nullptr, nullptr);
  EXPECT_EQ(zone.GetModel(Id("oven")), nullptr);
  EXPECT_FALSE(Stored(zone.GetModelModules(), "oven/oven"));
  EXPECT_FALSE(Stored(zone.GetKeptModelModules(), "oven/oven"));
  EXPECT_TRUE(Stored(zone.GetModelModules(), "kitchen/grill/grill_gas"));
}

TEST_F(AssetZone, ReleasingModulesKeepsOnlyThoseOfModelsLoadedWithAReference) {
  WriteModel("oven", "oven", true);
  WriteModel("fridge", "fridge", true);
  Zone& zone = Enter("level");
  ASSERT_NE(zone.LoadModel("oven", nullptr, nullptr, true, true), nullptr);
  ASSERT_NE(zone.LoadModel("fridge", nullptr, nullptr, false, true), nullptr);
  ASSERT_TRUE(Loaded("fridge/fridge"));

  // Releasing empties the module table; modules in the kept table stay loaded, and the others are
  // unloaded from the host.
  zone.ReleaseModules();
  EXPECT_FALSE(Stored(zone.GetModelModules(), "oven/oven"));
  EXPECT_TRUE(Stored(zone.GetKeptModelModules(), "oven/oven"));
  EXPECT_TRUE(Loaded("oven/oven"));
  EXPECT_FALSE(Loaded("fridge/fridge"));
}

TEST_F(AssetZone, AnImageLoadedByNameIsKeyedByItsNameAndLoadedOnce) {
  WriteImage("icon", SmallImage(0x00C0FFEE));
  Zone& zone = Enter("menu");
  Gfx::Image* image = zone.LoadImage2D("icon");
  ASSERT_NE(image, nullptr);
  // A load by name takes no reference, so the count is 0; the checksum is the name, and a second
  // load returns the same image.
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
  // The part before '|' names the archive zone to read from; the image is keyed by the bare name,
  // so a plain "icon" then finds it.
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
  // A second load returns the same library without reading the file again.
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
  // The second texture shares the first's image, found by header checksum, so the broken header is
  // never read; each texture holds one reference, giving a count of 2.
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
  // Names too long for the library or model paths, including a too-long variation, and null or
  // empty model names all give nullptr.
  EXPECT_EQ(zone.LoadMaterialLibrary(std::string(300, 'm').c_str()), nullptr);
  EXPECT_EQ(zone.LoadModel(std::string(600, 'o').c_str(), nullptr, nullptr, true, true), nullptr);
  EXPECT_EQ(zone.LoadModel("oven", std::string(600, 'v').c_str(), nullptr, true, true), nullptr);
  EXPECT_EQ(zone.LoadModel(nullptr, nullptr, nullptr, true, true), nullptr);
  EXPECT_EQ(zone.LoadModel("", nullptr, nullptr, true, true), nullptr);
  // The failed loads leave the zone able to load a real image.
  EXPECT_NE(zone.LoadImage2D("icon"), nullptr);
}

TEST_F(AssetZone, AnImageAMenuStillHoldsOutlivesItsZoneAndStaysUsable) {
  WriteImage("icon", SmallImage(0x1C0));
  WriteImage("cursor", SmallImage(0xC0C));
  WriteImage("unheld", SmallImage(0x0FF));
  // Models, libraries and the images their textures hold go with the zone, whatever their
  // counts.
  const GfxTool::ImageFiles tile = SmallImage(0x7117);
  WriteTexels(tile);
  disc_.Write("models/oven/oven.model.wii", model_file(false, 600));
  disc_.Write("models/oven/oven.textures.wii",
              TextureFile(600, tile.header.checksum, GfxTool::WriteImageHeader(tile.header)));
  WriteMaterialLibrary("kitchen", {plain(10, 600)});
  Zone& zone = Enter("level");
  // These refs hold a reference to each image; "unheld" is loaded with no reference held.
  Spt::Ref<Gfx::Image> icon = zone.LoadImage2D("icon");
  Spt::Ref<Gfx::Image> cursor = zone.LoadImage2D("cursor");
  ASSERT_TRUE(icon);
  ASSERT_TRUE(cursor);
  ASSERT_NE(zone.LoadImage2D("unheld"), nullptr);
  ASSERT_NE(zone.LoadModel("oven", nullptr, nullptr, true, false), nullptr);
  ASSERT_NE(zone.LoadMaterialLibrary("kitchen"), nullptr);
  ASSERT_NE(zone.GetImage(tile.header.checksum), nullptr);

  // Destroying the zone unlinks icon from every table, but our ref keeps its count at 1, and its
  // texture object still points at its texels.
  Assets().DestroyZone(Id("level"));
  EXPECT_FALSE(icon->IsLinked());
  EXPECT_EQ(icon->GetCount(), 1);
  auto* wii = static_cast<Gfx::WiiImage*>(icon.Get());
  EXPECT_EQ(wii->GetTexObj().image, wii->GetTexels());
  EXPECT_NE(wii->GetTexels(), nullptr);
  // Another zone can take the survivor in; its later release leaves that zone's table.
  Gfx::g_Manager2D->AddImage(cursor.Get());
  EXPECT_EQ(Current().GetImage(cursor->GetChecksum()), cursor.Get());
  // Dropping the last reference removes the image from that zone's table.
  cursor = nullptr;
  EXPECT_EQ(Current().GetImage(Id("cursor")), nullptr);
  // Icon's last reference is released here, at the end of the test.
  icon = nullptr;
}

}  // namespace
