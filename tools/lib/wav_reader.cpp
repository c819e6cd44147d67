/*
 * Parses a RIFF WAVE file held in memory. It checks the RIFF header, then walks the chunks within
 * the declared RIFF size, reads "fmt " into a format, and returns the samples of the first "data"
 * chunk that follows a format. Each chunk is read through a sub-reader bounded by its declared
 * size, so its reads cannot run into the next chunk. Tags are read big-endian and every other
 * field little-endian.
 */
#include "tools/lib/wav_reader.h"

#include <optional>
#include <utility>

#include "core/byte_reader.h"

namespace SfxTool {

namespace {

constexpr uint32_t kRiff = 0x52494646;  // "RIFF", read big-endian as a tag
constexpr uint32_t kWave = 0x57415645;  // "WAVE"
constexpr uint32_t kFmt = 0x666D7420;   // "fmt "
constexpr uint32_t kData = 0x64617461;  // "data"
constexpr uint16_t kPcmTag = 1;

// Reading big-endian makes the four tag bytes compare against constants written in reading order;
// the reader is then left little-endian whatever order it had before.
uint32_t read_tag(Bytes::Reader& r) {
  r.SetOrder(Bytes::Order::Big);
  const uint32_t tag = r.U32();
  r.SetOrder(Bytes::Order::Little);
  return tag;
}

struct WavFormat {
  int channels;
  uint32_t rate;
};

// Taken by value, so reading advances only this copy; block_align must be 2 bytes per channel,
// e.g. 4 for stereo.
std::optional<WavFormat> read_format(Bytes::Reader chunk) {
  const uint16_t tag = chunk.U16();
  const uint16_t channels = chunk.U16();
  const uint32_t rate = chunk.U32();
  chunk.Skip(4);  // byte rate
  const uint16_t block_align = chunk.U16();
  const uint16_t bits = chunk.U16();
  if (!chunk.Ok() || tag != kPcmTag || (channels != 1 && channels != 2) || rate == 0 ||
      bits != 16 || block_align != 2 * channels) {
    return std::nullopt;
  }
  return WavFormat{channels, rate};
}

}  // namespace

bool ReadWav(const std::vector<uint8_t>& bytes, PcmSound& out) {
  Bytes::Reader r(bytes.data(), bytes.size(), Bytes::Order::Little);
  if (read_tag(r) != kRiff) return false;
  const uint32_t riff_size = r.U32();
  // At least 4 bytes, so there is room for the WAVE tag.
  if (!r.Ok() || riff_size > r.Remaining() || riff_size < 4) return false;
  Bytes::Reader riff = r.Sub(r.Tell(), riff_size);
  riff.SetOrder(Bytes::Order::Little);
  if (read_tag(riff) != kWave) return false;

  std::optional<WavFormat> format;
  while (riff.Ok() && riff.Remaining() >= 8) {
    const uint32_t id = read_tag(riff);
    const uint32_t size = riff.U32();
    if (!riff.Ok() || size > riff.Remaining()) return false;
    Bytes::Reader chunk = riff.Sub(riff.Tell(), size);
    chunk.SetOrder(Bytes::Order::Little);
    if (id == kFmt) {
      format = read_format(chunk);
      if (!format) return false;
    } else if (id == kData) {
      if (!format) return false;  // the format comes first
      const size_t frame_bytes = 2 * static_cast<size_t>(format->channels);
      // Stereo frames are 4 bytes, so, for example, a 10-byte stereo data chunk is rejected.
      if (size % frame_bytes != 0) return false;
      PcmSound sound;
      sound.channels = format->channels;
      sound.rate = format->rate;
      // One 16-bit sample per 2 bytes, read little-endian and left interleaved.
      sound.samples.resize(size / 2);
      for (int16_t& s : sound.samples) s = chunk.S16();
      if (!chunk.Ok()) return false;
      out = std::move(sound);
      return true;
    }
    // Chunks are padded to an even size; a missing pad byte at the end is tolerated.
    riff.Skip(size);
    if (size % 2 != 0 && riff.Remaining() > 0) riff.Skip(1);
  }
  return false;
}

}  // namespace SfxTool
