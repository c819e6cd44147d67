#pragma once
// Which word offsets of a region heap start a free chunk, as a tree of 64-bit bitmaps: the
// bottom level has a bit per 4-byte word, each level above a bit per non-empty word of the
// one below. Finding the nearest chunk below an offset takes a few word scans whatever the
// number of chunks, so freeing into a long address-ordered free list stays cheap.
//
// The bitmaps are one block taken without throwing: an index that cannot have its block
// stays disabled, and its heap walks its free list instead.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace VUR {

class FreeIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  // An index for offsets below length (multiples of 4), all clear; false, disabled, when
  // its block cannot be had. Add and Drop ignore offsets outside it.
  bool Reset(uint32_t length);
  void Clear();
  // Whether Reset made the index: an index never made holds nothing and is not kept.
  bool Enabled() const { return depth_ != 0; }

  void Add(uint32_t offset);
  void Drop(uint32_t offset);
  bool Has(uint32_t offset) const;
  // The highest offset in the index below offset, or kNone.
  uint32_t Below(uint32_t offset) const;

 private:
  // 32-bit offsets of 4-byte words need at most five levels of 64-bit words.
  static constexpr size_t kMaxLevels = 6;

  uint64_t* level(size_t depth) { return bits_.get() + starts_[depth]; }
  const uint64_t* level(size_t depth) const { return bits_.get() + starts_[depth]; }

  // Level 0 has a bit per word offset; the last level is a single word.
  std::unique_ptr<uint64_t[]> bits_;
  std::array<uint32_t, kMaxLevels> starts_{};
  std::array<uint32_t, kMaxLevels> sizes_{};
  size_t depth_ = 0;
  uint32_t total_ = 0;
  uint32_t words_ = 0;
};

}  // namespace VUR
