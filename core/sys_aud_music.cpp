/*
 * Keeps one global music player: Setup builds a streamer, a stream named "Music" on it and the
 * streamer's service task, and stores the player in g_Music only when all three exist. The Music
 * methods forward to that stream, and the free functions forward to g_Music, answering false, 0 or
 * nothing while it is null. PlayMusic stops and clears the stream before queueing its single
 * track, so each call replaces what played before.
 */
#include "core/sys_aud_music.h"

#include <cstdio>

#include "core/host.h"

namespace Sys::Audio {

Music* g_Music = nullptr;

namespace {

constexpr const char* kMusicStreamName = "Music";

}  // namespace

Music* Music::Setup(const Format& format, int buffer_milliseconds, int threshold_milliseconds) {
  // A second Setup ignores its arguments and hands back the first player.
  if (g_Music != nullptr) return g_Music;
  auto* music = new Music;
  if (music == nullptr) return nullptr;
  music->streamer_ = NewStreamer();
  if (music->streamer_ != nullptr) {
    music->stream_ = music->streamer_->NewStream(kMusicStreamName, format, buffer_milliseconds);
  }
  if (music->stream_ != nullptr) music->task_ = music->streamer_->GetServiceTask();
  // A missing streamer leaves the stream and task null too, so this one test catches each of the
  // three failures.
  if (music->task_ == nullptr) {
    delete music;
    return nullptr;
  }
  music->stream_->SetFillThreshold(threshold_milliseconds);
  g_Music = music;
  return music;
}

bool Music::Shutdown() {
  delete g_Music;
  g_Music = nullptr;
  return true;
}

Music::~Music() {
  // Deleting the streamer also deletes the stream it made, so stream_ is not deleted here.
  delete streamer_;
  delete task_;
}

bool Music::GetMusicInfo(bool& playing, int& play_count, int& position) {
  if (stream_ == nullptr) {
    playing = false;
    play_count = 0;
    position = 0;
    return false;
  }
  playing = stream_->IsPlaying();
  play_count = stream_->GetPlayCount();
  position = stream_->GetPlayPosition();
  return true;
}

float Music::GetMusicVolume() { return stream_ != nullptr ? stream_->GetVolume() : 0.0f; }

bool Music::PlayMusic(const char* name, int play_count, int position) {
  if (stream_ == nullptr || name == nullptr) return false;
  stream_->Stop();
  // Sized like a stream file entry's name, so a path that fits here is never cut short by AddFile.
  char path[Stream::kNameSize];
  const int length =
      std::snprintf(path, sizeof path, "streams/%s.stm%s", name, Host::GetPlatformFileExtension());
  // A name too long for the buffer fails after the old track has already been stopped.
  if (length < 0 || length >= static_cast<int>(sizeof path)) return false;
  stream_->Reset();
  stream_->AddFile(path, 1);
  stream_->SetPlayCount(play_count);
  stream_->SetPlayPosition(position);
  stream_->Play();
  // True as soon as Play has been asked, even before the ring has filled and the channel started.
  return stream_->IsPlaying();
}

void Music::StopMusic() {
  if (stream_ != nullptr) stream_->Stop();
}

void Music::PauseMusic() {
  if (stream_ != nullptr) stream_->Pause();
}

void Music::ResumeMusic() {
  if (stream_ != nullptr) stream_->Resume();
}

void Music::SetMusicVolume(float volume) {
  if (stream_ != nullptr) stream_->SetVolume(volume);
}

bool GetMusicInfo(bool& playing, int& play_count, int& position) {
  if (g_Music == nullptr) {
    playing = false;
    play_count = 0;
    position = 0;
    return false;
  }
  return g_Music->GetMusicInfo(playing, play_count, position);
}

bool PlayMusic(const char* name, int play_count, int position) {
  return g_Music != nullptr && g_Music->PlayMusic(name, play_count, position);
}

void StopMusic() {
  if (g_Music != nullptr) g_Music->StopMusic();
}

void PauseMusic() {
  if (g_Music != nullptr) g_Music->PauseMusic();
}

void ResumeMusic() {
  if (g_Music != nullptr) g_Music->ResumeMusic();
}

void SetMusicVolume(float volume) {
  if (g_Music != nullptr) g_Music->SetMusicVolume(volume);
}

float GetMusicVolume() { return g_Music != nullptr ? g_Music->GetMusicVolume() : 0.0f; }

}  // namespace Sys::Audio
