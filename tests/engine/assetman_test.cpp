// The asset manager: its zones and the zone context stack, what the stack refuses, the
// callbacks the graphics layers load through, and the per-frame material update.

#include "engine/assetman.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/wad_manager.h"
#include "core/zone_image.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "gfx/material.h"
#include "gfx/x_image.h"
#include "tests/support/asset_host.h"

namespace {

using Asset::Manager;
using Asset::Zone;

// Short name for the global zone's id; the setup test also checks it equals Id("global"), so
// either spelling can be used in expectations.
constexpr checksum32 kGlobal = Manager::kGlobalZone;

// A material that counts the times it is marked dirty.
class CountingMaterial : public Gfx::Material {
 public:
  uint32_t Sizeof() const override { return sizeof(CountingMaterial); }
  void PostLoad() override {}
  void BindTextures(Gfx::TextureLib*) override {}
  Gfx::PerPassData* GetBasePass(int) override { return nullptr; }
  Gfx::Texture* GetTexture(int) const override { return nullptr; }
  void ApplyStateChanges(int) override {}
  // Only this override has behaviour: it counts calls. The others return null or do nothing, so
  // the material can sit in a library with no passes or textures.
  void MarkDirty() override { ++marks; }

  // Reaches 2 in the dirty-marking test: one mark from TriggerMaterialUpdate and one from the 3D
  // layer's update hook.
  int marks = 0;
};

// Describes one material whose first pass has UV animation with a single ScrollU track entry. The
// name checksum is the checksum plus one, so the two lookups use different keys: scrolling(7)
// gives 7 for GetMaterial and 8 for GetMaterialByNameChecksum.
Support::MaterialDesc scrolling(uint32_t checksum) {
  Support::MaterialDesc desc;
  desc.checksum = checksum;
  desc.name_checksum = checksum + 1;
  desc.passes[0].has_uv_anim = 1;
  desc.passes[0].tracks[Gfx::UVAnimParams::ScrollU] = {{0, 0.5f}};
  return desc;
}

class AssetManager : public Support::AssetHostTest {
 protected:
  // Gives 0 instead of dereferencing when no zone is current, which happens after a zone is
  // destroyed while on the stack or when a missing zone is selected.
  static checksum32 CurrentId() {
    const Zone* zone = Assets().GetCurrentZone();
    return zone != nullptr ? zone->GetId() : 0;
  }
  // Keeps the order GetZones yields, and tests compare whole ordered vectors, so expectations list
  // zones in creation order with global first.
  static std::vector<checksum32> ZoneIds() {
    std::vector<checksum32> ids;
    for (const Zone* zone : Assets().GetZones()) ids.push_back(zone->GetId());
    return ids;
  }
  // The whole context: current zone, depth and every stack entry.
  struct Context {
    const Zone* current;
    uint32_t depth;
    std::vector<checksum32> stack;
    bool operator==(const Context&) const = default;
  };
  // Reads all kStackSize entries, not just those below the depth, so cleared slots above the depth
  // are part of the comparison too.
  static Context Saved() {
    Context context{Assets().GetCurrentZone(), Assets().GetDepth(), {}};
    for (uint32_t i = 0; i < Manager::kStackSize; ++i) context.stack.push_back(Assets().GetStackEntry(i));
    return context;
  }
};

TEST_F(AssetManager, SetupMakesGlobalCurrentAtDepthZeroAndAPushPopOfItKeepsThat) {
  ASSERT_TRUE(Assets().ZoneExists(kGlobal));
  EXPECT_EQ(kGlobal, Id("global"));
  EXPECT_EQ(ZoneIds(), std::vector<checksum32>{kGlobal});
  EXPECT_EQ(Current().GetFlags(), Manager::kFlagKeep);
  EXPECT_EQ(CurrentId(), kGlobal);
  EXPECT_EQ(Assets().GetDepth(), 0u);
  EXPECT_EQ(Assets().GetStackEntry(0), kGlobal);
  EXPECT_TRUE(Assets().GetModule());
  EXPECT_EQ(Assets().GetModule().Get(), Host().FindModule("asset").Get());

  // Pushing the zone that is already current saves it at entry 0, and the pop brings it back,
  // leaving depth 0 as before.
  EXPECT_TRUE(Assets().PushZoneContext(kGlobal));
  EXPECT_TRUE(Assets().PopZoneContext());
  EXPECT_EQ(CurrentId(), kGlobal);
  EXPECT_EQ(Assets().GetDepth(), 0u);
}

TEST_F(AssetManager, PopsComeBackInReverseAndClearTheEntriesTheyRead) {
  Assets().CreateNewZone(Id("a"), 0);
  Assets().CreateNewZone(Id("b"), 0);
  Assets().PushZoneContext(Id("a"));
  Assets().PushZoneContext(Id("b"));
  EXPECT_EQ(CurrentId(), Id("b"));
  EXPECT_EQ(Assets().GetStackEntry(0), kGlobal);
  EXPECT_EQ(Assets().GetStackEntry(1), Id("a"));

  // The first push saved global at entry 0 and the second saved "a" at entry 1. Each pop restores
  // the zone at the top entry and zeroes that entry, so entry 1 and then entry 0 read 0.
  Assets().PopZoneContext();
  EXPECT_EQ(CurrentId(), Id("a"));
  EXPECT_EQ(Assets().GetStackEntry(1), 0u);
  Assets().PopZoneContext();
  EXPECT_EQ(CurrentId(), kGlobal);
  EXPECT_EQ(Assets().GetStackEntry(0), 0u);
  EXPECT_EQ(Assets().GetDepth(), 0u);
}

TEST_F(AssetManager, SetZoneContextDiscardsTheStack) {
  Assets().CreateNewZone(Id("a"), 0);
  Assets().CreateNewZone(Id("x"), 0);
  Assets().PushZoneContext(Id("a"));
  Assets().PushZoneContext(kGlobal);
  // Switches straight to "x" and drops both saved entries; the depth goes back to 0.
  Assets().SetZoneContext(Id("x"));
  EXPECT_EQ(CurrentId(), Id("x"));
  EXPECT_EQ(Assets().GetDepth(), 0u);

  Assets().PushZoneContext(Id("a"));
  // Because the depth was reset, this push writes entry 0 again, now holding "x" rather than
  // global.
  EXPECT_EQ(Assets().GetStackEntry(0), Id("x"));
  Assets().PopZoneContext();
  EXPECT_EQ(CurrentId(), Id("x"));
}

TEST_F(AssetManager, DestroyAllZonesKeepsTheKeptZonesAndMakesGlobalCurrent) {
  Assets().CreateNewZone(Id("menu"), Manager::kFlagKeep);
  Assets().CreateNewZone(Id("level"), 0);
  // Flags 3 survive DestroyAllZones and flags 1 do not, like "menu" with kFlagKeep against "level"
  // with 0. "level" is destroyed even though it is on the stack, and the stack is reset to global
  // at depth 0.
  Assets().CreateNewZone(Id("kept"), 3);
  Assets().CreateNewZone(Id("front"), 1);
  Assets().PushZoneContext(Id("menu"));
  Assets().PushZoneContext(Id("level"));

  Assets().DestroyAllZones();
  EXPECT_EQ(ZoneIds(), (std::vector<checksum32>{kGlobal, Id("menu"), Id("kept")}));
  EXPECT_EQ(CurrentId(), kGlobal);
  EXPECT_EQ(Assets().GetDepth(), 0u);
  EXPECT_EQ(Assets().GetStackEntry(0), kGlobal);
}

TEST_F(AssetManager, TwoZonesOfOneIdAreTwoAndDestroyZoneTakesTheOlder) {
  Zone* older = Assets().CreateNewZone(Id("dup"), 0);
  Zone* newer = Assets().CreateNewZone(Id("dup"), 0);
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  EXPECT_NE(older, newer);
  // With duplicate ids, get_zone returns the zone created first.
  EXPECT_EQ(Assets().get_zone(Id("dup")), older);

  // Removes only the older zone, so the same id now finds the newer one; an unknown id destroys
  // nothing.
  Assets().DestroyZone(Id("dup"));
  EXPECT_EQ(Assets().get_zone(Id("dup")), newer);
  Assets().DestroyZone(Id("none"));  // nothing to destroy
  EXPECT_EQ(ZoneIds(), (std::vector<checksum32>{kGlobal, Id("dup")}));
}

TEST_F(AssetManager, DestroyingTheCurrentZoneMakesGlobalCurrent) {
  Assets().CreateNewZone(Id("level"), 0);
  Assets().SetZoneContext(Id("level"));
  Assets().DestroyZone(Id("level"));
  EXPECT_EQ(CurrentId(), kGlobal);
}

// Stack entries are checksum32 ids, not pointers. Popping looks "level" up again, finds nothing,
// and leaves no zone current until SetZoneContext picks an existing zone.
TEST_F(AssetManager, AZoneDestroyedWhileOnTheStackLeavesNoneCurrentWhenPopped) {
  Assets().CreateNewZone(Id("level"), 0);
  Assets().SetZoneContext(Id("level"));
  Assets().PushZoneContext(kGlobal);
  Assets().DestroyZone(Id("level"));
  Assets().PopZoneContext();
  EXPECT_EQ(Assets().GetCurrentZone(), nullptr);
  Assets().SetZoneContext(kGlobal);
  EXPECT_EQ(CurrentId(), kGlobal);
}

TEST_F(AssetManager, TheStackRefusesAnOverflowAnUnderflowAndAPushWithoutACurrentZone) {
  // kStackSize pushes fill the stack; the next push returns false and Saved() shows nothing moved.
  for (uint32_t i = 0; i < Manager::kStackSize; ++i) ASSERT_TRUE(Assets().PushZoneContext(kGlobal));
  const Context full = Saved();
  EXPECT_FALSE(Assets().PushZoneContext(kGlobal));
  EXPECT_EQ(Saved(), full);

  for (uint32_t i = 0; i < Manager::kStackSize; ++i) ASSERT_TRUE(Assets().PopZoneContext());
  const Context empty = Saved();
  // At depth 0 a pop returns false and leaves the context as it was.
  EXPECT_FALSE(Assets().PopZoneContext());
  EXPECT_EQ(Saved(), empty);

  // A zone that does not exist leaves none current; there is then nothing to save.
  ASSERT_TRUE(Assets().PushZoneContext(Id("missing")));
  EXPECT_EQ(Assets().GetCurrentZone(), nullptr);
  const Context none = Saved();
  EXPECT_FALSE(Assets().PushZoneContext(kGlobal));
  EXPECT_EQ(Saved(), none);
  ASSERT_TRUE(Assets().PopZoneContext());
  EXPECT_EQ(CurrentId(), kGlobal);
}

// With no current zone, every 2D and 3D callback returns null. AddImage leaves the image unlinked,
// and the material update hook runs without any zone to visit.
TEST_F(AssetManager, TheCallbacksGiveNullAndChangeNothingWithoutACurrentZone) {
  Assets().SetZoneContext(Id("missing"));
  ASSERT_EQ(Assets().GetCurrentZone(), nullptr);
  char name[] = "icon";
  EXPECT_EQ(Gfx::g_Manager2D->GetImage(name), nullptr);
  EXPECT_EQ(Gfx::g_Manager2D->GetImageByChecksum(Id("icon")), nullptr);
  Spt::Ref<Gfx::Image> image = Gfx::Manager2D::CreateImage();
  Gfx::g_Manager2D->AddImage(image.Get());
  EXPECT_FALSE(image->IsLinked());
  EXPECT_EQ(Gfx::g_Manager3D->GetModelLoader()("oven", "", "", true, true), nullptr);
  EXPECT_EQ(Gfx::g_Manager3D->GetMaterial(1), nullptr);
  EXPECT_EQ(Gfx::g_Manager3D->GetMaterialByNameChecksum(1), nullptr);
  Gfx::g_Manager3D->GetMaterialUpdate()();
}

TEST_F(AssetManager, ZonesAreNotMirroredOnTheArchiveManagerUnlessAsked) {
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    Manager::Shutdown();
    // The flag passed to Setup decides whether zone creation and the context stack are mirrored on
    // Wad::g_Manager. Either way, DestroyAllZones leaves no "level" zone there.
    ASSERT_TRUE(Manager::Setup(mirror));
    Assets().CreateNewZone(Id("level"), 0);
    Assets().PushZoneContext(Id("level"));
    EXPECT_EQ(Wad::g_Manager->ZoneExists(Id("level")), mirror);
    EXPECT_EQ(Wad::g_Manager->GetZoneContextDepth(), mirror ? 1u : 0u);
    Assets().PopZoneContext();
    Assets().DestroyAllZones();
    EXPECT_FALSE(Wad::g_Manager->ZoneExists(Id("level")));
  }
}

TEST_F(AssetManager, TheUpdateTaskHandsTheGameTimeToEveryZonesMaterials) {
  WriteMaterialLibrary("water", {scrolling(1)});
  Assets().CreateNewZone(Id("level"), 0);
  // Loading the same library once with global current and once with "level" current gives each
  // zone its own material 1, so the two pointers differ.
  ASSERT_NE(Current().LoadMaterialLibrary("water"), nullptr);
  Assets().PushZoneContext(Id("level"));
  ASSERT_NE(Current().LoadMaterialLibrary("water"), nullptr);
  Assets().PopZoneContext();
  Gfx::Material* global = Current().GetMaterialLib().GetMaterialByChecksum(1);
  Gfx::Material* level = Assets().get_zone(Id("level"))->GetMaterialLib().GetMaterialByChecksum(1);
  ASSERT_NE(global, nullptr);
  ASSERT_NE(level, nullptr);
  ASSERT_NE(global, level);

  // The first update starts the material clock; the two after it run 250 ms of game time.
  for (int i = 0; i < 3; ++i) Frame(125);
  // Three 125 ms frames: the first only starts the clock, and the next two add 125 each, giving
  // 250 in both zones.
  EXPECT_EQ(global->GetCurrentFrame(), 250u);
  EXPECT_EQ(level->GetCurrentFrame(), 250u);
}

TEST_F(AssetManager, AMaterialUpdateMarksTheMaterialsOfEveryZoneDirty) {
  Assets().CreateNewZone(Id("level"), 0);
  CountingMaterial in_global;
  CountingMaterial in_level;
  Current().GetMaterialLib().AddMaterial(&in_global);
  Assets().get_zone(Id("level"))->GetMaterialLib().AddMaterial(&in_level);

  // Each of the two calls marks every zone's materials once, and both materials reach 2.
  Assets().TriggerMaterialUpdate();
  Gfx::g_Manager3D->GetMaterialUpdate()();  // the 3D layer's hook
  EXPECT_EQ(in_global.marks, 2);
  EXPECT_EQ(in_level.marks, 2);
}

TEST_F(AssetManager, TheMaterialLookupsAnswerFromTheCurrentZone) {
  WriteMaterialLibrary("water", {scrolling(7)});
  Assets().CreateNewZone(Id("level"), 0);
  Assets().PushZoneContext(Id("level"));
  Gfx::MaterialLib* library = Current().LoadMaterialLibrary("water");
  ASSERT_NE(library, nullptr);
  // While "level" is current, both the checksum lookup and the name lookup find the library's
  // first material.
  EXPECT_EQ(Gfx::g_Manager3D->GetMaterial(7), library->GetMaterial(0));
  EXPECT_EQ(Gfx::g_Manager3D->GetMaterialByNameChecksum(8), library->GetMaterial(0));
  Assets().PopZoneContext();
  // After the pop, global is current and does not hold the material, so both lookups give null.
  EXPECT_EQ(Gfx::g_Manager3D->GetMaterial(7), nullptr);
  EXPECT_EQ(Gfx::g_Manager3D->GetMaterialByNameChecksum(8), nullptr);
}

TEST_F(AssetManager, AnImageByChecksumIsFoundOnlyInTheCurrentZone) {
  WriteImage("icon", SmallImage(0x1234));
  Assets().CreateNewZone(Id("menu"), Manager::kFlagKeep);
  Assets().PushZoneContext(Id("menu"));
  char name[] = "icon";
  // Loads "icon" into "menu", the current zone, so the checksum lookup that follows finds the same
  // image there.
  Gfx::Image* image = Gfx::g_Manager2D->GetImage(name);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Gfx::g_Manager2D->GetImageByChecksum(Id("icon")), image);
  Assets().PopZoneContext();
  // With global current again, the checksum loader finds nothing, because the image lives only in
  // "menu".
  EXPECT_EQ(Asset::s_load_image_by_checksum(Id("icon")), nullptr);
}

TEST_F(AssetManager, TheCoresZoneImagesComeFromTheCurrentZoneOrAreFoundInTheNamedOne) {
  WriteImage("UI_Home_Button_Disallowed", SmallImage(0x1234));
  WriteImage("banner", SmallImage(0x5678));
  // The current zone ("global") loads what it lacks; another zone is only searched.
  Gfx::Image* icon = ZoneImage::Find(ZoneImage::kCurrentZone, "UI_Home_Button_Disallowed");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ZoneImage::Find(kGlobal, "UI_Home_Button_Disallowed"), icon);
  Assets().CreateNewZone(Id("menu"), Manager::kFlagKeep);
  // A named zone other than the current one is only searched: "menu" lacks "banner", and an id
  // with no zone gives null.
  EXPECT_EQ(ZoneImage::Find(Id("menu"), "banner"), nullptr);
  EXPECT_EQ(ZoneImage::Find(Id("nowhere"), "UI_Home_Button_Disallowed"), nullptr);

  Manager::Shutdown();
  // After Shutdown there is no manager and no current zone, so nothing can be loaded.
  EXPECT_EQ(ZoneImage::Find(ZoneImage::kCurrentZone, "banner"), nullptr);
}

}  // namespace
