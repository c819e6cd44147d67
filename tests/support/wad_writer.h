#pragma once
// Archives for tests, written by the tools' archive writer (the one that packs the disc).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/wad_writer.h"

namespace Support {

struct WadEntry {
  std::string path;
  std::vector<uint8_t> bytes;
};

using WadOptions = WadTool::ArchiveWriter::Options;

// The archive's bytes, its data in the order of the entries. Fails the test (and gives no
// bytes) when an entry cannot be added.
std::vector<uint8_t> WadArchive(const std::vector<WadEntry>& entries,
                                const WadOptions& options = {});

// Where a field of the directory entry in `slot` (of the sorted directory) lies.
size_t WadEntryField(uint32_t slot, uint32_t field);

}  // namespace Support
