#include "game/screens/mainmod.h"

#include "core/crc.h"
#include "core/memcard_man.h"
#include "core/wad_manager.h"
#include "core/zav_aud_manager.h"
#include "engine/assetman.h"
#include "engine/game_timers.h"
#include "engine/gamestate.h"
#include "game/cooking/game_element_registry.h"
#include "gfx/blob_shadow.h"
#include "gfx/gfx3d.h"
#include "menu/menu.h"
#include "obj/collision_manager.h"
#include "obj/element_factory.h"
#include "obj/elements/state_machine_element.h"
#include "obj/event_manager.h"
#include "obj/manager.h"
#include "obj/partition.h"
#include "obj/path_manager.h"
#include "obj/physics_manager.h"
#include "script/host/script_manager.h"
#include "script/vm/qelvm_array.h"

namespace Mdl {

namespace {

constexpr const char* kStartupScriptsArchive = "wad/startup_scripts.wad";
constexpr unsigned int kBlobShadows = 128;
constexpr int kMenuWidth = 640;

Qel::Handle<Qel::ModuleInterface> load_module(const char* name) {
  if (Script::g_Manager == nullptr) return {};
  return Script::g_Manager->LoadModule(name, Qel::Handle<Qel::ThreadInterface>());
}

// "LoadAssetList" of the script module "asset" with the list, into the zone; then, while
// the zone is still current, `then` when given.
void load_asset_list(const char* zone, const char* list, void (*then)() = nullptr) {
  if (Asset::g_Manager == nullptr || Script::g_Manager == nullptr) return;
  Qel::HBHandle<Qel::ArrayInterface> arguments = Script::g_Manager->NewArray(1);
  if (!arguments) return;
  Qel::Variant path;
  path = Script::g_Manager->GetString(list);
  arguments->SetValueByIndex(0, path);
  if (!Asset::g_Manager->PushZoneContext(Crc::GenerateCRCFromString(zone))) return;
  Script::g_Manager->ExecuteScript("asset", "LoadAssetList", arguments);
  if (then != nullptr) then();
  Asset::g_Manager->PopZoneContext();
}

// The module is loaded for the call only; it is imported, so it stays known to the machine.
void run_startup_function(const char* function) {
  if (!load_module("startup")) return;
  Script::g_Manager->ExecuteScript("startup", function);
}

}  // namespace

// The order is the design: each step uses what the steps before it brought up.
void Main::start() {
  // Still to come first: the random seed.
  Memcard::Manager::Setup();
  // Game-level audio: 10 of the audio channels play sound effects, from the default pool.
  Zav::Audio::Manager::Setup(10, 0);
  // The object layer: the element factory, the object manager, every element type, then
  // the partition system.
  Obj::ElementFactory::Setup();
  Obj::Manager::Setup();
  Obj::RegisterGameElements();
  Obj::PartitionSystem::Setup();
  // The menus: 640 units wide and as high as the frame buffer.
  Menu::Manager::Setup(kMenuWidth, Gfx::g_Manager3D == nullptr ? 0 : Gfx::g_Manager3D->GetBufferHeight());
  // Still to come here: the pointer region.
  Collision::Manager::Setup();
  Physics::Manager::Setup();
  Obj::EventManager::Setup();
  Path::Manager::Setup();
  // Still to come here: the cursor and camera transitions.
  Tmr::TimerManager::Setup();
  // Still to come, before the scripts: the rest of the services the screens share, the
  // screen modules' registration and the minigames.
  // The game state, once the game's own managers are up and before the settings take
  // their entries.
  Obj::GameStateManager::Setup();

  // The assets every screen shares, with the blob shadows made in their zone, then the
  // main menu's.
  load_asset_list("global", "assetlist/assets_global", [] { Gfx::BlobShadowManager::Setup(kBlobShadows); });
  load_asset_list("menu", "assetlist/assets_UI_MainMenu");
  permanent_ = load_module("permanent");
  event_list_ = load_module("event_list");
  // The scripts take over from here: "startup" starts the first screen through "mdl".
  run_startup_function("startup");
  // The start-up code loaded the start-up scripts before this module existed; they have
  // been imported by now.
  if (Wad::g_Manager != nullptr) {
    Wad::g_Manager->UnloadWAD(Crc::GenerateCRCFromString(kStartupScriptsArchive));
  }
}

// The reverse of start.
void Main::stop() {
  Gfx::BlobShadowManager::Shutdown();
  run_startup_function("shutdown");
  if (Asset::g_Manager != nullptr) Asset::g_Manager->DestroyAllZones();
  permanent_ = Qel::Handle<Qel::ModuleInterface>();
  event_list_ = Qel::Handle<Qel::ModuleInterface>();
  Obj::StateMachineElementManager::Unload();
  // Still to come after it: the minigames.
  // The first shared service to go: the game state.
  Obj::GameStateManager::Shutdown();
  Menu::Manager::Shutdown();
  Zav::Audio::Manager::Shutdown();
  Obj::Manager::Shutdown();
  Obj::PartitionSystem::Shutdown();
  Obj::ElementFactory::Shutdown();
  Path::Manager::Shutdown();
  Obj::EventManager::Shutdown();
  Collision::Manager::Shutdown();
  Physics::Manager::Shutdown();
  // Still to come here: the cursor and camera transitions.
  Tmr::TimerManager::Shutdown();
  // Still to come here: the rest of the shared services.
  Memcard::Manager::Shutdown();
  // Still to come last: the data archives.
}

}  // namespace Mdl
