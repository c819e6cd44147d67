/*
 * Builds and walks the bitmap tree of free chunk offsets. Reset sizes every level in one pass and
 * allocates all of them as one zeroed block. Add and Drop set or clear a bottom bit, and pass the
 * change upward only when a word becomes non-empty or empty. Below climbs the tree and then
 * descends it to find the nearest set offset.
 */
#include "script/vm/vur_free_index.h"

#include <algorithm>
#include <bit>
#include <new>

namespace VUR {

bool FreeIndex::Reset(uint32_t length) {
  bits_.reset();
  depth_ = 0;
  total_ = 0;
  words_ = length / 4;
  std::array<uint32_t, kMaxLevels> starts{};
  std::array<uint32_t, kMaxLevels> sizes{};
  size_t depth = 0;
  uint32_t total = 0;
  uint64_t bits = words_;
  do {
    // Each level has a bit per word of the level below. For example, 10000 words give levels of
    // 157, 3 and 1 words, which is three levels.
    const auto words = static_cast<uint32_t>((bits + 63) / 64);
    starts[depth] = total;
    // A heap shorter than one word still gets a one-word level, so the index counts as enabled.
    sizes[depth] = words ? words : 1;
    total += sizes[depth];
    ++depth;
    bits = words;
  } while (bits > 1);
  // The value-initialising new zeroes every level. If it fails, depth stays 0 and the index is
  // disabled.
  bits_.reset(new (std::nothrow) uint64_t[total]());
  if (!bits_) {
    words_ = 0;
    return false;
  }
  starts_ = starts;
  sizes_ = sizes;
  depth_ = depth;
  total_ = total;
  return true;
}

void FreeIndex::Clear() {
  if (bits_) std::fill_n(bits_.get(), total_, uint64_t{0});
}

void FreeIndex::Add(uint32_t offset) {
  uint32_t index = offset / 4;
  if (index >= words_) return;
  for (size_t depth = 0; depth < depth_; ++depth) {
    uint64_t& word = level(depth)[index >> 6];
    const bool was_empty = word == 0;
    word |= uint64_t{1} << (index & 63);
    // The levels above already know of a word that had a bit.
    if (!was_empty) return;
    index >>= 6;
  }
}

void FreeIndex::Drop(uint32_t offset) {
  uint32_t index = offset / 4;
  if (index >= words_) return;
  for (size_t depth = 0; depth < depth_; ++depth) {
    uint64_t& word = level(depth)[index >> 6];
    word &= ~(uint64_t{1} << (index & 63));
    // A word that still has a set bit keeps its parent bit. Only a word that becomes empty clears
    // the level above.
    if (word != 0) return;
    index >>= 6;
  }
}

bool FreeIndex::Has(uint32_t offset) const {
  const uint32_t index = offset / 4;
  return index < words_ && ((level(0)[index >> 6] >> (index & 63)) & 1);
}

uint32_t FreeIndex::Below(uint32_t offset) const {
  if (depth_ == 0) return kNone;
  // The bound rounds up to a whole word and is capped at the index length, and the search is
  // strictly below it. For offset 5 the bound is word 2, so offsets 0 and 4 qualify.
  uint64_t index = std::min<uint64_t>(offset / 4 + ((offset & 3) != 0), words_);
  // Climb until a word holds a set bit below the position, then descend along the
  // highest set bits.
  size_t depth = 0;
  for (;; ++depth) {
    if (depth == depth_) return kNone;
    const uint64_t below = index & 63;
    const uint64_t word_index = index >> 6;
    if (word_index < sizes_[depth] && below != 0) {
      // Keeps only the bits below the position. For example, position 70 looks at word 1, bits 0
      // to 5.
      const uint64_t masked = level(depth)[word_index] & ((uint64_t{1} << below) - 1);
      if (masked != 0) {
        index = word_index * 64 + (63 - static_cast<unsigned>(std::countl_zero(masked)));
        break;
      }
    }
    // Above, the bound is this word: only the words before it may hold the answer.
    index = word_index;
  }
  while (depth > 0) {
    --depth;
    // A set bit above marks a non-empty word here, so the highest bit of that word is taken down
    // to level 0.
    const uint64_t word = level(depth)[index];
    index = index * 64 + (63 - static_cast<unsigned>(std::countl_zero(word)));
  }
  return static_cast<uint32_t>(index * 4);
}

}  // namespace VUR
