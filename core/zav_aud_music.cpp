/*
 * Drives the single system music stream for music tracks, track lists and dialogue lines. Requests
 * only set fields of the two sessions or the current track list. Update runs each frame:
 * update_idle starts the session get_session picks, with dialogue first, and update_playing
 * follows and fades it. update_fading fades out a stream that is no longer wanted, then returns to
 * idle. NextTrack feeds track lists into the music session.
 */
#include "core/zav_aud_music.h"

#include <algorithm>
#include <utility>

#include "core/random.h"
#include "core/sys_aud_music.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_array.h"

namespace Zav::Audio {

namespace {

checksum32 name(const char* text) { return Crc::GenerateCRCFromString(text); }

// The tracks of a track-list struct: the identifiers of its "tracks", in order.
bool read_track_list(const Fields::Struct& fields, checksum32 id, TrackList& list) {
  static const checksum32 kTracks = name("tracks");
  static const checksum32 kShuffle = name("shuffle");
  Qel::HBHandle<Qel::ArrayInterface> tracks;
  if (!Fields::Value(fields, kTracks).Get(tracks) || !tracks || tracks->Entries() <= 0) return false;
  // One slot per entry. count must start at 0 and grows only for entries that give an identifier,
  // so later slots may stay unused.
  list.tracks = Mem::NewArray<checksum32>(static_cast<size_t>(tracks->Entries()));
  if (list.tracks == nullptr) return false;
  for (int i = 0; i < tracks->Entries(); ++i) {
    Qel::Variant element;
    if (!tracks->GetValueByIndex(i, element)) continue;
    const checksum32 track = Fields::IdentChecksum(element);
    if (track != 0) list.tracks[list.count++] = track;
  }
  // A list with no usable track fails, and the caller frees the array.
  if (list.count == 0) return false;
  list.id = id;
  bool shuffle = false;
  // The list is shuffled now and, through the flag Shuffle sets, again at each new pass in
  // NextTrack.
  if (Fields::Read(fields, kShuffle, shuffle) && shuffle) list.Shuffle();
  return true;
}

}  // namespace

void TrackList::Shuffle() {
  // Each position swaps with a strictly later one, because any j at or below i is drawn again, so
  // no track keeps its place. With count 3, position 0 swaps with 1 or 2, then 1 swaps with 2.
  for (int32_t i = 0; i + 1 < count; ++i) {
    uint32_t j = 0;
    do {
      j = Random::g_GlobalGenerator.GetNumber(0xFFFFFFFF) % static_cast<uint32_t>(count);
    } while (j <= static_cast<uint32_t>(i));
    std::swap(tracks[i], tracks[j]);
  }
  shuffle = 1;
}

// --- Loading ------------------------------------------------------------------------------

MusicPlayer::MusicPlayer() {
  dialogue_.play_count = 1;
  dialogue_.is_dialogue = 1;
}

MusicPlayer::~MusicPlayer() { Mem::DeleteArray(lists_); }

void MusicPlayer::Load(const Fields::Struct& tracks, const Fields::Struct& lists,
                       const Fields::Struct& dialogue) {
  tracks_ = tracks;
  dialogue_lines_ = dialogue;
  Mem::DeleteArray(lists_);
  lists_ = nullptr;
  list_count_ = 0;
  const int fields = lists ? lists->Entries() : 0;
  if (fields <= 0) return;
  // One slot per field is an upper bound; list_count_ counts only the lists that loaded.
  lists_ = Mem::NewArray<TrackList>(static_cast<size_t>(fields));
  if (lists_ == nullptr) return;
  Fields::ForEach(lists, [this](checksum32 id, const Qel::Variant& value) {
    Fields::Struct list;
    if (!value.Get(list) || !list) return;
    TrackList& slot = lists_[list_count_];
    if (read_track_list(list, id, slot)) {
      ++list_count_;
    } else {
      // Emptied for the next list that may take the slot.
      Mem::DeleteArray(slot.tracks);
      slot.tracks = nullptr;
      slot.count = 0;
      slot.shuffle = 0;
    }
  });
}

TrackList* MusicPlayer::find_list(checksum32 id) const {
  // 0 means no list, so the 0 that stop_list writes never matches. With duplicate ids the first
  // one is found.
  if (id == 0) return nullptr;
  for (int32_t i = 0; i < list_count_; ++i) {
    if (lists_[i].id == id) return &lists_[i];
  }
  return nullptr;
}

// --- Requests -----------------------------------------------------------------------------

bool MusicPlayer::PlayMusic(checksum32 track, int32_t play_count) {
  // Only the request changes here; update_playing or update_idle notices the new id and starts the
  // track. Any track list ends.
  music_.id = track;
  music_.play_count = play_count;
  music_.position = 0;
  music_.resume = 0;
  stop_list();
  return true;
}

bool MusicPlayer::SwitchMusic(checksum32 track, int32_t play_count) {
  bool playing = false;
  int count = 0;
  int position = 0;
  Sys::Audio::GetMusicInfo(playing, count, position);
  // The position carries over only when this music session is on the stream. resume is then set,
  // so there is no fade in: a switch at byte 40000 starts the new track at byte 40000.
  const bool music_playing = playing && current_ == &music_;
  music_.id = track;
  music_.play_count = play_count;
  music_.position = music_playing ? position : 0;
  music_.resume = music_playing ? 1 : 0;
  return true;
}

bool MusicPlayer::PlayTrackList(checksum32 id, int32_t passes) {
  const TrackList* list = find_list(id);
  if (list == nullptr) return true;
  current_list_ = id;
  // NextTrack then wraps to 0, and list_starting_ keeps that wrap from counting as a pass. With
  // passes 2, the end of the first pass leaves 1 and the end of the second reaches 0, which ends
  // the list. A negative count loops for ever, and 0 ends after one pass, like 1.
  track_index_ = list->count - 1;
  current_track_ = 0;
  previous_track_ = 0;
  passes_left_ = passes;
  list_starting_ = true;
  NextTrack();
  return true;
}

void MusicPlayer::NextTrack() {
  // Kept so a reshuffle need not start with the track that just played.
  previous_track_ = current_track_;
  current_track_ = 0;
  TrackList* list = find_list(current_list_);
  if (list == nullptr) return;
  track_index_ = (track_index_ + 1) % list->count;
  if (track_index_ == 0) {
    // A pass over the list begins; the one that has just ended is counted.
    if (!list_starting_) {
      if (passes_left_ > 0) --passes_left_;
      if (passes_left_ == 0) {
        current_list_ = 0;
        return;
      }
    }
    list_starting_ = false;
    if (list->shuffle != 0) {
      list->Shuffle();
      // The pass then starts at index 1 instead.
      if (list->tracks[0] == previous_track_) track_index_ = 1 % list->count;
    }
  }
  current_track_ = list->tracks[track_index_];
  // The music session then plays this track once from the start.
  music_.id = current_track_;
  music_.play_count = 1;
  music_.position = 0;
  music_.resume = 0;
}

bool MusicPlayer::PlayDialog(checksum32 line) {
  dialogue_.id = line;
  dialogue_.position = 0;
  dialogue_.play_count = 1;
  dialogue_.resume = 0;
  stop_list();
  return true;
}

void MusicPlayer::StopDialog() {
  // The stream is stopped only while a line is requested; a music stream is left to
  // update_playing.
  if (dialogue_.id != 0) Sys::Audio::StopMusic();
  dialogue_.id = 0;
}

void MusicPlayer::StopMusic() {
  // While a line is requested the stream carries dialogue, so it keeps playing.
  if (dialogue_.id == 0) Sys::Audio::StopMusic();
  music_.id = 0;
  stop_list();
}

Session* MusicPlayer::get_session() {
  if (dialogue_.id != 0) return &dialogue_;
  if (music_.id != 0) return &music_;
  return nullptr;
}

// --- Volume -------------------------------------------------------------------------------

void MusicPlayer::set_music_vol(float volume, uint32_t time) {
  if (time == 0) {
    Sys::Audio::SetMusicVolume(volume);
    applied_volume_ = target_volume_ = volume;
  } else if (volume != target_volume_) {
    target_volume_ = volume;
    fade_start_ = time;
  }
}

void MusicPlayer::update_music_vol(uint32_t now) {
  if (applied_volume_ != target_volume_) {
    // The smaller interval counts a fade's first step only from its start. With the last update at
    // 1000, the fade set at 1010 and now 1016, dt is 6 and the step is 0.006.
    const uint32_t dt = std::min(now - fade_start_, now - last_update_);
    if (dt != 0) {
      const float step = static_cast<float>(dt) * kFadeRate;
      if (applied_volume_ < target_volume_) {
        applied_volume_ = std::min(applied_volume_ + step, target_volume_);
      } else {
        applied_volume_ = std::max(applied_volume_ - step, target_volume_);
      }
      Sys::Audio::SetMusicVolume(applied_volume_);
    }
  }
  last_update_ = now;
}

void MusicPlayer::fade_out(uint32_t now) {
  set_music_vol(0.0f, now);
  state_ = kFadingOut;
}

// --- The frame's work ---------------------------------------------------------------------

void MusicPlayer::Update(uint32_t now) {
  switch (state_) {
    case kIdle: update_idle(now); break;
    case kPlaying: update_playing(now); break;
    case kFadingOut: update_fading(now); break;
    default: state_ = kIdle; break;
  }
}

bool MusicPlayer::start_session(Session& session, uint32_t now) {
  static const checksum32 kFile = name("file");
  Fields::Struct entry;
  Qel::HBHandle<Qel::StringInterface> file;
  const Fields::Struct& table = session.is_dialogue != 0 ? dialogue_lines_ : tracks_;
  if (!Fields::Value(table, session.id).Get(entry) || !entry) return false;
  if (!Fields::Value(entry, kFile).Get(file) || !file) return false;
  // Resumed sessions take their volume at once; others fade in from 0.
  if (session.resume != 0) {
    set_music_vol(session.volume, 0);
  } else {
    set_music_vol(0.0f, 0);
    set_music_vol(session.volume, now);
  }
  if (!Sys::Audio::PlayMusic(file->Text(), session.play_count, session.position)) return false;
  current_ = &session;
  // Kept so update_playing can tell when a new request arrives on this session.
  current_id_ = session.id;
  state_ = kPlaying;
  return true;
}

void MusicPlayer::update_idle(uint32_t now) {
  Session* session = get_session();
  if (session != nullptr) {
    if (start_session(*session, now)) return;
    // A session that cannot play is dropped unless it loops: that one is tried again.
    if (session->play_count >= 0) session->id = 0;
  }
  bool playing = false;
  int count = 0;
  int position = 0;
  Sys::Audio::GetMusicInfo(playing, count, position);
  // With no session started, whatever is on the stream fades out.
  if (playing) fade_out(now);
  if (current_list_ != 0) NextTrack();
}

void MusicPlayer::update_playing(uint32_t now) {
  Session* session = get_session();
  if (session != nullptr && session == current_ && session->id == current_id_) {
    set_music_vol(session->volume, now);
    update_music_vol(now);
    bool playing = false;
    int count = 0;
    int position = 0;
    Sys::Audio::GetMusicInfo(playing, count, position);
    if (playing) return;
    // A stream that stopped with passes left keeps its count and position, so update_idle restarts
    // it there. With none left, the session is done.
    if (count != 0) {
      session->play_count = count;
      session->position = position;
    } else {
      session->id = 0;
    }
    state_ = kIdle;
  } else if (session == &music_) {
    // New music, or music taking over from a stopped line, restarts from idle at its volume at
    // once.
    session->resume = 1;
    state_ = kIdle;
  } else {
    // Nothing is requested, or dialogue is now wanted, so the stream fades out first.
    fade_out(now);
  }
}

void MusicPlayer::update_fading(uint32_t now) {
  update_music_vol(now);
  bool playing = false;
  int count = 0;
  int position = 0;
  Sys::Audio::GetMusicInfo(playing, count, position);
  if (current_ != nullptr) {
    // Saving the place lets music cut off for dialogue resume from it.
    current_->play_count = count;
    current_->position = position;
  }
  // Keeps fading while something plays at a volume above 0.
  if (playing && applied_volume_ > 0.0f) return;
  Sys::Audio::StopMusic();
  state_ = kIdle;
  current_ = nullptr;
}

}  // namespace Zav::Audio
