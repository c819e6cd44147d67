#pragma once
// Writes movie files for the tests: the header, the component list, the information
// blocks, the frame offset table and the frames, each picture a motion-JPEG frame encoded
// with the decoder's library and each frame's sound one block per track in the decoder's
// audio block format (platform/thp.h). Every frame is padded to 32 bytes, as the drive
// reads whole blocks.

#include <cstdint>
#include <vector>

#include "platform/gx.h"

namespace Support {

struct MovieFrame {
  Plat::Gx::Color color{128, 128, 128, 255};  // the picture, one colour all over
  // Per track, the interleaved samples of the movie's channels.
  std::vector<std::vector<int16_t>> tracks;
};

struct MovieSpec {
  uint32_t width = 64;
  uint32_t height = 48;
  uint32_t video_type = 0;
  float frame_rate = 29.97f;
  bool frame_offsets = true;
  bool sound = false;
  uint32_t channels = 2;
  uint32_t frequency = 32000;
  uint32_t tracks = 1;
  std::vector<MovieFrame> frames;
};

struct Movie {
  std::vector<uint8_t> bytes;
  uint32_t movie_data = 0;               // file offset of the first frame
  uint32_t frame_offsets = 0;            // file offset of the table, 0 without one
  std::vector<uint32_t> frame_starts;    // file offset of each frame
  std::vector<uint32_t> frame_sizes;
  uint32_t largest_frame = 0;
};

Movie WriteMovie(const MovieSpec& spec);

// A baseline JPEG of a `width` x `height` picture of one colour (4:2:0, best quality).
std::vector<uint8_t> EncodeJpeg(uint32_t width, uint32_t height, Plat::Gx::Color color);

// `count` frames of the colour; with sound, each track's samples are `samples` frames of
// the value 1000 x (track + 1) + frame number on every channel.
std::vector<MovieFrame> SolidFrames(uint32_t count, Plat::Gx::Color color, uint32_t tracks = 0,
                                    uint32_t samples = 0, uint32_t channels = 2);

}  // namespace Support
