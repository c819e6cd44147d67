/*
 * Writes test archives with the tools' writer, reporting add or write problems as non-fatal test
 * failures. It also gives the byte offsets of directory-entry fields.
 */
#include "tests/support/wad_writer.h"

#include <gtest/gtest.h>

#include "core/wad_format.h"

namespace Support {

std::vector<uint8_t> WadArchive(const std::vector<WadEntry>& entries, const WadOptions& options) {
  WadTool::ArchiveWriter writer;
  for (const WadEntry& entry : entries) {
    if (!writer.Add(entry.path, entry.bytes)) {
      ADD_FAILURE() << "cannot add " << entry.path;
      return {};
    }
  }
  std::vector<uint8_t> archive = writer.Write(options);
  EXPECT_FALSE(archive.empty()) << "the archive could not be written";
  return archive;
}

size_t WadEntryField(uint32_t slot, uint32_t field) {
  // For example, slot 2, field 4 lies at kHeaderSize + 2 * kEntrySize + 4; the slot is widened to
  // size_t before the multiply.
  return Wad::kHeaderSize + size_t{slot} * Wad::kEntrySize + field;
}

}  // namespace Support
