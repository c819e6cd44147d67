// The main module at the end of the engine's set-up: created, registered and started, its
// start hands over to the start-up script, and shut-down takes it down again.

#include <gtest/gtest.h>

#include <string>

#include "core/crc.h"
#include "core/input.h"
#include "core/memcard_man.h"
#include "core/wad_manager.h"
#include "core/zav_aud_manager.h"
#include "engine/assetman.h"
#include "engine/game_timers.h"
#include "engine/gamestate.h"
#include "engine/modman.h"
#include "game/cooking/game_element_registry.h"
#include "game/s_setup.h"
#include "game/screens/mainmod.h"
#include "obj/collision_manager.h"
#include "obj/element_factory.h"
#include "obj/elements/trigger_element.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/event_manager.h"
#include "obj/physics_manager.h"
#include "obj/partition.h"
#include "obj/path_manager.h"
#include "gfx/blob_shadow.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "gfx/image.h"
#include "platform/pad.h"
#include "platform/vi.h"
#include "script/host/script_manager.h"
#include "tests/support/disc_source.h"
#include "tests/support/script_desc.h"
#include "tests/support/script_host.h"
#include "tests/support/script_literal.h"
#include "tests/support/wad_writer.h"
#include "tools/lib/image_writer.h"

namespace {

// "startup" loads "wad/sample.wad" (waiting) and counts its run; "shutdown" unloads it.
const char* const kStartupModule = R"(
.body
  push_int 0
  declare 'started'->slot
  assign
  push_nil
  return
.end
.function startup
  push_str "sys"
  import
  dot_s 'LoadWad'
  push_str "sample"
  push_nil
  push_true
  push_int 3
  call
  push_ident 'started'
  push_data 'started'
  push_int 1
  add
  ref module ->slot
  assign
  push_nil
  return
.end
.function shutdown
  push_str "sys"
  import
  dot_s 'UnloadWad'
  push_str "sample"
  push_int 1
  call
  push_nil
  return
.end
)";

// One named event, as triggers name them.
const std::string kEventList = Support::ModuleDeclaring(
    {{"door_opened", Support::ScriptLiteral::Struct({{"components", Support::ScriptLiteral::Struct({})}})}});

// True when the archive manager holds an archive under the CRC of this path.
bool holds(const char* archive) {
  return Wad::g_Manager->GetWAD(Crc::GenerateCRCFromString(archive)) != nullptr;
}

// Writes the scripts that set-up loads and a sample archive onto the test disc, then starts the
// core and input with one pad connected.
class MainModuleSetup : public Support::ScriptHostTest {
 protected:
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule},
                  {"scripts/mdl.o", Support::kEmptyModule},
                  {"scripts/permanent.o", Support::kEmptyModule},
                  {"scripts/startup.o", kStartupModule},
                  {"scripts/asset.o", Support::DiscSource("startup_scripts/scripts/asset.q")},
                  {"scripts/assetlist/assets_global.o",
                   Support::DiscSource("startup_scripts/scripts/assetlist/assets_global.q")},
                  {"scripts/assetlist/assets_UI_MainMenu.o",
                   Support::DiscSource("startup_scripts/scripts/assetlist/assets_UI_MainMenu.q")},
                  {"scripts/component_list.o", Support::DiscSource("startup_scripts/scripts/component_list.q")},
                  {"scripts/event_list.o", kEventList}});
    const std::string text = "sample";
    // The archive startup loads: one file, sample.txt, holding the text "sample".
    disc_.Write("wad/sample.wad", Support::WadArchive({{"sample.txt", {text.begin(), text.end()}}}));
    StartCore();
    Inp::Manager::Setup();
    Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  }
  void TearDown() override {
    // Pads are reset after the base tear-down so the next test starts with none connected.
    Support::ScriptHostTest::TearDown();
    Plat::Test::ResetPads();
  }
};

// The start-up scripts archive must be held before set-up, and must be released once set-up has
// run startup.
TEST_F(MainModuleSetup, SetupStartsTheMainModuleWhichRunsStartupAndShutdownTakesItDown) {
  ASSERT_TRUE(holds("wad/startup_scripts.wad"));
  ASSERT_TRUE(Game::s_setup());
  ASSERT_NE(Mdl::g_Manager, nullptr);
  Mdl::Module* main = Mdl::g_Manager->GetModule(Mdl::Main::kName);
  ASSERT_NE(main, nullptr);
  // The main module is reached both by its kName and by the CRC of "Main".
  EXPECT_EQ(Mdl::g_Manager->GetModule(Crc::GenerateCRCFromString("Main")), main);
  EXPECT_TRUE(main->Running());
  EXPECT_NE(Obj::g_ElementFactory, nullptr);
  EXPECT_NE(Obj::g_Manager, nullptr);
  EXPECT_GT(Obj::CountElementTypes().managed, 0) << "the element types are registered";
  EXPECT_NE(Obj::g_PartitionSystem, nullptr);
  EXPECT_NE(Collision::g_Manager, nullptr);
  ASSERT_NE(Physics::g_Manager, nullptr);
  EXPECT_EQ(Physics::g_Manager->GetWorld(), nullptr);  // a level makes the world
  ASSERT_NE(Obj::g_EventManager, nullptr);
  EXPECT_EQ(Obj::g_EventManager->GetComponentCount(), 0) << "the sample disc's table is empty";
  EXPECT_NE(Path::g_Manager, nullptr);
  EXPECT_NE(Obj::g_GameStateManager, nullptr);
  EXPECT_NE(Tmr::g_TimerManager, nullptr);
  EXPECT_NE(Zav::Audio::g_Manager, nullptr);
  EXPECT_NE(Memcard::g_Manager, nullptr);
  ASSERT_NE(Gfx::g_BlobShadowManager, nullptr);
  // The blob shadow manager is made with 128 shadows.
  EXPECT_EQ(Gfx::g_BlobShadowManager->GetCapacity(), 128u);
  // startup adds one to started each time it runs, so 1 means it ran exactly once.
  EXPECT_EQ(Support::ModuleInteger("startup", "started"), 1);
  EXPECT_TRUE(Host().FindModule("permanent"));
  EXPECT_TRUE(holds("wad/sample.wad"));
  EXPECT_FALSE(holds("wad/startup_scripts.wad"));

  // Shut-down runs the shutdown function, which unloads sample.wad, and clears every global
  // checked above.
  Game::s_shutdown();
  EXPECT_EQ(Obj::g_ElementFactory, nullptr);
  EXPECT_EQ(Obj::g_Manager, nullptr);
  EXPECT_EQ(Obj::g_PartitionSystem, nullptr);
  EXPECT_EQ(Collision::g_Manager, nullptr);
  EXPECT_EQ(Physics::g_Manager, nullptr);
  EXPECT_EQ(Path::g_Manager, nullptr);
  EXPECT_EQ(Obj::g_EventManager, nullptr);
  EXPECT_EQ(Obj::g_GameStateManager, nullptr);
  EXPECT_EQ(Tmr::g_TimerManager, nullptr);
  EXPECT_EQ(Zav::Audio::g_Manager, nullptr);
  EXPECT_EQ(Memcard::g_Manager, nullptr);
  EXPECT_EQ(Gfx::g_BlobShadowManager, nullptr);
  EXPECT_EQ(Mdl::g_Manager, nullptr);
  EXPECT_EQ(Script::g_Manager, nullptr);
  EXPECT_FALSE(holds("wad/sample.wad"));
}

// The event list is read while the start-up archive is open; a trigger made after the archive is
// released must still resolve door_opened.
TEST_F(MainModuleSetup, ATriggerMadeAfterTheStartupArchiveClosedStillFindsItsNamedEvent) {
  ASSERT_TRUE(Game::s_setup());
  ASSERT_FALSE(holds("wad/startup_scripts.wad"));
  // The main module's start registered "trigger" with the game's other element types.
  {
    using Support::Desc;
    // The description gives the object one trigger element whose enter_event names door_opened.
    Obj::Object* object = Obj::g_Manager->CreateObject(
        Desc().Struct("elements", Desc().Struct("trigger", Desc().Ident("enter_event", "door_opened"))).handle);
    ASSERT_NE(object, nullptr);
    const auto* trigger = static_cast<const Obj::TriggerElement*>(object->GetElement(Obj::TriggerElement::kType));
    ASSERT_NE(trigger, nullptr);
    EXPECT_TRUE(trigger->GetEnterEvent());
  }
  Game::s_shutdown();
}

// Stopping the main module keeps zones flagged kFlagKeep and destroys the rest, even the zone that
// is the current context.
TEST_F(MainModuleSetup, TheMainModulesStopDestroysTheAssetZonesThatAreNotKept) {
  ASSERT_TRUE(Game::s_setup());
  ASSERT_NE(Asset::g_Manager, nullptr);
  Asset::Manager& assets = *Asset::g_Manager;
  assets.CreateNewZone(Crc::GenerateCRCFromString("menu"), Asset::Manager::kFlagKeep);
  assets.CreateNewZone(Crc::GenerateCRCFromString("level"), 0);
  assets.SetZoneContext(Crc::GenerateCRCFromString("level"));

  Mdl::g_Manager->StopModule(Mdl::Main::kName);
  EXPECT_TRUE(assets.ZoneExists(Crc::GenerateCRCFromString("menu")));
  EXPECT_FALSE(assets.ZoneExists(Crc::GenerateCRCFromString("level")));
  ASSERT_NE(assets.GetCurrentZone(), nullptr);
  // With the level zone gone, the current zone falls back to the global zone.
  EXPECT_EQ(assets.GetCurrentZone()->GetId(), Asset::Manager::kGlobalZone);
  Game::s_shutdown();
  EXPECT_EQ(Asset::g_Manager, nullptr);
}

// The sample disc's own asset module and lists.
TEST_F(MainModuleSetup, TheMainModulesStartLoadsTheGlobalListIntoGlobalAndTheMenuListIntoMenu) {
  // One 4 by 4 true-colour image, every pixel the same, whose header is written under both names;
  // both share the single texel file named by the header's checksum.
  const GfxTool::ImageFiles image =
      GfxTool::TrueColorImage(0x600D, {4, 4, std::vector<Plat::Gx::Color>(16, Plat::Gx::Color{1, 2, 3, 255})}, 1, false);
  for (const char* name : {"UI_Pointer", "UI_MainMenu_Backdrop"}) {
    disc_.Write(std::string("images/") + name + ".img.wii", GfxTool::WriteImageHeader(image.header));
  }
  disc_.Write(GfxTool::TexelFileName(image.header.checksum), image.texels);
  // Video output and the 2D and 3D managers are set up before set-up so the asset lists can load
  // images.
  Plat::Test::SetVideoOutput({Plat::Vi::kTvFormatNtsc, false});
  Gfx::Manager3D::Setup(nullptr);
  Gfx::Manager2D::Setup();
  ASSERT_TRUE(Game::s_setup());

  const Asset::Zone* global = Asset::g_Manager->get_zone(Asset::Manager::kGlobalZone);
  ASSERT_NE(global, nullptr);
  const Gfx::Image* pointer = global->GetImage(Crc::GenerateCRCFromString("UI_Pointer"));
  // Reports -1 when the image is missing, so a failure shows absence apart from a wrong count.
  EXPECT_EQ(pointer != nullptr ? pointer->GetCount() : -1, 1);
  // The menus made the zone "menu" before the lists were loaded.
  const Asset::Zone* menu = Asset::g_Manager->get_zone(Crc::GenerateCRCFromString("menu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(menu->GetImage(Crc::GenerateCRCFromString("UI_MainMenu_Backdrop")), nullptr);
  // The backdrop goes only into the menu zone, not the global one.
  EXPECT_EQ(global->GetImage(Crc::GenerateCRCFromString("UI_MainMenu_Backdrop")), nullptr);
  EXPECT_EQ(Asset::g_Manager->GetCurrentZone(), global);
  // After loading, the current zone is global and the depth is back at 0.
  EXPECT_EQ(Asset::g_Manager->GetDepth(), 0u);
  Game::s_shutdown();
  // The 3D manager and video are taken down here because the test set them up itself.
  Gfx::Manager3D::Shutdown();
  Plat::Test::ResetVideo();
}

}  // namespace
