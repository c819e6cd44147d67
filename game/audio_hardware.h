#pragma once
// What the console's sound hardware and timer interrupts do on their own: mixes each audio
// period once the time base reaches it and fires the alarms that are due, on a thread of its
// own. With `keep`, it keeps everything it mixed.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace Game {

class AudioHardware {
 public:
  explicit AudioHardware(bool keep) : keep_(keep) {}
  ~AudioHardware() { Stop(); }
  AudioHardware(const AudioHardware&) = delete;
  AudioHardware& operator=(const AudioHardware&) = delete;

  void Start();
  void Stop();
  // Once stopped.
  const std::vector<int16_t>& Output() const { return output_; }

 private:
  void run();

  bool keep_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int16_t> output_;
};

}  // namespace Game
