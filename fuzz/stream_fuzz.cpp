// Music streams as the game plays them: the first byte picks the stream's format, the rest
// is the stream file on the disc, read through the file layers and played on the device for
// a bounded number of periods, then stopped and deleted.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/async.h"
#include "core/sys_aud_format.h"
#include "core/sys_aud_manager.h"
#include "core/sys_aud_stream.h"
#include "core/x_sys_aud_device.h"
#include "fuzz/archive_harness.h"
#include "platform/ax.h"
#include "tests/support/stream_writer.h"

namespace {

constexpr int kMostPeriods = 32;
constexpr int kMostServiceRounds = 200;

Sys::Audio::Streamer& streamer() {
  static Sys::Audio::Streamer* made = [] {
    Sys::Audio::Manager::Setup(Sys::Audio::CreateDefaultDevice(), 2);
    return Sys::Audio::NewStreamer();
  }();
  return *made;
}

Sys::Audio::Format format_of(uint8_t choice) {
  static constexpr uint8_t kTypes[] = {Sys::Audio::kFormatPCM16, Sys::Audio::kFormatPCM8,
                                       Sys::Audio::kFormatKzaAdpcm,
                                       Sys::Audio::kFormatKzaAdpcmEc};
  static constexpr uint32_t kRates[] = {32000, 44100, 22050, 48000};
  Sys::Audio::Format format;
  format.Set(kTypes[choice % 4], (choice >> 2) % 2 + 1, kRates[(choice >> 3) % 4]);
  return format;
}

// The frame's stream work, until no file job is pending (the jobs get a millisecond).
void settle(Sys::Audio::Stream& stream) {
  for (int i = 0; i < kMostServiceRounds; ++i) {
    streamer().Service();
    const Sys::Audio::Stream::State state = stream.GetState();
    if (state != Sys::Audio::Stream::kOpening && state != Sys::Audio::Stream::kReading) return;
    Async::Sleep(1);
  }
}

void play(Sys::Audio::Stream& stream, const std::string& path) {
  stream.SetFillThreshold(50);
  if (!stream.AddFile(path.c_str(), 1)) return;
  stream.Play();
  settle(stream);
  for (int i = 0; i < kMostPeriods && stream.IsPlaying(); ++i) {
    Plat::Test::RunAudioPeriods(1);
    Sys::Audio::g_Manager->Update();
    settle(stream);
  }
  stream.Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Fuzz::ArchiveHarness& harness = Fuzz::ArchiveHarness::Get();
  streamer();
  const std::string path = Support::StreamPath("fuzz");
  harness.WriteDiscFile(path, data + 1, size - 1);
  const Fuzz::ArchiveCounts counts;
  if (Sys::Audio::Stream* stream = streamer().NewStream("fuzz", format_of(data[0]), 100)) {
    play(*stream, path);
    delete stream;
  }
  Plat::Test::TakeAudioOutput();
  counts.ExpectReturned();
  return 0;
}
