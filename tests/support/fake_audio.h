#pragma once
// Sound without the mixer, for tests of the layers above the channels: an audio device
// whose channels only record what they are asked to play and end or chain their samples
// when the test says so, and a music player whose stream the test scripts.

#include <string>
#include <vector>

#include "core/sys_aud_manager.h"
#include "core/sys_aud_music.h"

namespace Support {

class FakeAudioChannel : public Sys::Audio::DeviceChannel {
 public:
  explicit FakeAudioChannel(Sys::Audio::Channel* channel) : DeviceChannel(channel) {}

  // False for an empty sample, which is done at once.
  bool Start(Sys::Audio::Sample* sample) override;
  void Stop() override { playing = false; }
  void Pause() override {}
  void Resume() override {}
  void Update() override {}
  void Close() override { delete this; }
  void Lock() override {}
  void Unlock() override {}

  // The sample has played out: the channel goes idle and its done handler runs.
  void Finish();
  // What the audio callback does when the frames run out: asks the next-frame handler for
  // more; whether it gave a block (recorded in `played`).
  bool Refill();

  bool playing = false;
  // Every block started or chained, in order.
  std::vector<const uint8_t*> played;
};

class FakeAudioDevice : public Sys::Audio::Device {
 public:
  int MaxChannels() override { return 0; }
  Sys::Audio::DeviceChannel* Open(Sys::Audio::Channel* channel) override {
    return new FakeAudioChannel(channel);
  }
  void Update() override {}

  static FakeAudioChannel& Of(Sys::Audio::Channel& channel) {
    return *static_cast<FakeAudioChannel*>(channel.device_channel);
  }
};

// The music stream as the test scripts it: PlayMusic is recorded and plays unless the
// track is in `refused`; the position and play count are the test's.
class ScriptedMusic : public Sys::Audio::Music {
 public:
  struct Request {
    std::string name;
    int play_count;
    int position;
  };

  // Installs a fresh one as g_Music (Music::Shutdown deletes it).
  static ScriptedMusic& Install();

  bool GetMusicInfo(bool& is_playing, int& count, int& where) override;
  float GetMusicVolume() override { return volume; }
  bool PlayMusic(const char* name, int count, int where) override;
  void StopMusic() override { playing = false; }
  void PauseMusic() override { paused = true; }
  void ResumeMusic() override { paused = false; }
  void SetMusicVolume(float value) override { volume = value; }

  // The track plays out: stopped, with no passes left.
  void Finish() {
    playing = false;
    play_count = 0;
  }

  std::vector<Request> requests;
  std::vector<std::string> refused;
  bool playing = false;
  bool paused = false;
  int play_count = 0;
  int position = 0;
  float volume = 0.0f;
};

}  // namespace Support
