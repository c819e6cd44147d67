/*
 * Mixes audio on a host thread at the pace of the time base. Each pass mixes every period reached
 * since the start and takes the output, keeping it in output_ only with keep_. It then fires due
 * alarms and sleeps a millisecond.
 */
#include "game/audio_hardware.h"

#include <chrono>

#include "platform/ax.h"
#include "platform/os.h"

namespace Game {

namespace {

constexpr Plat::Os::Time kPeriodTicks =
    uint64_t{Plat::Os::kTimerClock} * Plat::Ax::kSamplesPerPeriod / Plat::Ax::kOutputRate;

}  // namespace

void AudioHardware::Start() { thread_ = std::thread([this] { run(); }); }

void AudioHardware::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  thread_.join();
}

void AudioHardware::run() {
  const Plat::Os::Time start = Plat::Os::GetTime();
  uint64_t periods = 0;
  while (!stop_.load()) {
    // Counted from the start, so periods missed during a sleep or a slow pass are all mixed in the
    // next pass.
    const uint64_t due = (Plat::Os::GetTime() - start) / kPeriodTicks;
    for (; periods < due; ++periods) Plat::Test::RunAudioPeriods(1);
    std::vector<int16_t> mixed = Plat::Test::TakeAudioOutput();
    if (keep_) output_.insert(output_.end(), mixed.begin(), mixed.end());
    Plat::Test::FireDueAlarms();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace Game
