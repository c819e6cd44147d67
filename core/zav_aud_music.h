#pragma once
// What the one music stream plays: music tracks, track lists and dialogue lines named in the
// script module "music". Dialogue takes precedence over music; the stream's volume fades
// at one unit a second; music that dialogue interrupts keeps its place and resumes there.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/mem.h"
#include "core/zav_aud_fields.h"

namespace Zav::Audio {

// One of the two things the stream can be asked to play.
struct Session {
  // The stream's target volume while this session plays.
  float volume = 1.0f;
  // The track or line to play; 0 nothing.
  checksum32 id = 0;
  // Where the stream starts, in bytes.
  int32_t position = 0;
  // Passes for the stream; negative for ever.
  int32_t play_count = 0;
  uint8_t is_dialogue = 0;
  // Start at full volume at once instead of fading in.
  uint8_t resume = 0;
};

struct TrackList {
  TrackList() = default;
  ~TrackList() { Mem::DeleteArray(tracks); }
  TrackList(const TrackList&) = delete;
  TrackList& operator=(const TrackList&) = delete;

  // Reorders the tracks so that every one moves, on the global generator.
  void Shuffle();

  uint8_t shuffle = 0;
  checksum32 id = 0;
  int32_t count = 0;
  checksum32* tracks = nullptr;
};

class MusicPlayer {
 public:
  enum State : int32_t { kIdle = 0, kPlaying = 2, kFadingOut = 3 };
  // Volume units a millisecond: one a second.
  static constexpr float kFadeRate = 1.0f / 1000.0f;

  MusicPlayer();
  ~MusicPlayer();
  MusicPlayer(const MusicPlayer&) = delete;
  MusicPlayer& operator=(const MusicPlayer&) = delete;

  // "MusicTracks" and "GameDialog" (empty when missing) and one track list per field of
  // "TrackLists", from the module "music"; a list without tracks is left out.
  void Load(const Fields::Struct& tracks, const Fields::Struct& lists, const Fields::Struct& dialogue);

  bool PlayMusic(checksum32 track, int32_t play_count);
  bool SwitchMusic(checksum32 track, int32_t play_count);
  bool PlayTrackList(checksum32 list, int32_t passes);
  void NextTrack();
  bool PlayDialog(checksum32 line);
  void StopDialog();
  void StopMusic();
  void SetMusicVolume(float volume) { music_.volume = volume; }
  void SetDialogVolume(float volume) { dialogue_.volume = volume; }

  // The frame's work.
  void Update(uint32_t now);

  const Session& GetMusicSession() const { return music_; }
  const Session& GetDialogSession() const { return dialogue_; }
  int32_t GetState() const { return state_; }
  float GetAppliedVolume() const { return applied_volume_; }
  float GetTargetVolume() const { return target_volume_; }
  int32_t GetTrackListCount() const { return list_count_; }
  const TrackList* GetTrackList(int32_t index) const {
    return index >= 0 && index < list_count_ ? &lists_[index] : nullptr;
  }
  int32_t CountTracks() const { return tracks_ ? tracks_->Entries() : 0; }
  int32_t CountDialogLines() const { return dialogue_lines_ ? dialogue_lines_->Entries() : 0; }
  checksum32 GetCurrentList() const { return current_list_; }
  checksum32 GetCurrentTrack() const { return current_track_; }
  int32_t GetPassesLeft() const { return passes_left_; }

 private:
  Session* get_session();
  TrackList* find_list(checksum32 id) const;
  // The stream's volume: at once with time 0, else a fade from `time` towards it.
  void set_music_vol(float volume, uint32_t time);
  void update_music_vol(uint32_t now);
  // Starts the session's stream; whether it plays.
  bool start_session(Session& session, uint32_t now);
  void update_idle(uint32_t now);
  void update_playing(uint32_t now);
  void update_fading(uint32_t now);
  void fade_out(uint32_t now);
  void stop_list() { current_list_ = 0; }

  Session music_;
  Session dialogue_;
  int32_t state_ = kIdle;
  Session* current_ = nullptr;
  checksum32 current_id_ = 0;
  float applied_volume_ = -1.0f;
  float target_volume_ = 1.0f;
  uint32_t fade_start_ = 0;
  uint32_t last_update_ = 0;

  Fields::Struct tracks_;
  Fields::Struct dialogue_lines_;
  TrackList* lists_ = nullptr;
  int32_t list_count_ = 0;
  checksum32 current_track_ = 0;
  checksum32 previous_track_ = 0;
  checksum32 current_list_ = 0;
  int32_t track_index_ = 0;
  int32_t passes_left_ = 0;
  // The list has just been started: its first wrap begins the first pass.
  bool list_starting_ = false;
};

}  // namespace Zav::Audio
