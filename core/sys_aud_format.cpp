/*
 * Fills in the frame layout of each sound format type, moves a record between memory and its
 * 12-byte big-endian stored form, and turns type values into display names.
 */
#include "core/sys_aud_format.h"

#include "core/bytes.h"

namespace Sys::Audio {

namespace {

// The shifts work on the value promoted to int, so the cast drops the bits pushed past 16: 0x1234
// gives 0x3412.
uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

// Channels and rate are stored before the type is checked, so they stay even when the type turns
// out unknown.
void Format::Set(int new_type, int new_channels, uint32_t new_rate) {
  channels = static_cast<uint8_t>(new_channels);
  rate = new_rate;
  switch (new_type) {
    case kFormatPCM16:
      samples_per_frame = 1, bits_per_sample = 16, alignment = 2;
      bytes_per_frame = static_cast<uint16_t>(2 * channels);
      break;
    case kFormatPCM8:
      samples_per_frame = 1, bits_per_sample = 8, alignment = 1;
      bytes_per_frame = channels;
      break;
    case kFormatKzaAdpcm:
      samples_per_frame = 28, bits_per_sample = 4, alignment = 1;
      // Stereo gives 17 * 2 = 34 bytes for each frame of 28 samples per channel.
      bytes_per_frame = static_cast<uint16_t>(17 * channels);
      break;
    case kFormatKzaAdpcmEc:
      // This type is mono whatever channel count was passed.
      channels = 1;
      samples_per_frame = 28, bits_per_sample = 4, alignment = 64;
      bytes_per_frame = 16;
      break;
    case kFormatVag:
      samples_per_frame = 0, bits_per_sample = 0, alignment = 0;
      bytes_per_frame = 0;
      break;
    default:
      type = kFormatUndefined;
      return;
  }
  type = static_cast<uint8_t>(new_type);
}

// The single-byte fields have no byte order; calling Swap twice restores the record.
void Format::Swap() {
  bytes_per_frame = swap16(bytes_per_frame);
  samples_per_frame = swap16(samples_per_frame);
  rate = swap32(rate);
}

// The byte fields are read as they lie and the multi-byte fields through the big-endian helpers,
// so the record holds host values.
Format Format::Load(const uint8_t* p) {
  Format f;
  f.type = p[0];
  f.channels = p[1];
  f.bits_per_sample = p[2];
  f.alignment = p[3];
  f.bytes_per_frame = Bytes::LoadBE16(p + 4);
  f.samples_per_frame = Bytes::LoadBE16(p + 6);
  f.rate = Bytes::LoadBE32(p + 8);
  return f;
}

void Format::Store(uint8_t* p) const {
  p[0] = type;
  p[1] = channels;
  p[2] = bits_per_sample;
  p[3] = alignment;
  Bytes::StoreBE16(p + 4, bytes_per_frame);
  Bytes::StoreBE16(p + 6, samples_per_frame);
  Bytes::StoreBE32(p + 8, rate);
}

const char* FormatName(int type) {
  static const char* const kNames[] = {"Undefined", "16 bit PCM", "8 bit PCM", "KZA ADPCM",
                                       "KZA ADPCM EC", "VAG", "XMA"};
  // kFormatXma is the last name, index 6, so every type the check passes has an entry.
  if (type < 0 || type > kFormatXma) return kNames[0];
  return kNames[type];
}

}  // namespace Sys::Audio
