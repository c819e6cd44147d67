#include "core/startup.h"

#include "core/async.h"
#include "core/async_file.h"
#include "core/crc.h"
#include "core/disc_error.h"
#include "core/disc_error_hooks.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/mainloop.h"
#include "core/mem.h"
#include "core/mem_layout.h"
#include "core/task.h"
#include "core/wad_manager.h"
#include "core/zlib_decompressor.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/sc.h"
#include "platform/vi.h"

namespace Util {

std::atomic<uint8_t> g_ResetCalled{0};
std::atomic<uint8_t> g_PowerCalled{0};

namespace {

// What a restart after a reset press tells the system.
inline constexpr uint32_t kRestartCode = 3;

void s_reset_callback() { g_ResetCalled.store(1); }
void s_power_callback() { g_PowerCalled.store(1); }

// The buttons as a failing disc read sees them.
class ConsoleButtons final : public File::ConsoleControl {
 public:
  bool ResetCalled() const override { return g_ResetCalled.load() != 0; }
  bool PowerCalled() const override { return g_PowerCalled.load() != 0; }
  void StopMotor(int channel) override { Plat::Pad::ControlMotor(channel, Plat::Pad::kMotorStop); }
  // The disc-error screen goes up on a black picture.
  void BlackOutVideo() override {
    Plat::Vi::SetBlack(true);
    Plat::Vi::Flush();
    Plat::Vi::WaitForRetrace();
  }
  // The system stand-in records these; the main loop ends when it sees them.
  void Restart() override { Plat::Os::Restart(kRestartCode); }
  void ShutdownSystem() override { Plat::Os::ShutdownSystem(); }
};

ConsoleButtons s_console_buttons;

}  // namespace

void SetupPowerResetCallbacks() {
  Plat::Os::SetResetCallback(&s_reset_callback);
  Plat::Os::SetPowerCallback(&s_power_callback);
  File::SetConsoleControl(&s_console_buttons);
}

}  // namespace Util

namespace Startup {

namespace {

Wad::Decompressor* s_decompressor = nullptr;

// Off the console a restart or power-off returns, so the program winds down instead: a
// system task ends the main loop once either was asked for, whichever thread asked.
class SystemExitWatch : public Mem::Allocated {
 public:
  SystemExitWatch() : task_(&s_watch, *this, kPriority) {}
  void Start(Mlp::Manager& loop) { loop.AddSystemTask(task_); }

 private:
  static constexpr unsigned int kPriority = 0xFFFFFFFF;

  static void s_watch(Tsk::Task<SystemExitWatch>& /*task*/) {
    if (Plat::Os::IsSystemExitRequested() && Mlp::g_Manager != nullptr) Mlp::g_Manager->QuitLoop();
  }

  Tsk::Task<SystemExitWatch> task_;
};

SystemExitWatch* s_exit_watch = nullptr;

bool s_host_setup() {
  Host::SetAppName(kAppName);
  Plat::Dvd::Init();
  File::AsyncManager::Setup();
  File::Manager::Setup(nullptr);
  Host::SetProjectRoot(kProjectRoot);
  File::NativeSystem::Setup(false, 0);
  Wad::Manager* wads = Wad::Manager::Setup(File::g_NativeSystem);
  if (wads != nullptr) {
    wads->AddFiles(Host::GetProjectRoot(), Mem::heap_assets, Mem::heap_main_front);
    if (File::g_Manager != nullptr) File::g_Manager->SetFileSystem(wads);
    s_decompressor = Wad::CreateZLibDecompressor();
    wads->SetDecompressors(s_decompressor, nullptr);
  }
  return true;
}

void s_region_setup() {
  Host::SetAppName(kAppName);
  Mem::SetupStringRegion();
}

// A start-up archive that does not open is no error: later loads simply find nothing.
void s_load_startup_wads() {
  Wad::Manager* wads = Wad::g_Manager;
  if (wads == nullptr) return;
  if (WaitForJob(wads->OpenWAD(kMainArchive, nullptr, nullptr, Mem::heap_assets,
                                   Mem::heap_assets)) == Wad::Job::kDone) {
    // From now on every file, the other archives included, comes out of the main archive.
    wads->UnloadWAD(Crc::GenerateCRCFromString(Host::GetProjectRoot()));
    wads->SetFallback(nullptr);
  }
  WaitForJob(wads->LoadWAD(kGlobalArchive, nullptr, nullptr, Mem::heap_assets,
                               Mem::heap_main_front, 0));
  WaitForJob(wads->LoadWAD(kStartupScriptsArchive, nullptr, nullptr, Mem::heap_main_back,
                               Mem::heap_main_front, 0));
}

void s_territory_setup() {
  Config::SetTerritory(Config::territory_europe);
  Config::SetLanguage(LanguageOfConsole(Plat::Sc::GetLanguage()));
}

}  // namespace

Wad::Job::State WaitForJob(Wad::Job* job) {
  if (job == nullptr) return Wad::Job::kFailed;
  while (!job->IsFinished()) Async::Sleep(1);
  const Wad::Job::State state = job->GetState();
  delete job;
  return state;
}

Config::Language LanguageOfConsole(uint8_t console_language) {
  switch (console_language) {
    case Plat::Sc::kLanguageGerman:
      return Config::language_german;
    case Plat::Sc::kLanguageFrench:
      return Config::language_french;
    case Plat::Sc::kLanguageSpanish:
      return Config::language_spanish;
    case Plat::Sc::kLanguageItalian:
      return Config::language_italian;
    case Plat::Sc::kLanguageDutch:
      return Config::language_dutch;
    default:
      return Config::language_english;
  }
}

bool SetupMemory() { return Mem::SetupMemoryLayout(); }

bool Setup() {
  s_host_setup();
  Util::SetupPowerResetCallbacks();
  // A failing disc read shows the disc-error screen from here on.
  File::SetDiscErrorDisplay(&File::GetDiscErrorScreen());
  s_region_setup();
  Mlp::Manager* loop = Mlp::Manager::Setup();
  if (loop != nullptr) {
    s_exit_watch = new SystemExitWatch;
    if (s_exit_watch != nullptr) s_exit_watch->Start(*loop);
  }
  s_load_startup_wads();
  s_territory_setup();
  return loop != nullptr;
}

void Shutdown() {
  if (Wad::g_Manager != nullptr) Wad::g_Manager->UnloadWAD(Crc::GenerateCRCFromString(kGlobalArchive));
  delete s_exit_watch;
  s_exit_watch = nullptr;
  Mlp::Manager::Shutdown();
  Wad::Manager::Shutdown();
  delete s_decompressor;
  s_decompressor = nullptr;
  File::NativeSystem::Shutdown();
  File::Manager::Shutdown();
  File::AsyncManager::Shutdown();
  File::SetConsoleControl(nullptr);
  File::SetDiscErrorDisplay(nullptr);
  Mem::ShutdownMemoryLayout();
}

}  // namespace Startup
