/*
 * Builds string-file bytes by adding each entry to the tools' writer in order, then writing them
 * with the options.
 */
#include "tests/support/string_file.h"

#include <gtest/gtest.h>

namespace Support {

std::vector<uint8_t> StringFile(const std::vector<StringEntry>& entries, const StringFileOptions& options) {
  StringTool::StringFileWriter writer;
  for (const StringEntry& entry : entries) {
    // The first entry the writer rejects ends the build with an empty result, and later entries
    // are not tried.
    if (!writer.Add(entry.key, entry.text)) {
      ADD_FAILURE() << "string 0x" << std::hex << entry.key << " cannot be added";
      return {};
    }
  }
  return writer.Write(options);
}

}  // namespace Support
