#pragma once
// Frame pacing of the console back end: how many vertical blanks a picture stays on screen
// at least, from the CPU and GPU times of the last 32 frames. One spike in either history
// changes nothing, since the highest and the lowest value of each are left out.

#include <cstdint>

namespace Gfx {

inline constexpr uint32_t kFrameHistory = 32;
inline constexpr uint32_t kFilteredFrames = kFrameHistory - 2;

// Copies the 32 values of `in` to `out` without one greatest and one smallest (the first
// of each, compared as signed values): 30 values in their order.
void filter_times(unsigned int* out, const unsigned int* in);

class FramePacing {
 public:
  static constexpr uint32_t kVBlankMicroseconds = 16'667;
  static constexpr uint32_t kLongestFrame = 100'000;
  static constexpr uint32_t kStartTime = 25'000;

  FramePacing() { Fill(kStartTime); }

  // Every entry of both histories, and the index back to 0.
  void Fill(uint32_t microseconds);

  // Records one frame's times and answers the minimum frame length in vblanks: the filtered
  // average of the slower history rounded up to whole vblanks, at least `requested`. When
  // that differs from `enforced`, both histories are refilled half a vblank below the new
  // limit, so the next frames measure afresh.
  int Update(uint32_t cpu_microseconds, uint32_t gpu_microseconds, int requested, int enforced);

  const uint32_t* GetCpuTimes() const { return cpu_times_; }
  const uint32_t* GetGpuTimes() const { return gpu_times_; }
  uint32_t GetIndex() const { return index_; }

 private:
  static uint32_t filtered_sum(const uint32_t* times);

  uint32_t cpu_times_[kFrameHistory];
  uint32_t gpu_times_[kFrameHistory];
  uint32_t index_ = 0;
};

}  // namespace Gfx
