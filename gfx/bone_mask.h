#pragma once
// A set of bone indices, 0 to 99: the bones a bone group animates. Bone i is bit (i mod 8)
// of byte (i div 8), least significant bit first, as in the skeleton file's group masks.
// The bytes are kept in the mask itself, so a bone group needs no memory of its own.

#include <cstdint>
#include <cstring>

#include "core/bit_array.h"
#include "gfx/bone.h"

namespace Gfx {

class BoneMask {
 public:
  static constexpr int kNumBytes = 16;

  // Empty.
  BoneMask() = default;

  bool Test(int bone) const { return in_range(bone) && Spt::Bits::Test(bytes_, static_cast<uint32_t>(bone)); }
  void Set(int bone) {
    if (in_range(bone)) Spt::Bits::Set(bytes_, static_cast<uint32_t>(bone));
  }
  void Clear() { std::memset(bytes_, 0, sizeof(bytes_)); }
  // Takes `count` mask bytes (at most kNumBytes); bits past bone 99 are dropped.
  void Assign(const uint8_t* bytes, int count);

 private:
  static bool in_range(int bone) { return bone >= 0 && bone < kMaxBones; }

  uint8_t bytes_[kNumBytes] = {};
};

inline void BoneMask::Assign(const uint8_t* bytes, int count) {
  Clear();
  if (count > kNumBytes) count = kNumBytes;
  if (count > 0) std::memcpy(bytes_, bytes, static_cast<size_t>(count));
  constexpr int kLastByte = (kMaxBones - 1) / 8;
  bytes_[kLastByte] = static_cast<uint8_t>(bytes_[kLastByte] & ((1u << (kMaxBones - kLastByte * 8)) - 1));
  std::memset(bytes_ + kLastByte + 1, 0, kNumBytes - kLastByte - 1);
}

}  // namespace Gfx
