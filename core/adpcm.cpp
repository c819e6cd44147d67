/*
 * Decodes the codec's audio into 16-bit samples. DecodeFrames picks a path by format type: ADPCM
 * frames go through the mono or stereo frame decoders, 16-bit PCM is byte-swapped from big-endian,
 * and any other type becomes silence. Each ADPCM frame builds a fresh ADPCM state from its own
 * header, so no state carries from one frame to the next. DecodeSample then moves that state's
 * predictor and step index one 4-bit code at a time, using the step table and the shift-and-add
 * scheme of IMA ADPCM.
 */
#include "core/adpcm.h"

#include <algorithm>

#include "core/bytes.h"

namespace Sys::Audio {

namespace {

constexpr int16_t kStepTable[kAdpcmMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the whole nibble. Codes 0 to 3 lower the step index by one and 4 to 7 raise it by 2,
// 4, 6 or 8; the second half repeats the first, so the sign bit 8 has no effect on the step.
constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

int clamp_index(int index) { return std::clamp(index, 0, kAdpcmMaxStepIndex); }

// A header is the big-endian predictor in bytes 0 and 1, then the step index in byte 2.
ADPCM header_state(const uint8_t* header) {
  return ADPCM(static_cast<int16_t>(Bytes::LoadBE16(header)), header[2]);
}

int16_t load_pcm16(const uint8_t* p) { return static_cast<int16_t>(Bytes::LoadBE16(p)); }

// With right null the source is packed mono words; otherwise each 4-byte sample time holds left
// then right.
void decode_pcm16(int16_t* left, int16_t* right, const uint8_t* source, int samples) {
  if (right == nullptr) {
    for (int i = 0; i < samples; ++i) left[i] = load_pcm16(source + 2 * i);
    return;
  }
  for (int i = 0; i < samples; ++i) {
    left[i] = load_pcm16(source + 4 * i);
    right[i] = load_pcm16(source + 4 * i + 2);
  }
}

}  // namespace

ADPCM::ADPCM(int16_t predictor, int step_index)
    : step_index_(clamp_index(step_index)), predictor_(predictor) {}

int16_t ADPCM::DecodeSample(uint8_t code) {
  const int step = kStepTable[step_index_];
  // The step for this sample is read before the index moves, so the new index only affects the
  // next code.
  step_index_ = clamp_index(step_index_ + kIndexTable[code & 0xF]);
  // Worked case: step 16 and code 0b0101 give 2 + 16 + 4 = 22, added because bit 8 is clear, so
  // predictor 100 becomes 122.
  int diff = step >> 3;
  if (code & 4) diff += step;
  if (code & 2) diff += step >> 1;
  if (code & 1) diff += step >> 2;
  const int next = (code & 8) ? predictor_ - diff : predictor_ + diff;
  predictor_ = static_cast<int16_t>(std::clamp(next, -32768, 32767));
  return predictor_;
}

int AdpcmStep(int index) { return kStepTable[clamp_index(index)]; }

void DecodeMonoADPCMFrame(const uint8_t* frame, int16_t* out) {
  ADPCM state = header_state(frame);
  // The 3-byte header comes first; 14 code bytes of two nibbles each give the 28 samples.
  const uint8_t* codes = frame + 3;
  for (int i = 0; i < kAdpcmSamplesPerFrame / 2; ++i) {
    out[2 * i] = state.DecodeSample(codes[i] & 0xF);
    out[2 * i + 1] = state.DecodeSample(codes[i] >> 4);
  }
}

void DecodeStereoADPCMFrame(const uint8_t* frame, int16_t* left, int16_t* right) {
  ADPCM left_state = header_state(frame);
  ADPCM right_state = header_state(frame + 3);
  // Two 3-byte headers come first; 6 + 28 code bytes make the 34-byte stereo frame.
  const uint8_t* codes = frame + 6;
  for (int i = 0; i < kAdpcmSamplesPerFrame; ++i) {
    left[i] = left_state.DecodeSample(codes[i] & 0xF);
    right[i] = right_state.DecodeSample(codes[i] >> 4);
  }
}

void DecodeFrames(const Format& format, int16_t* left, int16_t* right, const uint8_t* source,
                  int frames) {
  // Zero or negative counts write nothing, not even silence.
  if (frames <= 0) return;
  // ADPCM outputs advance 28 samples per frame whatever format.samples_per_frame says; the source
  // advances 17 or 34 bytes depending on whether right is given.
  if (format.type == kFormatKzaAdpcm) {
    for (int i = 0; i < frames; ++i) {
      if (right != nullptr) {
        DecodeStereoADPCMFrame(source + i * kAdpcmStereoFrameBytes,
                               left + i * kAdpcmSamplesPerFrame, right + i * kAdpcmSamplesPerFrame);
      } else {
        DecodeMonoADPCMFrame(source + i * kAdpcmMonoFrameBytes, left + i * kAdpcmSamplesPerFrame);
      }
    }
    return;
  }
  // Only the PCM and silence paths use the format's samples_per_frame.
  const int samples = frames * format.samples_per_frame;
  if (format.type == kFormatPCM16) {
    decode_pcm16(left, right, source, samples);
    return;
  }
  std::fill_n(left, samples, int16_t{0});
  if (right != nullptr) std::fill_n(right, samples, int16_t{0});
}

}  // namespace Sys::Audio
