#pragma once
// The program's music player: one streamer with one stream named "Music", made at start-up,
// playing one track at a time from "streams/<name>.stm<platform extension>". The free
// functions reach it through g_Music; without it they do nothing and answer false or 0.

#include "core/sys_aud_format.h"
#include "core/sys_aud_stream.h"
#include "core/task.h"

namespace Sys::Audio {

class Music : public Mem::Allocated {
 public:
  // The music object (the existing one when there is one), its stream reading with a ring
  // of `buffer_milliseconds` and refilling at `threshold_milliseconds`; null on failure.
  // The caller lists its task.
  static Music* Setup(const Format& format, int buffer_milliseconds, int threshold_milliseconds);
  // Deletes the music object; true.
  static bool Shutdown();

  virtual bool GetMusicInfo(bool& playing, int& play_count, int& position);
  virtual float GetMusicVolume();
  // Plays the track `play_count` times (negative: for ever) from `position` bytes in; true
  // when it plays (or waits for its ring to fill).
  virtual bool PlayMusic(const char* name, int play_count, int position);
  virtual void StopMusic();
  virtual void PauseMusic();
  virtual void ResumeMusic();
  virtual void SetMusicVolume(float volume);
  virtual ~Music();
  Music(const Music&) = delete;
  Music& operator=(const Music&) = delete;

  Tsk::BaseTask* GetTask() const { return task_; }
  Stream* GetStream() const { return stream_; }

 protected:
  // Subclasses stand in for the player (a scripted one in tests).
  Music() = default;

 private:
  Streamer* streamer_ = nullptr;
  Stream* stream_ = nullptr;
  Tsk::Task<Streamer>* task_ = nullptr;
};

extern Music* g_Music;

bool GetMusicInfo(bool& playing, int& play_count, int& position);
bool PlayMusic(const char* name, int play_count, int position);
void StopMusic();
void PauseMusic();
void ResumeMusic();
void SetMusicVolume(float volume);
float GetMusicVolume();

}  // namespace Sys::Audio
