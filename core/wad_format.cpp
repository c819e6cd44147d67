#include "core/wad_format.h"

#include <utility>

#include "core/bytes.h"

namespace Wad {

uint32_t WADHeader::Word(uint32_t offset) const { return Bytes::LoadBE32(bytes + offset); }

checksum32 PathChecksum(const char* path) {
  if (path == nullptr) return Crc::GenerateCRCFromString(nullptr);
  // A copy of our own on the stack: lookups run on several threads at once.
  char normalised[kMaxPathLength + 1];
  uint32_t length = 0;
  for (; length < kMaxPathLength && path[length] != '\0'; ++length) {
    normalised[length] = path[length] == '\\' ? '/' : path[length];
  }
  normalised[length] = '\0';
  return Crc::GenerateCRCFromString(normalised);
}

void SwapWords(uint8_t* words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, words += 4) {
    std::swap(words[0], words[3]);
    std::swap(words[1], words[2]);
  }
}

}  // namespace Wad
