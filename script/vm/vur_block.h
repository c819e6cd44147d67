#pragma once
// The two records the managers write into heap memory. Both keep the console's sizes:
// links and owners are 32-bit heap-relative offsets or ids, never host pointers.

#include <cstdint>
#include <cstring>

namespace VUR {

inline constexpr uint32_t kBlockFill = 0xDEADBEEF;

// In front of every block a manager hands out: 12 bytes.
struct BlockTag {
  static constexpr unsigned kSize = 12;

  uint32_t length = 0;    // tag, padding and user bytes, a multiple of 4
  uint32_t owner = 0;     // the id of the heap holding the block
  uint16_t flags = 0;     // the caller's flags without the managers' own tag bits
  uint16_t distance = 0;  // block start to user pointer: 12 plus the padding

  static BlockTag Load(const void* block) {
    const auto* b = static_cast<const uint8_t*>(block);
    BlockTag tag;
    std::memcpy(&tag.length, b, 4);
    std::memcpy(&tag.owner, b + 4, 4);
    std::memcpy(&tag.flags, b + 8, 2);
    std::memcpy(&tag.distance, b + 10, 2);
    return tag;
  }
  void Store(void* block) const {
    auto* b = static_cast<uint8_t*>(block);
    std::memcpy(b, &length, 4);
    std::memcpy(b + 4, &owner, 4);
    std::memcpy(b + 8, &flags, 2);
    std::memcpy(b + 10, &distance, 2);
  }
};

// The two bytes just before every user pointer hold the tag distance, so the tag of a
// user pointer is found from the pointer alone.
inline uint16_t LoadDistance(const void* user) {
  uint16_t distance;
  std::memcpy(&distance, static_cast<const uint8_t*>(user) - 2, 2);
  return distance;
}
inline void StoreDistance(void* user, uint16_t distance) {
  std::memcpy(static_cast<uint8_t*>(user) - 2, &distance, 2);
}
inline uint8_t* TagOf(const void* user) {
  if (!user) return nullptr;
  return const_cast<uint8_t*>(static_cast<const uint8_t*>(user)) - LoadDistance(user);
}

// A free stretch of a region heap, written over its first 16 bytes. Positions are
// offsets from the heap's start; kNone ends the list.
struct MemChunk {
  static constexpr unsigned kSize = 16;
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  uint32_t next = kNone;  // the next free chunk at a higher address
  uint32_t prev = kNone;  // the previous one at a lower address
  uint32_t size = 0;
  uint32_t end = 0;       // just past the stretch: always the chunk's offset plus size

  static MemChunk Load(const uint8_t* at) {
    MemChunk chunk;
    std::memcpy(&chunk.next, at, 4);
    std::memcpy(&chunk.prev, at + 4, 4);
    std::memcpy(&chunk.size, at + 8, 4);
    std::memcpy(&chunk.end, at + 12, 4);
    return chunk;
  }
  void Store(uint8_t* at) const {
    std::memcpy(at, &next, 4);
    std::memcpy(at + 4, &prev, 4);
    std::memcpy(at + 8, &size, 4);
    std::memcpy(at + 12, &end, 4);
  }
};

// Writes the fill word over [at, at + length), length a multiple of 4.
inline void FillBlock(uint8_t* at, uint32_t length) {
  for (uint32_t i = 0; i + 4 <= length; i += 4) std::memcpy(at + i, &kBlockFill, 4);
}

}  // namespace VUR
