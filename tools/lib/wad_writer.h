#pragma once
// Writes archive files: entries named by path, in either byte order, each entry's data at an
// offset aligned as asked, the data area optionally stored as one zlib stream. The
// project's own tools pack the disc with it, and the tests make their archives with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/crc.h"

namespace WadTool {

class ArchiveWriter {
 public:
  enum class Compression {
    kNone,
    kWhenSmaller,  // compressed only when that makes the data area smaller
    kAlways,       // compressed even when that makes it larger (a stored size that an
                   // in-place inflate cannot take)
  };

  struct Options {
    Bytes::Order order = Bytes::Order::Big;
    // The header's alignment and that of every entry's offset; 0 and 1 mean none.
    uint32_t alignment = 0;
    Compression compression = Compression::kNone;
    int level = 9;  // zlib's compression level
  };

  // Adds an entry. False, adding nothing, for an empty path, a path longer than an entry's
  // name may be, or a path whose checksum already names an entry (the same path written
  // with other slashes or capitals, or another path with the same checksum).
  bool Add(std::string_view path, std::vector<uint8_t> bytes);
  size_t Count() const { return entries_.size(); }

  // The archive's bytes; empty when it has no entry (an archive has at least one) or
  // does not fit the format's 32-bit sizes.
  std::vector<uint8_t> Write(const Options& options) const;

 private:
  struct Entry {
    std::string path;
    checksum32 checksum;
    std::vector<uint8_t> bytes;
  };

  std::vector<Entry> entries_;  // in the order added, which is the order of their data
};

}  // namespace WadTool
