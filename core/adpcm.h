#pragma once
// The system's own 4-bit ADPCM codec: IMA-style steps in self-contained frames of 28
// samples per channel, each frame starting from its own header, so any frame decodes
// without the ones before it.
//
// Mono frame (17 bytes): predictor (s16, big-endian), step index, then 14 bytes of codes,
// low nibble first. Stereo frame (34 bytes): left predictor and index, right predictor and
// index, then 28 bytes, one per sample time: low nibble left, high nibble right.

#include <cstdint>

#include "core/sys_aud_format.h"

namespace Sys::Audio {

inline constexpr int kAdpcmSamplesPerFrame = 28;
inline constexpr int kAdpcmMonoFrameBytes = 17;
inline constexpr int kAdpcmStereoFrameBytes = 34;
inline constexpr int kAdpcmMaxStepIndex = 88;

// One channel's decoder state.
class ADPCM {
 public:
  // A step index outside 0..88 is clamped into the table.
  ADPCM(int16_t predictor, int step_index);

  // Decodes one 4-bit code and returns the new sample. The predictor saturates at the
  // 16-bit range rather than wrapping round to the other extreme.
  int16_t DecodeSample(uint8_t code);

  int16_t Predictor() const { return predictor_; }
  int StepIndex() const { return step_index_; }

 private:
  int step_index_;
  int16_t predictor_;
};

// The step size at `index` (0..88) of the standard IMA step table.
int AdpcmStep(int index);

void DecodeMonoADPCMFrame(const uint8_t* frame, int16_t* out);
void DecodeStereoADPCMFrame(const uint8_t* frame, int16_t* left, int16_t* right);

// Turns `frames` frames of `format` at `source` into 16-bit samples, each output receiving
// frames x samples-per-frame samples. With `right` null the source is one channel; with it,
// the two channels are split. Only 16-bit PCM (big-endian, as stored) and KZA ADPCM decode;
// every other type writes silence of the right length.
void DecodeFrames(const Format& format, int16_t* left, int16_t* right, const uint8_t* source,
                  int frames);

}  // namespace Sys::Audio
