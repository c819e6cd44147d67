// The movie player's reader and decoder threads.

#include <algorithm>

#include "core/bytes.h"
#include "core/thp_queues.h"

namespace ThpQueues {

// Runs the movie's reader and decoders as threads linked only by these queues. The reader takes a
// free read buffer, fills it with the next frame and queues it as filled. With sound, the audio
// decoder decodes its part and passes it on. The video decoder then decodes the picture into a
// free texture set, queues that set as decoded and returns the read buffer to the free queue.
// Blocking on a free buffer or set is what throttles each thread, and the first decoded picture,
// or a failure on frame 0, answers the waiting prepare.
Queue<kThpReadBuffers> g_free_read;
Queue<kThpReadBuffers> g_read_filled;
Queue<kThpReadBuffers> g_read_audio_done;
Queue<kThpTextureSets> g_free_texture;
Queue<kThpTextureSets> g_decoded_texture;
Queue<kThpTextureSets> g_used_texture;
Queue<kThpAudioBuffers> g_free_audio;
Queue<kThpAudioBuffers> g_decoded_audio;
Queue<1> g_prepare_ready;

namespace {

using Plat::Thp::kFrameHeaderBytes;

Plat::Os::Thread s_reader;
Plat::Os::Thread s_video_decoder;
Plat::Os::Thread s_audio_decoder;
// Set by CreateThreads; StartThreads and StopThreads touch the reader and the audio decoder only
// when these are true.
bool s_reader_made = false;
bool s_audio_made = false;

THPPlayer& player() { return ActivePlayer; }

// Stops the calling thread for good (until the player cancels it).
[[noreturn]] void stop_here(Plat::Os::Thread& self) {
  // The loop suspends again after any resume, so the thread never runs past this point; only the
  // cancel in StopThreads ends it.
  for (;;) Plat::Os::SuspendThread(self);
}

bool is_last_frame(int32_t frame_number) {
  const THPPlayer& p = player();
  // Counts from initial_frame, widened to 64 bits so the sum cannot overflow: with initial_frame 3
  // and 10 frames, frame 6 is the movie's frame 9, the last.
  return (static_cast<int64_t>(frame_number) + p.initial_frame) % p.header.num_frames == p.header.num_frames - 1;
}

// A frame of `size` bytes at `offset` that the file cannot hold is refused.
bool frame_fits(int64_t offset, int64_t size) {
  const THPHeader& h = player().header;
  const int64_t data_end = int64_t{h.movie_data_offsets} + h.movie_data_size;
  // The smallest frame holds its header and a 4-byte size per component, so component() can always
  // read the size table of an accepted frame.
  const int64_t least = kFrameHeaderBytes + 4 * int64_t{player().comp_info.num_components};
  return size >= least && size <= h.buffer_size && offset >= h.movie_data_offsets && offset + size <= data_end;
}

// A read failure: the disc error stops the movie, and before the first frame the prepare.
[[noreturn]] void reader_failed(int32_t frame, bool disc_error) {
  // Only a disc error sets dvd_error; a short read that is not -1 stops the reader without it. The
  // send does not block, so a full prepare queue cannot hang the reader.
  if (disc_error) player().dvd_error = -1;
  if (frame == 0) g_prepare_ready.Send(kPrepareFailed, false);
  stop_here(s_reader);
}

// Hands the frames out in order, from the disc or from the movie data in memory.
void reader(void*) {
  THPPlayer& p = player();
  // The first frame's place and size come from the player; each later size is the 32-bit
  // big-endian value at the start of the frame just read.
  int64_t offset = p.initial_read_offset;
  int64_t size = p.initial_read_size;
  for (int32_t frame = 0;; ++frame) {
    auto* buffer = static_cast<THPReadBuffer*>(g_free_read.Receive(true));
    // Checked after taking a buffer, so a bad size never reaches the read below; in memory the
    // buffer is pointed at the frame instead of receiving a copy.
    if (!frame_fits(offset, size)) reader_failed(frame, true);
    if (p.on_memory) {
      buffer->ptr = p.movie_data + (offset - p.header.movie_data_offsets);
    } else {
      const auto length = static_cast<int32_t>(size);
      const int32_t got = THPDVDRead(&p.file_info, buffer->ptr, length, static_cast<int32_t>(offset), false);
      if (got != length) reader_failed(frame, got == -1);
    }
    buffer->frame_number = frame;
    buffer->spare = static_cast<int32_t>(size);  // the frame's size, for its component checks
    g_read_filled.Send(buffer, true);
    offset += size;
    size = Bytes::LoadBE32(buffer->ptr);
    // At the movie's last frame a non-looping movie stops reading; a looping one goes back to the
    // start of the movie data with the size just read from the last frame.
    if (is_last_frame(frame)) {
      if ((p.play_flag & kThpPlayLoop) == 0) stop_here(s_reader);
      offset = p.header.movie_data_offsets;
    }
  }
}

// The component `index` of a frame: its data and size, or false when it lies outside.
bool component(const THPReadBuffer& buffer, uint32_t index, const uint8_t** data, uint32_t* size) {
  const uint32_t count = player().comp_info.num_components;
  const uint8_t* sizes = buffer.ptr + kFrameHeaderBytes;
  // Components follow the size table in order, so one starts after the sizes of all before it; the
  // sum is 64-bit so large sizes cannot wrap past the check against the frame size kept in spare.
  uint64_t at = kFrameHeaderBytes + 4ull * count;
  for (uint32_t i = 0; i < index; ++i) at += Bytes::LoadBE32(sizes + 4 * i);
  const uint32_t own = Bytes::LoadBE32(sizes + 4 * index);
  if (at + own > static_cast<uint32_t>(buffer.spare)) return false;
  *data = buffer.ptr + at;
  *size = own;
  return true;
}

// Records the error for the player and suspends the calling decoder; a failure on frame 0 also
// answers the waiting prepare.
[[noreturn]] void decoder_failed(Plat::Os::Thread& self, const THPReadBuffer& buffer, int32_t error) {
  player().video_error = error;
  if (buffer.frame_number == 0) g_prepare_ready.Send(kPrepareFailed, false);
  stop_here(self);
}

// Rounds up to a multiple of 32: 100 becomes 128, 64 stays 64.
constexpr uint32_t round32(uint32_t value) { return (value + 31) & ~31u; }

int32_t decode_picture(const uint8_t* data, uint32_t size, THPTextureSet& set) {
  const THPVideoInfo& info = player().video_info;
  const uint32_t pixels = info.x_size * info.y_size;
  // The Y size is the pixel count and the U and V size a quarter of it, each rounded up to 32
  // bytes.
  const Plat::Thp::Planes planes{set.y_texture, set.u_texture, set.v_texture, round32(pixels), round32(pixels / 4)};
  return Plat::Thp::VideoDecode(data, size, info.x_size, info.y_size, planes, player().thp_work_area);
}

void decode_video(const THPReadBuffer& buffer) {
  THPPlayer& p = player();
  for (uint32_t i = 0; i < p.comp_info.num_components; ++i) {
    if (p.comp_info.frame_comp[i] != Plat::Thp::kComponentVideo) continue;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!component(buffer, i, &data, &size)) decoder_failed(s_video_decoder, buffer, Plat::Thp::kDecodeBadData);
    // Blocks until a texture set is free, which keeps decoding at most three sets ahead.
    auto* set = static_cast<THPTextureSet*>(g_free_texture.Receive(true));
    if (const int32_t error = decode_picture(data, size, *set); error != Plat::Thp::kDecodeOk) {
      // The unused set goes back so the free queue keeps all its sets.
      g_free_texture.Send(set, false);
      decoder_failed(s_video_decoder, buffer, error);
    }
    set->frame_number = buffer.frame_number;
    g_decoded_texture.Send(set, true);
    // Counted per picture decoded; decode_lag compares this count with the picture on display.
    ++p.video_decode_count;
  }
}

// How many frames decoding is behind the picture on display.
int32_t decode_lag() {
  const THPPlayer& p = player();
  // With picture 9 on display and 7 pictures decoded, 3 frames are behind; a lead gives 0.
  return std::max(0, p.cur_video_number + 1 - p.video_decode_count);
}

void video_decoder(void*) {
  THPPlayer& p = player();
  // With sound, frames arrive only after the audio decoder has taken them from the filled queue;
  // without sound, straight from the reader.
  auto& input = p.audio_exist ? g_read_audio_done : g_read_filled;
  int32_t skip = 0;
  bool first = true;
  for (;;) {
    auto* buffer = static_cast<THPReadBuffer*>(input.Receive(true));
    // The last frame of a non-looping movie is never skipped, so the movie ends on its final
    // picture.
    const bool keep_last = (p.play_flag & kThpPlayLoop) == 0 && is_last_frame(buffer->frame_number);
    if (skip > 0 && !keep_last) {
      --skip;
      // A skipped frame still counts as decoded, so the lag shrinks by one per frame dropped.
      ++p.video_decode_count;
      g_free_read.Send(buffer, true);
      continue;
    }
    decode_video(*buffer);
    g_free_read.Send(buffer, true);
    if (first) {
      // Sent only once, after the first picture is queued.
      g_prepare_ready.Send(kPrepareDone, true);
      first = false;
    }
    // Recomputed only after a decoded frame, so one lag measure drops that many frames in a row;
    // without sound no frame is skipped.
    skip = p.audio_exist ? decode_lag() : 0;
  }
}

void decode_audio(const THPReadBuffer& buffer) {
  THPPlayer& p = player();
  for (uint32_t i = 0; i < p.comp_info.num_components; ++i) {
    if (p.comp_info.frame_comp[i] != Plat::Thp::kComponentAudio) continue;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!component(buffer, i, &data, &size)) decoder_failed(s_audio_decoder, buffer, Plat::Thp::kDecodeBadData);
    // Each track takes an equal share of the component: 4,000 bytes over 2 tracks gives 2,000-byte
    // blocks, with track 1 starting at byte 2,000.
    const uint32_t block = size / p.audio_info.snd_num_tracks;
    // Blocks until an audio buffer is free, which throttles audio decoding to the pace at which
    // buffers return.
    auto* audio = static_cast<THPAudioBuffer*>(g_free_audio.Receive(true));
    audio->valid_sample = Plat::Thp::AudioDecode(audio->buffer, p.header.audio_max_samples,
                                                 data + block * static_cast<uint32_t>(p.cur_audio_track), block,
                                                 p.audio_info.snd_channels);
    audio->cur_ptr = audio->buffer;
    g_decoded_audio.Send(audio, true);
    // Only the first audio component of a frame is decoded; a frame without one queues no audio
    // buffer.
    return;
  }
}

void audio_decoder(void*) {
  for (;;) {
    auto* buffer = static_cast<THPReadBuffer*>(g_read_filled.Receive(true));
    decode_audio(*buffer);
    // Passing the buffer on hands it to the video decoder, which frees it.
    g_read_audio_done.Send(buffer, true);
  }
}

bool create(Plat::Os::Thread& thread, Plat::Os::ThreadEntry entry, int priority) {
  return Plat::Os::CreateThread(thread, entry, nullptr, nullptr, kThreadStackSize, priority);
}

void cancel(Plat::Os::Thread& thread) {
  Plat::Os::CancelThread(thread);
  Plat::Os::JoinThread(thread);
}

}  // namespace

bool CreateThreads() {
  // Taken from the movie at creation time, so a later change to audio_exist does not change which
  // threads StartThreads and StopThreads handle.
  s_audio_made = player().audio_exist;
  if (!create(s_video_decoder, &video_decoder, kVideoDecoderPriority)) return false;
  if (s_audio_made && !create(s_audio_decoder, &audio_decoder, kAudioDecoderPriority)) return false;
  // The reader is made last; only its success is recorded and returned.
  s_reader_made = create(s_reader, &reader, kReaderPriority);
  return s_reader_made;
}

void StartThreads() {
  // The decoders are resumed before the reader that feeds them.
  Plat::Os::ResumeThread(s_video_decoder);
  if (s_audio_made) Plat::Os::ResumeThread(s_audio_decoder);
  if (s_reader_made) Plat::Os::ResumeThread(s_reader);
}

void StopThreads() {
  // The reader goes first, so no new frame enters the queues while the decoders are cancelled.
  if (s_reader_made) cancel(s_reader);
  cancel(s_video_decoder);
  if (s_audio_made) cancel(s_audio_decoder);
  s_reader_made = false;
  s_audio_made = false;
}

}  // namespace ThpQueues
