#include "script/vm/vur_free_index.h"

#include <algorithm>
#include <bit>

namespace VUR {

void FreeIndex::Reset(uint32_t length) {
  words_ = length / 4;
  levels_.clear();
  uint64_t bits = words_;
  do {
    const uint64_t words = (bits + 63) / 64;
    levels_.emplace_back(words ? words : 1, 0);
    bits = words;
  } while (bits > 1);
}

void FreeIndex::Clear() {
  for (std::vector<uint64_t>& level : levels_) level.assign(level.size(), 0);
}

void FreeIndex::Add(uint32_t offset) {
  uint32_t index = offset / 4;
  if (index >= words_) return;
  for (std::vector<uint64_t>& level : levels_) {
    uint64_t& word = level[index >> 6];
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
  for (std::vector<uint64_t>& level : levels_) {
    uint64_t& word = level[index >> 6];
    word &= ~(uint64_t{1} << (index & 63));
    if (word != 0) return;
    index >>= 6;
  }
}

bool FreeIndex::Has(uint32_t offset) const {
  const uint32_t index = offset / 4;
  return index < words_ && bit(levels_[0], index);
}

uint32_t FreeIndex::Below(uint32_t offset) const {
  if (levels_.empty()) return kNone;
  uint64_t index = std::min<uint64_t>(offset / 4 + ((offset & 3) != 0), words_);
  // Climb until a word holds a set bit below the position, then descend along the
  // highest set bits.
  size_t depth = 0;
  for (;; ++depth) {
    if (depth == levels_.size()) return kNone;
    const std::vector<uint64_t>& level = levels_[depth];
    const uint64_t below = index & 63;
    const uint64_t word_index = index >> 6;
    if (word_index < level.size() && below != 0) {
      const uint64_t masked = level[word_index] & ((uint64_t{1} << below) - 1);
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
    const uint64_t word = levels_[depth][index];
    index = index * 64 + (63 - static_cast<unsigned>(std::countl_zero(word)));
  }
  return static_cast<uint32_t>(index * 4);
}

}  // namespace VUR
