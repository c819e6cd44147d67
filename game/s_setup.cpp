#include "game/s_setup.h"

#include <cstdint>
#include <cstdio>

#include "core/config.h"
#include "core/input.h"
#include "core/mainloop.h"
#include "core/mem_manager.h"
#include "core/mim.h"
#include "core/spt.h"
#include "core/startup.h"
#include "core/sys_aud_format.h"
#include "core/sys_aud_manager.h"
#include "core/sys_aud_music.h"
#include "core/wad_manager.h"
#include "core/x_sys_aud_device.h"
#include "engine/assetman.h"
#include "engine/game_timer.h"
#include "engine/modman.h"
#include "engine/strings.h"
#include "gfx/font.h"
#include "gfx/gfx2d.h"
#include "gfx/image.h"
#include "gfx/volume_manager.h"
#include "gfx/x_gfx3d.h"
#include "game/screens/mainmod.h"
#include "platform/pad.h"
#include "script/host/install_modules.h"
#include "script/host/script_manager.h"
#include "script/host/sys_module.h"

namespace Game {

namespace {

// The music streamer's ring: 7,000 ms of stereo ADPCM at 44,100 Hz, refilled below 3,000 ms.
constexpr int kAudioChannels = 32;
constexpr int kMusicChannels = 2;
constexpr int kMusicRate = 44100;
constexpr int kMusicBufferMs = 7000;
constexpr int kMusicRefillMs = 3000;

constexpr const char* kGameStrings = "GameStrings";

constexpr const char* kFonts[] = {"font_14",      "font_18",      "font_36", "mini_7", "ariblk_32",
                                  "quicknote_14", "quicknote_18", "form_11", "tip_18"};

Sys::Audio::Device* s_audio_device = nullptr;
// The bank "GameStrings", while the strings manager holds it.
const Strings::Bank* s_game_strings = nullptr;

// Only in "europe" does the language choose a tag; the language asked for is the one the
// game ships in ("english"), so no tag is set and the untagged strings load.
void s_language_tag_setup() {
  if (Config::GetTerritory() != Config::territory_europe) return;
  Strings::g_Manager->SetLanguageTag(Strings::LanguageTag(Config::GetLanguage(false)));
}

bool s_strings_setup() {
  if (!Strings::Manager::Setup()) return false;
  s_language_tag_setup();
  s_game_strings = Strings::g_Manager->Load(kGameStrings);
  return true;
}

Mdl::Main* s_main_mod = nullptr;
Spt::Ref<Gfx::Image> s_home_button_disallowed;

// The image that stands for a refused Home Button is held from start-up to shut-down; the
// load screens come in the shape of the screen.
void s_load_startup_images() {
  Asset::Manager* assets = Asset::g_Manager;
  if (assets != nullptr && assets->PushZoneContext(Asset::Manager::kGlobalZone)) {
    Asset::Zone* zone = assets->GetCurrentZone();
    if (zone != nullptr) s_home_button_disallowed = zone->LoadImage2D(kHomeButtonDisallowedImage);
    assets->PopZoneContext();
  }
  if (Wad::g_Manager == nullptr) return;
  Startup::WaitForJob(
      Wad::g_Manager->LoadWAD(LoadScreensArchive(), nullptr, nullptr, Mem::heap_assets, Mem::heap_main_front, 0));
}

void s_input_map_setup() {
  if (Inp::g_Manager != nullptr) Inp::g_Manager->SetInputMap(nullptr);
}

void s_handlers_setup() {
  if (Mim::Manager::Setup() != nullptr) Mim::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0, false);
}

bool s_audio_setup() {
  s_audio_device = Sys::Audio::CreateDefaultDevice();
  return Sys::Audio::Manager::Setup(s_audio_device, kAudioChannels);
}

bool s_music_setup(Mlp::Manager& loop) {
  Sys::Audio::Format format;
  format.Set(Sys::Audio::kFormatKzaAdpcm, kMusicChannels, kMusicRate);
  Sys::Audio::Music* music = Sys::Audio::Music::Setup(format, kMusicBufferMs, kMusicRefillMs);
  if (music == nullptr) return false;
  loop.AddSystemTask(*music->GetTask());
  return true;
}

// The fonts, in the order of the font list; one that cannot be loaded is left out.
void s_fonts_setup() {
  if (Font::g_Manager == nullptr) return;
  for (const char* font : kFonts) Font::g_Manager->LoadFont(font);
}

// The input devices' task before the handlers' task, then the game clock's.
void s_tasks_setup(Mlp::Manager& loop) {
  if (Inp::g_Manager != nullptr) loop.AddSystemTask(Inp::g_Manager->GetProcessDevicesTask());
  if (Mim::g_Manager != nullptr) loop.AddSystemTask(Mim::g_Manager->GetProcessHandlersTask());
  if (Tmr::g_Manager != nullptr) loop.AddLogicTask(Tmr::g_Manager->GetUpdateTask());
}

// What the strings and the clock hold once the game has run.
void s_report() {
  if (s_game_strings != nullptr) {
    std::printf("ruko: \"%s\" holds %u strings\n", kGameStrings,
                static_cast<unsigned int>(s_game_strings->GetNumStrings()));
  } else {
    std::printf("ruko: no \"%s\" loaded\n", kGameStrings);
  }
  if (Tmr::g_Manager != nullptr) {
    std::printf("ruko: game time %u ms after %u clock updates\n",
                static_cast<unsigned int>(Tmr::g_Manager->GetGameTime()),
                static_cast<unsigned int>(Tmr::g_Manager->GetFrameCount()));
  }
}

// The module manager, then the volume manager.
void s_modules_setup() {
  Mdl::Manager::Setup();
  Gfx::VolumeManager::Setup();
}

// The main module's start brings up the rest of the game at once.
void s_main_module_setup() {
  if (Mdl::g_Manager == nullptr) return;
  s_main_mod = new Mdl::Main();
  if (s_main_mod == nullptr) return;
  Mdl::g_Manager->RegisterModule(*s_main_mod);
  Mdl::g_Manager->StartModule(*s_main_mod);
}

// Every module stops, the screens before the main module, which is deleted then.
void s_main_module_shutdown() {
  if (Mdl::g_Manager != nullptr) {
    Mdl::g_Manager->UnlockAllModules();
    Mdl::g_Manager->StopAllModules();
  }
  delete s_main_mod;
  s_main_mod = nullptr;
  if (Mdl::g_Manager != nullptr) Mdl::g_Manager->UnregisterAllModules();
}

}  // namespace

const char* LoadScreensArchive() {
  const bool wide = Gfx::g_WiiManager3D != nullptr && Gfx::g_WiiManager3D->IsWideScreen();
  return wide ? kWideLoadScreensArchive : kLoadScreensArchive;
}

bool s_setup() {
  Mlp::Manager* loop = Mlp::g_Manager;
  if (loop == nullptr) return false;
  if (!Script::Manager::Setup(kAppName)) return false;
  if (!s_strings_setup()) return false;
  // Whether "time" bound is not looked at: the clock runs either way.
  Tmr::Manager::Setup();
  Asset::Manager::Setup(false);
  s_load_startup_images();
  Script::InstallModules();
  s_input_map_setup();
  s_handlers_setup();
  s_modules_setup();
  if (!s_audio_setup()) return false;
  if (!s_music_setup(*loop)) return false;
  Asset::Manager::SetupFileHandlers();
  s_fonts_setup();
  s_tasks_setup(*loop);
  s_main_module_setup();
  return true;
}

void s_shutdown() {
  s_main_module_shutdown();
  Sys::Audio::Music::Shutdown();
  Sys::Audio::Manager::Shutdown();
  delete s_audio_device;
  s_audio_device = nullptr;
  Font::Manager::Shutdown();
  Gfx::Manager2D::Shutdown();
  // Before the 3D manager's own shut-down, which follows in main.
  Gfx::VolumeManager::Shutdown();
  Mdl::Manager::Shutdown();
  Mim::Manager::Shutdown();
  Inp::Manager::Shutdown();
  s_home_button_disallowed = nullptr;
  Asset::Manager::Shutdown();
  Tmr::Manager::Shutdown();
  Script::ReleaseWadJobs();
  Script::Manager::Shutdown();
  Strings::Manager::Shutdown();
  s_game_strings = nullptr;
}

bool Run(void (*run_loop)(void* data), void* data) {
  const bool ready = s_setup();
  if (ready) {
    for (int32_t channel = 1; channel < Plat::Pad::kChannels; ++channel) {
      Plat::Pad::Disconnect(channel);
    }
    run_loop(data);
    s_report();
  }
  s_shutdown();
  return ready;
}

}  // namespace Game
