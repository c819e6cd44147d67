/*
 * Turns per-frame CPU and GPU times into a minimum frame length in vblanks. Update stores each
 * clamped pair in the next slot of two rings and sums each ring without its highest and lowest
 * entries, using filter_times. It then rounds the slower average up to whole vblanks, and a result
 * other than the enforced count reseeds both rings.
 */
#include "gfx/x_frame_pacing.h"

#include <algorithm>
#include <iterator>

namespace Gfx {

void filter_times(unsigned int* out, const unsigned int* in) {
  uint32_t highest = 0;
  uint32_t lowest = 0;
  for (uint32_t i = 1; i < kFrameHistory; ++i) {
    const auto value = static_cast<int32_t>(in[i]);
    if (value > static_cast<int32_t>(in[highest])) highest = i;
    if (value < static_cast<int32_t>(in[lowest])) lowest = i;
  }
  // All equal: leave out the first two, which sums the same.
  if (highest == lowest) lowest = highest + 1;
  uint32_t written = 0;
  for (uint32_t i = 0; i < kFrameHistory && written < kFilteredFrames; ++i) {
    if (i != highest && i != lowest) out[written++] = in[i];
  }
}

void FramePacing::Fill(uint32_t microseconds) {
  std::fill(std::begin(cpu_times_), std::end(cpu_times_), microseconds);
  std::fill(std::begin(gpu_times_), std::end(gpu_times_), microseconds);
  index_ = 0;
}

uint32_t FramePacing::filtered_sum(const uint32_t* times) {
  unsigned int filtered[kFilteredFrames];
  filter_times(filtered, times);
  uint32_t sum = 0;
  for (uint32_t value : filtered) sum += value;
  return sum;
}

int FramePacing::Update(uint32_t cpu_microseconds, uint32_t gpu_microseconds, int requested,
                        int enforced) {
  index_ = (index_ + 1) % kFrameHistory;
  cpu_times_[index_] = std::min(cpu_microseconds, kLongestFrame);
  gpu_times_[index_] = std::min(gpu_microseconds, kLongestFrame);
  const uint32_t slowest = std::max(filtered_sum(cpu_times_), filtered_sum(gpu_times_));
  // This is a ceiling division. For example, 30 frames of 20,000 µs sum to 600,000 and average
  // 20,000, and (20,000 + 16,666) / 16,667 gives 2 vblanks.
  int vblanks = static_cast<int>((slowest / kFilteredFrames + kVBlankMicroseconds - 1) / kVBlankMicroseconds);
  if (vblanks < requested) vblanks = requested;
  if (vblanks != enforced) {
    // For 2 vblanks the refill is 33,334 − 8,333 = 25,001 µs, and that average rounds up to 2
    // again.
    const uint32_t refill = static_cast<uint32_t>(vblanks) * kVBlankMicroseconds - kVBlankMicroseconds / 2;
    std::fill(std::begin(cpu_times_), std::end(cpu_times_), refill);
    std::fill(std::begin(gpu_times_), std::end(gpu_times_), refill);
  }
  return vblanks;
}

}  // namespace Gfx
