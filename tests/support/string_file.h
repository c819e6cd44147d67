#pragma once
// String files for tests, written by the tools' string-file writer (the one that builds the
// disc's strings).

#include <cstdint>
#include <string>
#include <vector>

#include "core/crc.h"
#include "tools/lib/string_file_writer.h"

namespace Support {

struct StringEntry {
  checksum32 key;
  std::string text;
};

using StringFileOptions = StringTool::StringFileWriter::Options;

// The file's bytes. Fails the test (and gives no bytes) when an entry cannot be added.
std::vector<uint8_t> StringFile(const std::vector<StringEntry>& entries,
                                const StringFileOptions& options = {});

}  // namespace Support
