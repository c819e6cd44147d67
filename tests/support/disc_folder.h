#pragma once
// A disc for tests: a fresh host folder that the test fills with files and that is removed
// with everything in it when the object goes.

#include <cstdint>
#include <string>
#include <vector>

namespace Support {

class DiscFolder {
 public:
  DiscFolder();
  ~DiscFolder();
  DiscFolder(const DiscFolder&) = delete;
  DiscFolder& operator=(const DiscFolder&) = delete;

  // Writes a file at `path` inside the folder (folders on the way are made).
  void Write(const std::string& path, const std::vector<uint8_t>& bytes) const;
  // Makes a folder inside the folder.
  void MakeFolder(const std::string& path) const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// `size` bytes that differ from their neighbours and from another seed's at most
// offsets, so a byte read from the wrong place shows.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed = 1);

}  // namespace Support
