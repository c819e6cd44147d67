/*
 * Prints the run's report lines to standard output, each one starting "ruko:", by querying the
 * engine's global managers after the fact. Most reports check the manager they read for null and
 * then skip the line or print zero, so they still work after a partial start-up. ReportVideoMode
 * dereferences the 3D managers without a check, so those must be up when it runs. An archive
 * counts as present when the archive manager finds the checksum of its name, and an image when a
 * zone finds the checksum of its name. CountScriptUpdates reads a script module's count so it can
 * travel in RunReport to ReportFrames.
 */
#include "game/run_report.h"

#include <cstdio>

#include "core/crc.h"
#include "core/startup.h"
#include "core/host.h"
#include "core/wad_manager.h"
#include "core/zav_aud_manager.h"
#include "engine/assetman.h"
#include "engine/gamestate.h"
#include "game/cooking/game_element_registry.h"
#include "game/s_setup.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/video_mode.h"
#include "gfx/x_gfx3d.h"
#include "menu/menu_names.h"
#include "menu/menu_report.h"
#include "platform/ax.h"
#include "platform/vi.h"
#include "script/host/script_manager.h"

namespace Game {

namespace {

// A missing archive manager reads the same as a missing archive.
bool holds(const char* wad_name) {
  return Wad::g_Manager != nullptr &&
         Wad::g_Manager->GetWAD(Crc::GenerateCRCFromString(wad_name)) != nullptr;
}

// The asset zones, and the images "global" holds after start-up: the one the start-up
// code holds and the one the global asset list loads; then the main menu's backdrop in
// "menu".
void report_assets() {
  if (Asset::g_Manager == nullptr) return;
  constexpr const char* kImages[] = {kHomeButtonDisallowedImage, "UI_Pointer"};
  const Asset::Zone* global = Asset::g_Manager->get_zone(Asset::Manager::kGlobalZone);
  int zones = 0;
  // The zone list is walked only to count it.
  for ([[maybe_unused]] const Asset::Zone* zone : Asset::g_Manager->GetZones()) ++zones;
  std::printf("ruko: %d asset %s; \"global\" holds", zones, zones == 1 ? "zone" : "zones");
  const char* separator = " ";
  for (const char* name : kImages) {
    // Without a "global" zone each image is reported as absent.
    const Gfx::Image* image = global != nullptr ? global->GetImage(Crc::GenerateCRCFromString(name)) : nullptr;
    if (image != nullptr) {
      std::printf("%s\"%s\" (%u x %u)", separator, name, image->GetWidth(), image->GetHeight());
    } else {
      std::printf("%sno \"%s\"", separator, name);
    }
    // The first image follows a space and later ones a comma, e.g. `holds
    // "UI_Home_Button_Disallowed" (64 x 64), no "UI_Pointer"`.
    separator = ", ";
  }
  std::printf("\n");
  constexpr const char* kBackdrop = "UI_MainMenu_Backdrop";
  const Asset::Zone* menu = Asset::g_Manager->get_zone(Menu::Names::kMenu);
  const Gfx::Image* backdrop = menu != nullptr ? menu->GetImage(Crc::GenerateCRCFromString(kBackdrop)) : nullptr;
  // Nothing is printed when the backdrop is missing.
  if (backdrop != nullptr) {
    std::printf("ruko: \"menu\" holds \"%s\" (%u x %u)\n", kBackdrop, backdrop->GetWidth(), backdrop->GetHeight());
  }
}

}  // namespace

void ReportArchives() {
  if (holds(Startup::kMainArchive)) {
    std::printf("ruko: opened \"%s\"; every file comes from archives\n", Startup::kMainArchive);
  } else {
    std::printf("ruko: no \"%s\"; reading loose files under \"%s\"\n", Startup::kMainArchive,
                Host::GetProjectRoot());
  }
  for (const char* name : {Startup::kGlobalArchive, Startup::kStartupScriptsArchive}) {
    std::printf("ruko: %s \"%s\"\n", holds(name) ? "loaded" : "did not find", name);
  }
}

void ReportStorage(const char* folder) { std::printf("ruko: save files are kept in \"%s\"\n", folder); }

void ReportVideoMode() {
  const Gfx::WiiManager3D& video = *Gfx::g_WiiManager3D;
  const Plat::Gx::RenderModeObj& mode = video.GetRenderMode();
  // The rate follows from the TV format alone: PAL gives 50 Hz, and every other format gives 60
  // Hz.
  const bool pal = Plat::Vi::TvFormatOf(mode.tv_mode) == Plat::Vi::kTvFormatPal;
  std::printf("ruko: video %s: screen %d x %d, EFB %u x %u, %u-line XFB, %s %s\n",
              Gfx::FindVideoMode(Gfx::Manager3D::s_video_mode).name, Gfx::g_Manager3D->GetScreenWidth(),
              Gfx::g_Manager3D->GetScreenHeight(), unsigned{mode.fb_width}, unsigned{mode.efb_height},
              unsigned{mode.xfb_height}, pal ? "50 Hz" : "60 Hz", video.IsProgressive() ? "progressive" : "interlaced");
}

// The main module releases the start-up scripts, and the sample disc's "startup" loads one
// archive.
void ReportStartup() {
  constexpr const char* kSampleArchive = "wad/sample.wad";
  bool sample_loaded = false;
  if (Script::g_Manager != nullptr) {
    const Qel::Handle<Qel::ModuleInterface> startup = Script::g_Manager->FindModule("startup");
    // The line is printed only when the module exists and its Get of "sample_loaded" succeeds.
    if (startup && startup->Get("sample_loaded", sample_loaded)) {
      std::printf("ruko: \"startup\" ran and %s \"%s\"\n", sample_loaded ? "loaded" : "did not load",
                  kSampleArchive);
    }
  }
  // LoadScreensArchive is asked again here, so the name checked is the one for the screen's
  // current shape.
  for (const char* name :
       {Startup::kGlobalArchive, Startup::kStartupScriptsArchive, kSampleArchive, LoadScreensArchive()}) {
    std::printf("ruko: after start-up \"%s\" is %s\n", name, holds(name) ? "open" : "closed");
  }
  report_assets();
  // Zero fonts are printed when there is no font manager.
  std::printf("ruko: loaded %d fonts\n", Font::g_Manager != nullptr ? Font::g_Manager->GetFontCount() : 0);
  const Obj::ElementTypeCount types = Obj::CountElementTypes();
  std::printf("ruko: element types: %d registered, %d with a manager\n", types.registered, types.managed);
  if (Obj::g_GameStateManager != nullptr) {
    std::printf("ruko: the game state holds %u entries; the save block is %u bytes\n",
                Obj::g_GameStateManager->GetNumEntries(), Obj::g_GameStateManager->GetSaveDataSize(0));
  }
}

// What the game-level sound layer took from the modules "music" and "audio" at start-up.
void ReportSound() {
  if (Zav::Audio::g_Manager == nullptr) return;
  Zav::Audio::Manager& sound = *Zav::Audio::g_Manager;
  const Zav::Audio::MusicPlayer& music = sound.GetMusic();
  std::printf("ruko: sound on %d \"%s\" channels; \"music\" has tracks %d, track lists %d, dialogue lines %d",
              sound.GetGroup().CountChannels(), sound.GetGroup().Name(), music.CountTracks(),
              music.GetTrackListCount(), music.CountDialogLines());
  // The fade range is start to start plus range, so start 10 and range 40 print "from 10 to 50
  // units"; the clause is left out when there is no default.
  if (const Zav::Audio::SpacialInfo* info = sound.GetDefaultSpacialInfo()) {
    std::printf("; sounds fade out from %g to %g units", static_cast<double>(info->start),
                static_cast<double>(info->start + info->range));
  }
  std::printf("\n");
}

std::optional<int> CountScriptUpdates() {
  if (Script::g_Manager == nullptr) return std::nullopt;
  const Qel::Handle<Qel::ModuleInterface> thread = Script::g_Manager->FindModule("thread");
  int count = 0;
  // nullopt when the module is missing or gives no "frames" value, so a count of 0 stays distinct
  // from no count.
  if (!thread || !thread->Get("frames", count)) return std::nullopt;
  return count;
}

void ReportFrames(const RunReport& report, const std::string& disc) {
  std::printf("ruko: ran %llu frames on disc \"%s\"\n", static_cast<unsigned long long>(report.frames),
              disc.c_str());
  if (report.script_updates) {
    std::printf("ruko: the scripts ran \"UpdateThreads\" %d times\n", *report.script_updates);
  }
  // Printed only when the menus kept a summary of the run.
  if (const auto& menus = Menu::LastRunSummary()) std::printf("ruko: %s\n", Menu::DescribeRun(*menus).c_str());
}

void ReportPngFrames(const RunReport& report, const std::string& folder) {
  // Singular only for exactly one frame.
  std::printf("ruko: wrote %llu %s as PNG files to \"%s\"\n", static_cast<unsigned long long>(report.png_written),
              report.png_written == 1 ? "frame" : "frames", folder.c_str());
}

void ReportSoundWritten(uint64_t samples, const std::string& path) {
  // The sample count is halved with integer division before it is divided by the output rate: if
  // that rate were 48,000, then 96,000 samples would print 1.000 s.
  std::printf("ruko: wrote %.3f s of sound to \"%s\"\n", static_cast<double>(samples / 2) / Plat::Ax::kOutputRate,
              path.c_str());
}

// The hook's data pointer is ignored, and the text is written as given, with no newline added.
void PrintScriptText(const char* text, void*) { std::fputs(text, stdout); }

}  // namespace Game
