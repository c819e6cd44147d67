/*
 * Implements audio channels that record sample data pointers and report completion through their
 * done handler. Also implements a music player that answers from fields the test sets.
 */
#include "tests/support/fake_audio.h"

#include <algorithm>

namespace Support {

bool FakeAudioChannel::Start(Sys::Audio::Sample* sample) {
  // An empty sample runs the done handler at once and is not recorded.
  if (sample->FrameCount() == 0) {
    sample_done();
    return false;
  }
  playing = true;
  played.push_back(sample->Data());
  return true;
}

void FakeAudioChannel::Finish() {
  // An idle channel returns early, so a stopped or already finished channel does not run the done
  // handler again.
  if (!playing) return;
  playing = false;
  sample_done();
}

bool FakeAudioChannel::Refill() {
  Sys::Audio::Channel* channel = GetChannel();
  const uint8_t* data = nullptr;
  int frames = 0;
  if (!playing || channel->next_frame_handler == nullptr || !channel->next_frame_handler(channel, &data, &frames) ||
      frames <= 0) {
    return false;
  }
  played.push_back(data);
  return true;
}

ScriptedMusic& ScriptedMusic::Install() {
  // Any earlier g_Music is deleted before the new player replaces it.
  delete Sys::Audio::g_Music;
  auto* music = new ScriptedMusic;
  Sys::Audio::g_Music = music;
  return *music;
}

bool ScriptedMusic::GetMusicInfo(bool& is_playing, int& count, int& where) {
  is_playing = playing;
  count = play_count;
  where = position;
  return true;
}

bool ScriptedMusic::PlayMusic(const char* name, int count, int where) {
  requests.push_back({name, count, where});
  playing = std::find(refused.begin(), refused.end(), name) == refused.end();
  play_count = count;
  position = where;
  return playing;
}

}  // namespace Support
