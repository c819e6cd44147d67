#pragma once
// Which word offsets of a region heap start a free chunk, as a tree of 64-bit bitmaps: the
// bottom level has a bit per 4-byte word, each level above a bit per non-empty word of the
// one below. Finding the nearest chunk below an offset takes a few word scans whatever the
// number of chunks, so freeing into a long address-ordered free list stays cheap.

#include <cstdint>
#include <vector>

namespace VUR {

class FreeIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  // An index for offsets below length (multiples of 4), all clear. Add and Drop ignore
  // offsets outside it.
  void Reset(uint32_t length);
  void Clear();
  // Whether Reset made the index: an index never made holds nothing and is not kept.
  bool Enabled() const { return !levels_.empty(); }

  void Add(uint32_t offset);
  void Drop(uint32_t offset);
  bool Has(uint32_t offset) const;
  // The highest offset in the index below offset, or kNone.
  uint32_t Below(uint32_t offset) const;

 private:
  static bool bit(const std::vector<uint64_t>& level, uint32_t index) {
    return (level[index >> 6] >> (index & 63)) & 1;
  }

  // levels_[0] has a bit per word offset; the last level is a single word.
  std::vector<std::vector<uint64_t>> levels_;
  uint32_t words_ = 0;
};

}  // namespace VUR
