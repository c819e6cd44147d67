#include "game/console_hardware.h"

#include "platform/ax.h"

namespace Game {

namespace {

constexpr Plat::Os::Time kPeriodTicks =
    uint64_t{Plat::Os::kTimerClock} * Plat::Ax::kSamplesPerPeriod / Plat::Ax::kOutputRate;

}  // namespace

void StartClock(ClockChoice clock) {
  if (clock == ClockChoice::kHost) {
    Plat::Os::UseHostClock();
  } else {
    Plat::Test::TakeTurns(true);
  }
}

void AudioHardware::Start() {
  started_ = Plat::Os::CreateThread(thread_, &s_run, this, nullptr, 0, Plat::Os::kHighestPriority);
  if (started_) Plat::Os::ResumeThread(thread_);
}

void AudioHardware::Stop() {
  if (!started_) return;
  stop_.store(true);
  Plat::Os::JoinThread(thread_);
  started_ = false;
}

void AudioHardware::s_run(void* hardware) { static_cast<AudioHardware*>(hardware)->run(); }

void AudioHardware::run() {
  Plat::Os::Time period_end = Plat::Os::GetTime() + kPeriodTicks;
  while (!stop_.load()) {
    const Plat::Os::Time now = Plat::Os::GetTime();
    if (now < period_end) {
      Plat::Os::SleepTicks(period_end - now);
      continue;
    }
    // Deadlines step by whole periods from the first, so a late wake-up mixes each missed period
    // once and no drift builds up.
    for (; period_end <= now; period_end += kPeriodTicks) Plat::Test::RunAudioPeriods(1);
    if (!keep_) Plat::Test::TakeAudioOutput();
    Plat::Test::FireDueAlarms();
  }
}

}  // namespace Game
