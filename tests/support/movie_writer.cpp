/*
 * Builds whole movie files in memory for the tests. Each frame's body is built first, so its size
 * with the frame header, rounded up to 32, is known before anything is written. The body is the
 * picture size word, the audio size word when there is sound, the JPEG padded to 4, then one audio
 * block per track. WriteMovie then writes the header, the component list, the info blocks, an
 * optional table of frame end offsets, padding up to a 32-aligned movie data offset, and the
 * frames. Each frame is preceded by its next and previous frame sizes. The returned offsets and
 * sizes let tests check the file without parsing it.
 */
#include "tests/support/movie_writer.h"

#include <algorithm>
#include <cstdio>

#include <jpeglib.h>

#include "platform/thp.h"
#include "tests/support/byte_builder.h"

namespace Support {

namespace {

namespace Thp = Plat::Thp;

uint32_t u32(size_t value) { return static_cast<uint32_t>(value); }

uint32_t samples_of(const MovieSpec& spec, const MovieFrame& frame) {
  size_t most = 0;
  for (const std::vector<int16_t>& track : frame.tracks) most = std::max(most, track.size());
  // The largest track length in per-channel samples: tracks of 800 and 600 values over 2 channels
  // give 400. The max with 1 keeps a zero channel count from dividing by zero here.
  return u32(most / std::max<uint32_t>(spec.channels, 1));
}

// One frame without its two leading words: the component sizes and data.
std::vector<uint8_t> frame_body(const MovieSpec& spec, const MovieFrame& frame) {
  const std::vector<uint8_t> picture = EncodeJpeg(spec.width, spec.height, frame.color);
  ByteBuilder audio;
  if (spec.sound) {
    const uint32_t samples = samples_of(spec, frame);
    // Every track's block has the size worked out from the frame's largest track. This keeps track
    // blocks at equal strides within a frame.
    const uint32_t block = Thp::AudioBlockBytes(samples, spec.channels);
    for (uint32_t t = 0; t < spec.tracks; ++t) {
      const size_t start = audio.Size();
      const std::vector<int16_t> none;
      // A spec with more tracks than the frame supplies still gets a block for each extra track: a
      // count word of 0 followed by padding.
      const std::vector<int16_t>& track = t < frame.tracks.size() ? frame.tracks[t] : none;
      audio.U32(u32(track.size() / spec.channels));
      for (int16_t sample : track) audio.S16(sample);
      // Pads from where this track's block began, so the count word and samples together fill
      // exactly one block.
      audio.Pad(start + block - audio.Size());
    }
  }
  ByteBuilder body;
  // Rounds the JPEG size up to a multiple of 4, for example 1234 to 1236. This matches the
  // Align(4) below, so the recorded size includes the padding.
  const uint32_t padded_picture = (u32(picture.size()) + 3) & ~3u;
  body.U32(padded_picture);
  // Without sound the body starts with one size word instead of two.
  if (spec.sound) body.U32(u32(audio.Size()));
  body.Raw(picture).Align(4).Raw(audio.Bytes());
  return body.Take();
}

}  // namespace

// Encodes through libjpeg's memory destination, which allocates the output buffer itself. Every
// row is the same colour, so one filled line is written for each scanline.
std::vector<uint8_t> EncodeJpeg(uint32_t width, uint32_t height, Plat::Gx::Color color) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&info, &out, &out_size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Quality 100 with baseline forced on.
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> line(width * 3);
  for (uint32_t x = 0; x < width; ++x) {
    line[3 * x] = color.r;
    line[3 * x + 1] = color.g;
    line[3 * x + 2] = color.b;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // The bytes are copied out before the compressor is destroyed and the library-allocated buffer
  // is freed.
  std::vector<uint8_t> bytes(out, out + out_size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

std::vector<MovieFrame> SolidFrames(uint32_t count, Plat::Gx::Color color, uint32_t tracks, uint32_t samples,
                                    uint32_t channels) {
  std::vector<MovieFrame> frames(count);
  for (uint32_t f = 0; f < count; ++f) {
    frames[f].color = color;
    for (uint32_t t = 0; t < tracks; ++t) {
      // For example, track 1 of frame 3 holds samples × channels copies of 2003.
      frames[f].tracks.emplace_back(samples * channels, static_cast<int16_t>(1000 * (t + 1) + f));
    }
  }
  return frames;
}

Movie WriteMovie(const MovieSpec& spec) {
  std::vector<std::vector<uint8_t>> bodies;
  uint32_t largest_samples = 0;
  for (const MovieFrame& frame : spec.frames) {
    bodies.push_back(frame_body(spec, frame));
    largest_samples = std::max(largest_samples, samples_of(spec, frame));
  }
  Movie movie;
  for (const std::vector<uint8_t>& body : bodies) {
    // A frame's stored size is the frame header plus the body, rounded up to 32: a total of 1000
    // becomes 1024.
    movie.frame_sizes.push_back((Thp::kFrameHeaderBytes + u32(body.size()) + 31) & ~31u);
  }
  const uint32_t frames = u32(spec.frames.size());
  const uint32_t components = spec.sound ? 2 : 1;
  const uint32_t list = Thp::kHeaderBytes;
  const uint32_t info_end = list + Thp::kComponentListBytes + Thp::kVideoInfoBytes +
                            (spec.sound ? Thp::kAudioInfoBytes : 0);
  // The offset table, when present, sits right after the info blocks; otherwise its offset is
  // written as 0.
  movie.frame_offsets = spec.frame_offsets ? info_end : 0;
  // The table takes 4 bytes per frame before the data is aligned to 32. For example, info ending
  // at 100 with 3 frames gives 112, which rounds up to 128.
  movie.movie_data = ((spec.frame_offsets ? info_end + 4 * frames : info_end) + 31) & ~31u;
  uint32_t data_size = 0;
  for (uint32_t size : movie.frame_sizes) {
    // Each frame starts where the previous sizes end. frame_starts.back() is the last frame's
    // offset, written into the header.
    movie.frame_starts.push_back(movie.movie_data + data_size);
    data_size += size;
    movie.largest_frame = std::max(movie.largest_frame, size);
  }

  ByteBuilder out;
  // The header holds the magic text, version, largest frame, largest per-channel sample count and
  // frame rate. Next come the frame count, first frame size, total data size and component list
  // offset, then the table offset, data offset and last frame offset. With no frames, the first
  // size and last offset are 0.
  out.Text("THP").U32(Thp::kVersion).U32(movie.largest_frame).U32(largest_samples).F32(spec.frame_rate);
  out.U32(frames).U32(frames > 0 ? movie.frame_sizes[0] : 0).U32(data_size).U32(list);
  out.U32(movie.frame_offsets).U32(movie.movie_data).U32(frames > 0 ? movie.frame_starts.back() : 0);
  out.U32(components).U8(Thp::kComponentVideo);
  out.U8(spec.sound ? Thp::kComponentAudio : Thp::kComponentNone);
  // The list always has kMaxComponents entries; the two written above are followed by
  // kComponentNone fillers.
  out.Pad(Thp::kMaxComponents - 2, Thp::kComponentNone);
  out.U32(spec.width).U32(spec.height).U32(spec.video_type);
  if (spec.sound) out.U32(spec.channels).U32(spec.frequency).U32(largest_samples).U32(spec.tracks);
  if (spec.frame_offsets) {
    uint32_t past = 0;
    // Entries are running end offsets relative to the movie data: sizes 1024 and 2048 give 1024
    // and 3072.
    for (uint32_t size : movie.frame_sizes) out.U32(past += size);
  }
  // The table never reaches past movie_data, because that offset was rounded up from the table's
  // end.
  out.Pad(movie.movie_data - out.Size());
  for (uint32_t f = 0; f < frames; ++f) {
    const size_t start = out.Size();
    // The last frame names the first as its next, for looping.
    out.U32(movie.frame_sizes[(f + 1) % frames]).U32(movie.frame_sizes[(f + frames - 1) % frames]);
    out.Raw(bodies[f]);
    // Pads each frame out to its rounded size, so the next frame starts at its recorded
    // frame_starts entry.
    out.Pad(start + movie.frame_sizes[f] - out.Size());
  }
  movie.bytes = out.Take();
  return movie;
}

}  // namespace Support
