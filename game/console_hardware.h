#pragma once
// The host's stand-ins for what runs on the console by itself: its clock and its sound
// hardware.

#include <atomic>

#include "game/launch_options.h"
#include "platform/os.h"

namespace Game {

// Ties the console's time base to the chosen clock, first thing in the run. The host clock
// paces the game as a player sees it. The virtual clock moves only when every thread of the
// stand-in waits, to the earliest wake-up (the next retrace, audio period or sleeper), and
// the threads take turns (Plat::Test::TakeTurns), so that what a frame sees of the other
// threads' work (disc reads, archive loads, the worker jobs, the audio periods) is fixed by
// the time base alone: a job handed to a worker runs when the requester next waits, and the
// frame's time is exactly the retrace intervals it waited for, however fast the host runs.
void StartClock(ClockChoice clock);

// What the console's sound hardware and timer interrupts do on their own: a thread of the
// operating-system stand-in that sleeps to the end of each audio period, mixes it, and
// fires the alarms that are due. On the host clock it keeps real time; on the virtual
// clock it is one more sleeper the clock moves on to, so every period is mixed at its own
// point of the time base and the frames' work between two periods is the same every run.
//
// Without `keep` the mixed sound is thrown away at once; with it, it waits in the audio
// stand-in's output for whoever takes it (the frame capture).
class AudioHardware {
 public:
  explicit AudioHardware(bool keep) : keep_(keep) {}
  ~AudioHardware() { Stop(); }
  AudioHardware(const AudioHardware&) = delete;
  AudioHardware& operator=(const AudioHardware&) = delete;

  void Start();
  // Returns once the thread has ended, within one period.
  void Stop();

 private:
  static void s_run(void* hardware);
  void run();

  bool keep_;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  Plat::Os::Thread thread_;
};

}  // namespace Game
