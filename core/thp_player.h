#pragma once
// The movie player: plays one movie from the disc. A reader thread streams frames into a
// ring of read buffers, a video decoder thread (and, for movies with sound, an audio
// decoder thread) decodes them, the video retrace callback paces which decoded picture is
// shown, the audio DMA callback mixes the movie's sound into the output, and the caller
// draws the current picture each frame. A flat set of functions over one player record.
//
// The threads hand buffers to each other only through message queues, which also throttle
// them; the picture is replaced only in the retrace callback, and a replaced picture is
// reused only after the graphics processor is done with it (THPPlayerDrawDone).
//
// Everything the file says is checked before it is used: a header that would make the
// buffers overflow, and frame sizes past the largest frame or the movie data, stop the
// movie (state 5) instead of overrunning a buffer.

#include <array>
#include <cstdint>

#include "platform/dvd.h"
#include "platform/gx.h"
#include "platform/thp.h"

inline constexpr uint32_t kThpReadBuffers = 10;
inline constexpr uint32_t kThpTextureSets = 3;
inline constexpr uint32_t kThpAudioBuffers = 6;

// Player states.
inline constexpr uint8_t kThpStateStop = 0;
inline constexpr uint8_t kThpStatePrepared = 1;
inline constexpr uint8_t kThpStatePlay = 2;
inline constexpr uint8_t kThpStatePlayed = 3;
inline constexpr uint8_t kThpStateAccepted = 4;  // accepted by THPPlayerPlay, set by nothing
inline constexpr uint8_t kThpStateError = 5;

inline constexpr int32_t kThpPlayLoop = 1;

struct THPHeader {
  char identifier[4] = {};
  uint32_t version = 0;
  uint32_t buffer_size = 0;  // the largest frame
  uint32_t audio_max_samples = 0;
  float frame_rate = 0.0f;
  uint32_t num_frames = 0;
  uint32_t first_frame_size = 0;
  uint32_t movie_data_size = 0;
  uint32_t comp_info_data_offsets = 0;
  uint32_t offset_data_offsets = 0;
  uint32_t movie_data_offsets = 0;
};

struct THPFrameCompInfo {
  uint32_t num_components = 0;
  uint8_t frame_comp[Plat::Thp::kMaxComponents] = {};
};

struct THPVideoInfo {
  uint32_t x_size = 0;
  uint32_t y_size = 0;
  uint32_t video_type = 0;
};

struct THPAudioInfo {
  uint32_t snd_channels = 0;
  uint32_t snd_frequency = 0;
  uint32_t snd_num_samples = 0;
  uint32_t snd_num_tracks = 0;
};

struct THPReadBuffer {
  uint8_t* ptr = nullptr;
  int32_t frame_number = 0;
  int32_t spare = 0;
};

struct THPTextureSet {
  uint8_t* y_texture = nullptr;
  uint8_t* u_texture = nullptr;
  uint8_t* v_texture = nullptr;
  int32_t frame_number = 0;
};

struct THPAudioBuffer {
  int16_t* buffer = nullptr;
  int16_t* cur_ptr = nullptr;
  uint32_t valid_sample = 0;
};

// Everything of the player record but its file; THPPlayerInit clears it.
struct THPPlayerFields {
  THPHeader header;
  THPFrameCompInfo comp_info;
  THPVideoInfo video_info;
  THPAudioInfo audio_info;
  bool open = false;
  uint8_t state = kThpStateStop;
  uint8_t internal_state = kThpStateStop;
  uint8_t play_flag = 0;
  bool audio_exist = false;
  int32_t dvd_error = 0;
  int32_t video_error = 0;
  bool on_memory = false;
  uint8_t* movie_data = nullptr;
  int32_t initial_read_offset = 0;
  int32_t initial_read_size = 0;
  int32_t initial_frame = 0;
  int64_t retrace_count = 0;
  int32_t prev_count = 0;
  int32_t cur_count = 0;
  int32_t video_decode_count = 0;
  float cur_volume = 127.0f;
  float target_volume = 127.0f;
  float delta_volume = 0.0f;
  int32_t ramp_count = 0;
  int32_t cur_audio_track = 0;
  int32_t cur_video_number = -1;
  int32_t cur_audio_number = 0;
  THPTextureSet* disp_texture_set = nullptr;
  THPAudioBuffer* playing_audio_buffer = nullptr;
  THPReadBuffer read_buffer[kThpReadBuffers];
  THPTextureSet texture_set[kThpTextureSets];
  THPAudioBuffer audio_buffer[kThpAudioBuffers];
  void* thp_work_area = nullptr;
};

struct THPPlayer : THPPlayerFields {
  Plat::Dvd::FileInfo file_info;
};

extern THPPlayer ActivePlayer;

bool THPPlayerInit(int audio_system);
void THPPlayerQuit();
bool THPPlayerOpen(const char* path, int on_memory);
bool THPPlayerClose();
// The bytes THPPlayerSetBuffer carves; 0 without an open movie.
uint32_t THPPlayerCalcNeedMemory();
// `buffer` is 32-byte aligned and THPPlayerCalcNeedMemory bytes long.
bool THPPlayerSetBuffer(uint8_t* buffer);
bool THPPlayerPrepare(int frame, int play_flags, int audio_track);
bool THPPlayerPlay();
void THPPlayerStop();
// Draws the picture on display at (x, y), `width` x `height`; its frame number modulo the
// number of frames (counting from the first frame read), or -1 when nothing is drawn.
int32_t THPPlayerDrawCurrentFrame(const Plat::Gx::RenderModeObj& mode, uint32_t x, uint32_t y,
                                  uint32_t width, uint32_t height);
void THPPlayerDrawDone();
bool THPPlayerGetVideoInfo(THPVideoInfo* info);
bool THPPlayerGetAudioInfo(THPAudioInfo* info);
uint8_t THPPlayerGetState();

// The drive status of the movie's failed read (0 when none).
int32_t THPDVDGetError();
void THPDVDSetError(int32_t status);
// Reads `length` bytes at `offset`. A failed read returns -1 when quiet; otherwise it shows
// the disc-error screen (drawn by the front end) and tries again until the drive delivers,
// or until a restart or power-off was asked for (then -1).
int32_t THPDVDRead(Plat::Dvd::FileInfo* file, void* buffer, int32_t length, int32_t offset, bool quiet);

// The audio DMA callback and the mix of the movie's sound onto `source` (null: silence).
void THPAudioMixCallback();
void MixAudio(int16_t* destination, const int16_t* source, uint32_t samples);
// 32,768 x i^2 / 127^2, truncated.
extern const std::array<uint16_t, 128> VolumeTable;

// The picture conversion: the YUV-to-colour program, one quad, and the state put back.
void THPGXYuv2RgbSetup(const Plat::Gx::RenderModeObj& mode);
void THPGXYuv2RgbDraw(const uint8_t* y_texture, const uint8_t* u_texture, const uint8_t* v_texture,
                      uint32_t x, uint32_t y, uint32_t texture_width, uint32_t texture_height,
                      uint32_t width, uint32_t height);
void THPGXRestore();
