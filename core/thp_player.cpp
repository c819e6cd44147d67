// The movie player's record, its calls and the retrace callback that paces the picture.

#include "core/thp_player.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/bytes.h"
#include "core/convert.h"
#include "core/disc_error.h"
#include "core/disc_error_hooks.h"
#include "core/render_gate.h"
#include "core/thp_queues.h"
#include "platform/os.h"
#include "platform/vi.h"

// The one player record, shared by the API calls here, PlayControl on each retrace, MixAudio on
// each audio DMA interrupt and the threads started by THPPlayerPrepare.
THPPlayer ActivePlayer;

namespace ThpAudio {
// The audio side of THPPlayerInit and THPPlayerQuit (core/thp_audio.cpp).
bool Install(int audio_system);
void Uninstall();
}  // namespace ThpAudio

namespace {

using namespace ThpQueues;
namespace Thp = Plat::Thp;

constexpr int32_t kReadPriority = 2;
// Each channel's motor is stopped when reset or power is pressed during a failed read.
constexpr uint32_t kRemoteChannels = 4;

bool s_initialized = false;
std::atomic<int32_t> s_disc_error{0};
// Atomic because read_done stores it from the drive's completion callback while THPDVDRead waits
// on it.
std::atomic<int32_t> s_read_result{0};
// The disc-error screen was put up by the movie's reader.
std::atomic<bool> s_screen_up{false};
// Restored by THPPlayerStop; PlayControl calls it first on every retrace.
Plat::Vi::RetraceCallback s_old_retrace_callback = nullptr;

// Kept aligned for the drive.
alignas(32) uint8_t s_read_scratch[Thp::kHeaderReadBytes];

THPPlayer& player() { return ActivePlayer; }

// Rounds up to a multiple of 32: 100 becomes 128, 64 stays 64.
constexpr uint64_t round32(uint64_t value) { return (value + 31) & ~uint64_t{31}; }

// The Y plane at full size plus U and V at a quarter each; 640 x 480 gives 307200 + 2 x 76800 =
// 460800 bytes.
uint64_t texture_set_bytes(const THPVideoInfo& info) {
  const uint64_t pixels = uint64_t{info.x_size} * info.y_size;
  return round32(pixels) + 2 * round32(pixels / 4);
}

// Adds up what THPPlayerSetBuffer carves, in the same order: the whole movie or the read buffers,
// the texture sets, audio buffers of 4 bytes per stereo sample when there is sound, then the work
// area. Kept in 64 bits so plausible can reject a total above 32 bits.
uint64_t need_memory(const THPPlayer& p) {
  uint64_t size = p.on_memory ? round32(p.header.movie_data_size) : kThpReadBuffers * round32(p.header.buffer_size);
  size += kThpTextureSets * texture_set_bytes(p.video_info);
  if (p.audio_exist) size += kThpAudioBuffers * round32(uint64_t{p.header.audio_max_samples} * 4);
  return size + Thp::kWorkAreaBytes;
}

// ---- Opening ----

bool read_quiet(uint32_t offset, uint32_t length) {
  // Only a complete read counts; quiet makes a failing drive end the read at once instead of
  // putting up the error screen.
  return THPDVDRead(&player().file_info, s_read_scratch, static_cast<int32_t>(length), static_cast<int32_t>(offset),
                    true) == static_cast<int32_t>(length);
}

bool read_header() {
  THPHeader& h = player().header;
  if (!read_quiet(0, Thp::kHeaderReadBytes)) return false;
  const uint8_t* b = s_read_scratch;
  std::memcpy(h.identifier, b + Thp::kHeaderIdentifier, 4);
  h.version = Bytes::LoadBE32(b + Thp::kHeaderVersion);
  h.buffer_size = Bytes::LoadBE32(b + Thp::kHeaderLargestFrame);
  h.audio_max_samples = Bytes::LoadBE32(b + Thp::kHeaderLargestSamples);
  h.frame_rate = Bytes::LoadBEF32(b + Thp::kHeaderFrameRate);
  h.num_frames = Bytes::LoadBE32(b + Thp::kHeaderFrames);
  h.first_frame_size = Bytes::LoadBE32(b + Thp::kHeaderFirstFrameSize);
  h.movie_data_size = Bytes::LoadBE32(b + Thp::kHeaderMovieDataSize);
  h.comp_info_data_offsets = Bytes::LoadBE32(b + Thp::kHeaderComponentList);
  h.offset_data_offsets = Bytes::LoadBE32(b + Thp::kHeaderFrameOffsets);
  h.movie_data_offsets = Bytes::LoadBE32(b + Thp::kHeaderMovieData);
  // Comparing 4 bytes against "THP" also requires the fourth byte to be zero.
  return std::memcmp(h.identifier, "THP", 4) == 0 && h.version == Thp::kVersion;
}

bool read_components() {
  THPPlayer& p = player();
  uint32_t offset = p.header.comp_info_data_offsets;
  // The count is checked against kMaxComponents; the type bytes are copied for the full maximum,
  // but only num_components of them are used.
  if (!read_quiet(offset, Thp::kComponentListReadBytes)) return false;
  p.comp_info.num_components = Bytes::LoadBE32(s_read_scratch);
  if (p.comp_info.num_components > Thp::kMaxComponents) return false;
  std::memcpy(p.comp_info.frame_comp, s_read_scratch + 4, Thp::kMaxComponents);
  offset += Thp::kComponentListBytes;
  for (uint32_t i = 0; i < p.comp_info.num_components; ++i) {
    if (!read_quiet(offset, Thp::kInfoReadBytes)) return false;
    const uint8_t* b = s_read_scratch;
    switch (p.comp_info.frame_comp[i]) {
      case Thp::kComponentVideo:
        // Each info block follows the previous one, so offset advances by the size of the block
        // just read; an unknown type fails the open because its size is not known.
        p.video_info = {Bytes::LoadBE32(b), Bytes::LoadBE32(b + 4), Bytes::LoadBE32(b + 8)};
        offset += Thp::kVideoInfoBytes;
        break;
      case Thp::kComponentAudio:
        p.audio_info = {Bytes::LoadBE32(b), Bytes::LoadBE32(b + 4), Bytes::LoadBE32(b + 8), Bytes::LoadBE32(b + 12)};
        p.audio_exist = true;
        offset += Thp::kAudioInfoBytes;
        break;
      default:
        return false;
    }
  }
  return true;
}

// What the player cannot play safely: no frames, no rate, no picture, or buffers too large.
bool plausible(const THPPlayer& p) {
  const THPHeader& h = p.header;
  // need_memory must fit in 32 bits because THPPlayerCalcNeedMemory returns it as uint32_t.
  return h.num_frames > 0 && h.frame_rate > 0.0f && std::isfinite(h.frame_rate) && p.video_info.x_size > 0 &&
         p.video_info.y_size > 0 && need_memory(p) <= std::numeric_limits<uint32_t>::max();
}

// ---- Buffers ----

uint8_t* carve(uint8_t*& at, uint64_t bytes) {
  // Returns the current position and moves it on by bytes.
  uint8_t* start = at;
  at += bytes;
  return start;
}

void fill_free_queues() {
  THPPlayer& p = player();
  // Every queue is reset before filling, so nothing from an earlier run stays queued; each free
  // queue then holds all of its buffers.
  g_free_read.Init();
  g_read_filled.Init();
  g_read_audio_done.Init();
  g_free_texture.Init();
  g_decoded_texture.Init();
  g_free_audio.Init();
  g_decoded_audio.Init();
  g_prepare_ready.Init();
  for (THPReadBuffer& buffer : p.read_buffer) g_free_read.Send(&buffer, false);
  for (THPTextureSet& set : p.texture_set) g_free_texture.Send(&set, false);
  if (p.audio_exist) {
    for (THPAudioBuffer& buffer : p.audio_buffer) g_free_audio.Send(&buffer, false);
  }
}

// ---- Preparing ----

bool choose_start(int frame) {
  THPPlayer& p = player();
  // Zero or less plays from the start, whose size the header gives.
  if (frame <= 0) {
    p.initial_read_offset = static_cast<int32_t>(p.header.movie_data_offsets);
    p.initial_read_size = static_cast<int32_t>(p.header.first_frame_size);
    p.initial_frame = 0;
    return true;
  }
  // Needs the offset table and a frame before the last one.
  if (p.header.offset_data_offsets == 0 || static_cast<uint32_t>(frame) >= p.header.num_frames) return false;
  // Entries frame-1 and frame of the table bound the frame: for frame 3, entries 2 and 3 give its
  // start, relative to the movie data, and its size as their difference.
  if (!read_quiet(p.header.offset_data_offsets + 4 * static_cast<uint32_t>(frame - 1), 32)) return false;
  const uint32_t start = Bytes::LoadBE32(s_read_scratch);
  const uint32_t end = Bytes::LoadBE32(s_read_scratch + 4);
  p.initial_read_offset = static_cast<int32_t>(p.header.movie_data_offsets + start);
  p.initial_read_size = static_cast<int32_t>(end - start);
  p.initial_frame = frame;
  return true;
}

bool load_movie_data() {
  THPPlayer& p = player();
  const auto length = static_cast<int32_t>(round32(p.header.movie_data_size));
  return THPDVDRead(&p.file_info, p.movie_data, length, static_cast<int32_t>(p.header.movie_data_offsets), true) ==
         length;
}

// ---- Pacing ----

bool field_matches() {
  // The field the picture must change on: 1 when the movie's type has the odd-field-first flag.
  const uint32_t wanted = (player().video_info.video_type & Thp::kVideoOddFieldFirst) != 0 ? 1 : 0;
  return Plat::Vi::GetNextField() == wanted;
}

bool interlaced() { return (player().video_info.video_type & Thp::kVideoInterlaced) != 0; }

// A progressive movie may start on any retrace; an interlaced one waits for its field.
bool ProperTimingForStart() { return !interlaced() || field_matches(); }

bool ProperTimingForGettingNextFrame() {
  THPPlayer& p = player();
  if (interlaced()) return field_matches();
  // Frames due since the start are retrace_count x rate / field rate, both scaled by 100. At 29.97
  // on NTSC, 2997 / 5994 gives counts 0, 1, 1, 2 on retraces 1 to 4, so a new picture is due every
  // second retrace; an unchanged count means none is due.
  const int64_t rate = Convert::ToS32(p.header.frame_rate * 100.0f);
  const int64_t per = Plat::Vi::GetTvFormat() == Plat::Vi::kTvFormatPal ? 5000 : 5994;
  p.cur_count = static_cast<int32_t>(p.retrace_count * rate / per);
  if (p.cur_count == p.prev_count) return false;
  p.prev_count = p.cur_count;
  return true;
}

// A decoded picture, when one is ready. With sound the frame counts as shown whether or
// not one was ready, so that decoding learns how far it lags; and none is taken while the
// picture would lead the sound by two frames.
THPTextureSet* take_picture() {
  THPPlayer& p = player();
  if (p.audio_exist) {
    // cur_video_number starts at -1 from THPPlayerPrepare, so the first picture makes it 0.
    if (p.cur_video_number - p.cur_audio_number >= 2) return nullptr;
    ++p.cur_video_number;
  }
  return static_cast<THPTextureSet*>(g_decoded_texture.Receive(false));
}

bool finished(bool took_picture) {
  const THPPlayer& p = player();
  // A looping movie never finishes here.
  if ((p.play_flag & kThpPlayLoop) != 0) return false;
  const int64_t frames = p.header.num_frames;
  // With sound, it ends once the buffers taken, counted from initial_frame, reach num_frames and
  // the last one has played out.
  if (p.audio_exist) return p.cur_audio_number + int64_t{p.initial_frame} == frames && p.playing_audio_buffer == nullptr;
  // Without sound, shown is the movie frame on screen, or one before the start when none is up
  // yet: starting at 0 in a 100-frame movie, it ends when frame 99 is up and no newer picture was
  // taken on this retrace.
  const int64_t shown = p.disp_texture_set != nullptr ? p.disp_texture_set->frame_number + int64_t{p.initial_frame}
                                                      : p.initial_frame - 1;
  return shown == frames - 1 && !took_picture;
}

void PlayControl(uint32_t retrace_count) {
  if (s_old_retrace_callback != nullptr) s_old_retrace_callback(retrace_count);
  THPPlayer& p = player();
  // Acts only while playing; THPPlayerStop changes the state with interrupts off, so this sees the
  // change.
  if (!p.open || p.state != kThpStatePlay) return;
  if (p.dvd_error != 0 || p.video_error != 0) {
    p.internal_state = p.state = kThpStateError;
    return;
  }
  ++p.retrace_count;
  THPTextureSet* taken = nullptr;
  // THPPlayerPlay leaves retrace_count at -1, so 0 marks the first retrace of playback; a wrong
  // field sets it back to -1 to try again on the next retrace.
  if (p.retrace_count == 0) {
    if (!ProperTimingForStart()) {
      p.retrace_count = -1;
      return;
    }
    taken = take_picture();
    // Without sound the picture starts now; with sound internal_state turns to play on the next
    // retrace, and only then does MixAudio start mixing.
    if (!p.audio_exist) p.internal_state = kThpStatePlay;
  } else {
    if (p.retrace_count == 1) p.internal_state = kThpStatePlay;
    if (ProperTimingForGettingNextFrame()) taken = take_picture();
  }
  if (taken != nullptr) {
    // The replaced picture goes to the used queue, not the free one; THPPlayerDrawDone moves it
    // back only after the GPU has finished drawing.
    if (p.disp_texture_set != nullptr) g_used_texture.Send(p.disp_texture_set, false);
    p.disp_texture_set = taken;
  }
  if (finished(taken != nullptr)) p.internal_state = p.state = kThpStatePlayed;
}

// ---- Disc reads ----

void read_done(int32_t result, Plat::Dvd::FileInfo*) { s_read_result.store(result); }

// Acts on the reset and power buttons while a read fails; true once either was pressed.
bool console_buttons_pressed() {
  File::ConsoleControl* control = File::GetConsoleControl();
  // ResetCalled is read before the motors are stopped; reset restarts the console, power shuts it
  // down.
  if (control != nullptr && (control->ResetCalled() || control->PowerCalled())) {
    const bool reset = control->ResetCalled();
    for (uint32_t channel = 0; channel < kRemoteChannels; ++channel) control->StopMotor(static_cast<int>(channel));
    control->BlackOutVideo();
    if (reset) {
      control->Restart();
    } else {
      control->ShutdownSystem();
    }
  }
  // Returns the OS exit request, whether or not either button was seen.
  return Plat::Os::IsSystemExitRequested();
}

// The screen is drawn by the front end, without a task of its own; it goes up and down
// between the front end's frames.
void set_disc_error_screen(bool up) {
  Mlp::RenderGate::Enter();
  if (up) {
    SetupDiscErrorDisplay(0);
  } else {
    ShutdownDiscErrorDisplay();
  }
  s_screen_up.store(up);
  Mlp::RenderGate::Leave();
}

bool is_failure(int32_t status) {
  // Busy keeps the wait going; end, canceled and fatal all leave the loop, and any other status
  // counts as a failure to wait out.
  return status != Plat::Dvd::kStateEnd && status != Plat::Dvd::kStateBusy && status != Plat::Dvd::kStateCanceled &&
         status != Plat::Dvd::kStateFatal;
}

}  // namespace

int32_t THPDVDGetError() { return s_disc_error.load(); }
void THPDVDSetError(int32_t status) { s_disc_error.store(status); }

int32_t THPDVDRead(Plat::Dvd::FileInfo* file, void* buffer, int32_t length, int32_t offset, bool quiet) {
  THPDVDSetError(0);
  // Starts at -1 so that a read left without a completion result reports failure.
  s_read_result.store(-1);
  if (!Plat::Dvd::ReadAsyncPrio(file, buffer, length, offset, &read_done, kReadPriority)) return -1;
  for (;;) {
    const int32_t status = Plat::Dvd::GetCommandBlockStatus(file);
    if (status == Plat::Dvd::kStateBusy) {
      Plat::Os::SleepTicks(Plat::Os::kTimerClock / 10'000);  // 100 microseconds
      continue;
    }
    // After a failure the same command is polled again; it is not reissued.
    if (!is_failure(status)) break;
    // A quiet read, or one ended by the console buttons, gives up at the first failure.
    if (quiet || console_buttons_pressed()) {
      Plat::Dvd::Cancel(file);
      return -1;
    }
    // The status is published to both the player's error and the game's disc-error hooks, and
    // checked again every 100 ms.
    if (!IsDiscErrorDisplaySetup()) set_disc_error_screen(true);
    THPDVDSetError(status);
    SetDiscError(status);
    Plat::Os::SleepTicks(Plat::Os::MillisecondsToTicks(100));
  }
  // Only a screen this module put up is taken down.
  if (s_screen_up.load()) set_disc_error_screen(false);
  THPDVDSetError(0);
  const int32_t result = s_read_result.load();
  return result < 0 ? -1 : result;
}

bool THPPlayerInit(int audio_system) {
  // Clears only the THPPlayerFields part of the record.
  static_cast<THPPlayerFields&>(ActivePlayer) = THPPlayerFields{};
  Plat::Os::LcEnable();
  g_used_texture.Init();
  // s_initialized stays false unless both the platform player and the audio hook are ready.
  if (!Thp::Init() || !ThpAudio::Install(audio_system)) return false;
  s_initialized = true;
  return true;
}

void THPPlayerQuit() {
  Plat::Os::LcDisable();
  ThpAudio::Uninstall();
  s_initialized = false;
}

bool THPPlayerOpen(const char* path, int on_memory) {
  THPPlayer& p = player();
  // Opening needs THPPlayerInit and no movie already open.
  if (!s_initialized || p.open) return false;
  static_cast<THPPlayerFields&>(p) = THPPlayerFields{};
  if (!Plat::Dvd::Open(path, &p.file_info)) return false;
  p.on_memory = on_memory != 0;
  // A failed check closes the file and clears the record again, so nothing half-read is left in
  // it.
  if (!read_header() || !read_components() || !plausible(p)) {
    Plat::Dvd::Close(&p.file_info);
    static_cast<THPPlayerFields&>(p) = THPPlayerFields{};
    return false;
  }
  p.state = p.internal_state = kThpStateStop;
  p.play_flag = 0;
  // 127 is the top of VolumeTable, full gain.
  p.cur_volume = p.target_volume = 127.0f;
  p.ramp_count = 0;
  p.open = true;
  return true;
}

bool THPPlayerClose() {
  THPPlayer& p = player();
  // Only a stopped movie can be closed.
  if (!p.open || p.state != kThpStateStop) return false;
  p.open = false;
  Plat::Dvd::Close(&p.file_info);
  return true;
}

uint32_t THPPlayerCalcNeedMemory() {
  if (!player().open) return 0;
  // The cast loses nothing: plausible refused any open whose total needs more than 32 bits.
  return static_cast<uint32_t>(need_memory(player()));
}

bool THPPlayerSetBuffer(uint8_t* buffer) {
  THPPlayer& p = player();
  // buffer must hold THPPlayerCalcNeedMemory bytes; it is carved in the order need_memory counts.
  if (!p.open || p.state != kThpStateStop || buffer == nullptr) return false;
  uint8_t* at = buffer;
  if (p.on_memory) {
    p.movie_data = carve(at, round32(p.header.movie_data_size));
  } else {
    for (THPReadBuffer& read : p.read_buffer) read.ptr = carve(at, round32(p.header.buffer_size));
  }
  const uint64_t pixels = uint64_t{p.video_info.x_size} * p.video_info.y_size;
  for (THPTextureSet& set : p.texture_set) {
    set.y_texture = carve(at, round32(pixels));
    set.u_texture = carve(at, round32(pixels / 4));
    set.v_texture = carve(at, round32(pixels / 4));
    // One range covers Y, U and V because they are carved back to back and texture_set_bytes is
    // their total.
    Plat::Os::DcInvalidateRange(set.y_texture, static_cast<uint32_t>(texture_set_bytes(p.video_info)));
  }
  if (p.audio_exist) {
    for (THPAudioBuffer& audio : p.audio_buffer) {
      audio.buffer = reinterpret_cast<int16_t*>(carve(at, round32(uint64_t{p.header.audio_max_samples} * 4)));
      audio.cur_ptr = audio.buffer;
      audio.valid_sample = 0;
    }
  }
  // The rest of the buffer, kWorkAreaBytes long, is the work area.
  p.thp_work_area = at;
  return true;
}

bool THPPlayerPrepare(int frame, int play_flags, int audio_track) {
  THPPlayer& p = player();
  if (!p.open || p.state != kThpStateStop || !choose_start(frame)) return false;
  if (p.audio_exist) {
    // A movie with sound needs a track below snd_num_tracks; without sound audio_track is ignored.
    if (audio_track < 0 || static_cast<uint32_t>(audio_track) >= p.audio_info.snd_num_tracks) return false;
    p.cur_audio_track = audio_track;
  }
  // Only the loop bit of play_flags is kept.
  p.play_flag = static_cast<uint8_t>(play_flags & kThpPlayLoop);
  p.video_decode_count = 0;
  if (p.on_memory && !load_movie_data()) return false;
  p.cur_video_number = -1;
  p.cur_audio_number = 0;
  fill_free_queues();
  if (!CreateThreads()) {
    StopThreads();
    return false;
  }
  StartThreads();
  // Blocks until the started threads report through g_prepare_ready.
  if (g_prepare_ready.Receive(true) == kPrepareFailed) {
    StopThreads();
    return false;
  }
  p.internal_state = kThpStateStop;
  p.state = kThpStatePrepared;
  p.disp_texture_set = nullptr;
  p.playing_audio_buffer = nullptr;
  // The retrace callback goes in last, so PlayControl never runs before the queues and threads are
  // ready.
  s_old_retrace_callback = Plat::Vi::SetPostRetraceCallback(&PlayControl);
  return true;
}

bool THPPlayerPlay() {
  THPPlayer& p = player();
  if (!p.open || (p.state != kThpStatePrepared && p.state != kThpStateAccepted)) return false;
  // Interrupts are off so PlayControl, run on retrace, sees the state and the counters change
  // together.
  Plat::Os::InterruptsOff off;
  p.state = kThpStatePlay;
  p.prev_count = 0;
  p.cur_count = 0;
  p.retrace_count = -1;
  return true;
}

void THPPlayerStop() {
  THPPlayer& p = player();
  if (!p.open || p.state == kThpStateStop) return;
  {
    Plat::Os::InterruptsOff off;
    // Set first with interrupts off, so PlayControl and MixAudio stop acting before the threads
    // are stopped.
    p.state = p.internal_state = kThpStateStop;
  }
  Plat::Vi::SetPostRetraceCallback(s_old_retrace_callback);
  s_old_retrace_callback = nullptr;
  // A streaming movie cancels its outstanding drive read before its threads are stopped.
  if (!p.on_memory) Plat::Dvd::Cancel(&p.file_info);
  StopThreads();
  // A reader stopped while the drive failed leaves its screen behind.
  if (s_screen_up.load()) set_disc_error_screen(false);
  // Pictures still waiting for DrawDone are dropped; THPPlayerPrepare refills every free queue
  // from scratch.
  while (g_used_texture.Receive(false) != nullptr) {
  }
  Plat::Os::InterruptsOff off;
  // Volume snaps to its target and both error fields are cleared before the next prepare.
  p.cur_volume = p.target_volume;
  p.ramp_count = 0;
  p.dvd_error = 0;
  p.video_error = 0;
}

void THPPlayerDrawDone() {
  // Waits for the GPU, then returns every retired picture to the free queue for decoding.
  Plat::Gx::DrawDone();
  while (void* set = g_used_texture.Receive(false)) g_free_texture.Send(set, false);
}

int32_t THPPlayerDrawCurrentFrame(const Plat::Gx::RenderModeObj& mode, uint32_t x, uint32_t y, uint32_t width,
                                  uint32_t height) {
  const THPPlayer& p = player();
  const THPTextureSet* set = p.disp_texture_set;
  // -1 when not open, stopped, or before any picture has been taken.
  if (!p.open || p.state == kThpStateStop || set == nullptr) return -1;
  // Setup comes before the draw and restore after, since the colour-conversion program replaces
  // the caller's GX state.
  THPGXYuv2RgbSetup(mode);
  THPGXYuv2RgbDraw(set->y_texture, set->u_texture, set->v_texture, x, y, p.video_info.x_size, p.video_info.y_size,
                   width, height);
  THPGXRestore();
  // The movie frame shown, wrapping for loops: starting at 10 in a 100-frame movie, set frame 95
  // gives (95 + 10) % 100 = 5.
  return static_cast<int32_t>((static_cast<int64_t>(set->frame_number) + p.initial_frame) % p.header.num_frames);
}

bool THPPlayerGetVideoInfo(THPVideoInfo* info) {
  if (!player().open || info == nullptr) return false;
  *info = player().video_info;
  return true;
}

bool THPPlayerGetAudioInfo(THPAudioInfo* info) {
  if (!player().open || info == nullptr) return false;
  *info = player().audio_info;
  return true;
}

// The state the caller set or playback reached, not internal_state, which turns to play only when
// the picture starts.
uint8_t THPPlayerGetState() { return player().state; }
