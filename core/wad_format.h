#pragma once
// The archive file format, shared by the loader and the archive writer.
//
// Header, 40 bytes: magic "WAD0", version words 2 and 3, entry count N (at least 1), the
// directory end (40 + 12 x N, also where the data area starts), the alignment of the
// archive in memory when loaded whole (0 and 1: none), the data area's unpacked and stored
// sizes (they differ when the data area is one zlib stream), two reserved words. Then the
// directory: N entries of 12 bytes {name checksum, offset from the archive's start in the
// unpacked layout, size}, in ascending unsigned order of checksum. Words are big-endian; an
// archive written little-endian is accepted and converted when it is read.

#include <cstdint>

#include "core/crc.h"

namespace Wad {

inline constexpr uint32_t kMagic = 0x57414430;  // "WAD0"
inline constexpr uint32_t kVersion1 = 2;
inline constexpr uint32_t kVersion2 = 3;
inline constexpr uint32_t kHeaderSize = 40;
inline constexpr uint32_t kEntrySize = 12;
inline constexpr uint32_t kHeaderWords = kHeaderSize / 4;
// What a loader reads first: the header and the first directory entry.
inline constexpr uint32_t kHeaderReadSize = kHeaderSize + kEntrySize;

// Header word offsets.
inline constexpr uint32_t kOffsetMagic = 0;
inline constexpr uint32_t kOffsetVersion1 = 4;
inline constexpr uint32_t kOffsetVersion2 = 8;
inline constexpr uint32_t kOffsetCount = 12;
inline constexpr uint32_t kOffsetDirectoryEnd = 16;
inline constexpr uint32_t kOffsetAlignment = 20;
inline constexpr uint32_t kOffsetUnpackedSize = 24;
inline constexpr uint32_t kOffsetStoredSize = 28;

// Directory entry word offsets.
inline constexpr uint32_t kEntryChecksum = 0;
inline constexpr uint32_t kEntryOffset = 4;
inline constexpr uint32_t kEntrySizeField = 8;

// The longest path whose checksum names an entry; longer paths are cut to it.
inline constexpr uint32_t kMaxPathLength = 1023;

// The directory end an entry count needs, computed without wrapping.
inline constexpr uint64_t DirectoryEnd(uint64_t count) { return kHeaderSize + kEntrySize * count; }

// The header and first directory entry as read, in big-endian order once validated.
struct WADHeader {
  uint8_t bytes[kHeaderReadSize];

  uint32_t Word(uint32_t offset) const;
  uint32_t Count() const { return Word(kOffsetCount); }
  uint32_t DirectoryEnd() const { return Word(kOffsetDirectoryEnd); }
  uint32_t Alignment() const { return Word(kOffsetAlignment); }
  uint32_t UnpackedSize() const { return Word(kOffsetUnpackedSize); }
  uint32_t StoredSize() const { return Word(kOffsetStoredSize); }
  bool IsCompressed() const { return StoredSize() != UnpackedSize(); }
};

// The checksum that names an entry: checksum32 of the path with every backslash turned into
// a slash (letters fold to lower case inside checksum32).
checksum32 PathChecksum(const char* path);

// Reverses the bytes of `count` 32-bit words in place.
void SwapWords(uint8_t* words, uint32_t count);

}  // namespace Wad
