/*
 * Builds an archive in memory from entries added by path. Add keeps entries in the order they
 * arrive and rejects any path whose checksum is already taken. Write places the entries' data in
 * that order after the header and directory, each at an aligned offset, and fills the directory
 * sorted by checksum. It can then replace the data area with one zlib stream, and it writes the
 * header last because the header records both the unpacked and stored sizes. Write is const, so it
 * can be called again with other options.
 */
#include "tools/lib/wad_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/wad_format.h"

namespace WadTool {

namespace {

// Rounds up to the next multiple, e.g. 13 with alignment 8 gives (13+7)/8*8 = 16, while 16 stays
// 16; alignments 0 and 1 return the value as is, which also avoids a division by zero.
uint64_t align_up(uint64_t value, uint32_t alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// The data area as one zlib stream; empty when zlib fails.
std::vector<uint8_t> deflate_area(const uint8_t* area, size_t size, int level) {
  // compressBound is the worst case for this input, so compress2 cannot run out of room; compress2
  // then overwrites stored with the bytes it actually wrote.
  uLongf stored = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> compressed(stored);
  if (compress2(compressed.data(), &stored, area, static_cast<uLong>(size), level) != Z_OK) {
    return {};
  }
  compressed.resize(stored);
  return compressed;
}

}  // namespace

bool ArchiveWriter::Add(std::string_view path, std::vector<uint8_t> bytes) {
  if (path.empty() || path.size() > Wad::kMaxPathLength) return false;
  std::string name(path);
  // Duplicates are found by checksum rather than by name, since the directory keeps only
  // checksums.
  const checksum32 checksum = Wad::PathChecksum(name.c_str());
  const bool taken = std::any_of(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.checksum == checksum; });
  if (taken) return false;
  entries_.push_back({std::move(name), checksum, std::move(bytes)});
  return true;
}

std::vector<uint8_t> ArchiveWriter::Write(const Options& options) const {
  if (entries_.empty()) return {};
  // The header plus one directory slot per entry; entry data starts at or after this point.
  const uint64_t directory_end = Wad::DirectoryEnd(entries_.size());

  // Lay the data out in the order the entries were added.
  std::vector<uint64_t> offsets(entries_.size());
  uint64_t layout_end = directory_end;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // With, say, directory_end 52 and alignment 32, the first entry starts at 64; if it holds 10
    // bytes it ends at 74, so the next starts at 96.
    offsets[i] = align_up(layout_end, options.alignment);
    layout_end = offsets[i] + entries_[i].bytes.size();
  }
  // Offsets and sizes go into 32-bit words, so a layout past that range yields an empty result.
  if (layout_end > UINT32_MAX) return {};

  // Zero-filled, so alignment gaps stay zero and the header and directory can be written over it
  // later.
  std::vector<uint8_t> archive(layout_end, 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    std::copy(entries_[i].bytes.begin(), entries_[i].bytes.end(),
              archive.begin() + static_cast<ptrdiff_t>(offsets[i]));
  }

  // The directory, by ascending checksum.
  std::vector<size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Add keeps checksums unique, so this sorted order is fully determined.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return entries_[a].checksum < entries_[b].checksum; });
  for (size_t slot = 0; slot < order.size(); ++slot) {
    const size_t i = order[slot];
    uint8_t* entry = archive.data() + Wad::kHeaderSize + slot * Wad::kEntrySize;
    Bytes::Store32(entry + Wad::kEntryChecksum, entries_[i].checksum, options.order);
    Bytes::Store32(entry + Wad::kEntryOffset, static_cast<uint32_t>(offsets[i]), options.order);
    Bytes::Store32(entry + Wad::kEntrySizeField, static_cast<uint32_t>(entries_[i].bytes.size()),
                   options.order);
  }

  // Measured from directory_end, so padding between entries is counted and compressed along with
  // the data.
  const uint64_t unpacked = layout_end - directory_end;
  uint64_t stored = unpacked;
  if (options.compression != Compression::kNone && unpacked > 0) {
    std::vector<uint8_t> compressed =
        deflate_area(archive.data() + directory_end, unpacked, options.level);
    // A zlib failure fails the whole write instead of falling back to storing the data
    // uncompressed.
    if (compressed.empty()) return {};
    // The stored size equal to the unpacked one would read as not compressed.
    const bool keep = options.compression == Compression::kAlways ? compressed.size() != unpacked
                                                                  : compressed.size() < unpacked;
    // Only the bytes after directory_end are replaced; directory offsets still describe the
    // unpacked layout.
    if (keep) {
      archive.resize(directory_end);
      archive.insert(archive.end(), compressed.begin(), compressed.end());
      stored = compressed.size();
    }
  }
  // Checked again because with kAlways the compressed area can be larger than the unpacked one.
  if (directory_end + stored > UINT32_MAX) return {};

  uint8_t* header = archive.data();
  // In order: magic, two version words, entry count, directory end, alignment, unpacked size,
  // stored size and two zero words.
  const uint32_t words[Wad::kHeaderWords] = {Wad::kMagic,
                                             Wad::kVersion1,
                                             Wad::kVersion2,
                                             static_cast<uint32_t>(entries_.size()),
                                             static_cast<uint32_t>(directory_end),
                                             options.alignment,
                                             static_cast<uint32_t>(unpacked),
                                             static_cast<uint32_t>(stored),
                                             0,
                                             0};
  for (uint32_t i = 0; i < Wad::kHeaderWords; ++i)
    Bytes::Store32(header + 4 * i, words[i], options.order);
  return archive;
}

}  // namespace WadTool
