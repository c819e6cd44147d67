// Sample files as the game plays them: the bytes are a sample file in an archive, loaded
// by name and played on the device to their end (or for a bounded number of periods).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sys_aud_manager.h"
#include "core/sys_aud_sample.h"
#include "core/x_sys_aud_device.h"
#include "fuzz/archive_harness.h"
#include "platform/ax.h"

namespace {

constexpr const char* kArchive = "sounds.wad";
constexpr int kMostPeriods = 64;

Sys::Audio::Channel& channel() {
  static Sys::Audio::Channel* made = [] {
    Sys::Audio::Device* device = Sys::Audio::CreateDefaultDevice();
    Sys::Audio::Manager::Setup(device, 1);
    return Sys::Audio::g_Manager->GetChannel(0);
  }();
  return *made;
}

void play(Sys::Audio::Sample* sample) {
  Sys::Audio::Channel& playing = channel();
  playing.sample = sample;
  if (playing.Start()) {
    for (int i = 0; i < kMostPeriods && playing.IsPlaying(); ++i) {
      Plat::Test::RunAudioPeriods(1);
      playing.manager->Update();
    }
  }
  playing.Stop();
  playing.sample = nullptr;
  Plat::Test::TakeAudioOutput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::ArchiveHarness& harness = Fuzz::ArchiveHarness::Get();
  channel();
  harness.WriteArchiveOf(
      kArchive, {{"audio/fuzz.sfx.wii", std::string(reinterpret_cast<const char*>(data), size)}});
  const Fuzz::ArchiveCounts counts;
  if (harness.LoadArchive(kArchive, false)) {
    {
      Spt::Ref<Sys::Audio::Sample> sample = Sys::Audio::LoadSample("fuzz");
      if (sample) play(sample.Get());
    }
    harness.UnloadArchive(kArchive);
  }
  counts.ExpectReturned();
  return 0;
}
