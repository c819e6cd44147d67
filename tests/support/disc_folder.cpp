/*
 * Creates a uniquely named temporary folder on construction, writes files and folders under it,
 * and removes the whole tree on destruction. PatternBytes makes seed-dependent filler for those
 * files.
 */
#include "tests/support/disc_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Support {

DiscFolder::DiscFolder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "ruko-disc-XXXXXX";
  std::string pattern = base.string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why a writable copy of the path is
  // passed.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path_ = pattern;
}

DiscFolder::~DiscFolder() {
  std::error_code ignored;
  // Errors are ignored through the error_code, so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

void DiscFolder::Write(const std::string& path, const std::vector<uint8_t>& bytes) const {
  const std::filesystem::path file = std::filesystem::path(path_) / path;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void DiscFolder::MakeFolder(const std::string& path) const {
  std::filesystem::create_directories(std::filesystem::path(path_) / path);
}

std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // The seed is mixed once; after that each byte is the top byte of one linear congruential step.
  uint32_t state = seed * 0x9E3779B9u + 0x7F4A7C15u;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

}  // namespace Support
