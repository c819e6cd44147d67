#pragma once
// The file layers the game reads archives through (memory manager, disc stand-in over a
// host folder, file managers and the archive manager), set up once for a fuzz target's
// whole run, and the counts a target checks after each input.

#include <cstdint>
#include <string>
#include <vector>

#include "core/wad_manager.h"
#include "tests/support/wad_manager_disc.h"

namespace Fuzz {

class ArchiveHarness : public Support::WadManagerTest {
 public:
  // The layers stay set up until the process ends: libFuzzer never returns.
  static ArchiveHarness& Get();

  // Puts the bytes on the disc as the archive `name`.
  void WriteDiscFile(const std::string& name, const uint8_t* data, size_t size);
  // The archive holding the files, on the disc as `name`.
  void WriteArchiveOf(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files);
  // Loads the archive whole (or opens it streamed); true when it is then in the zone.
  bool LoadArchive(const char* name, bool streamed);
  void UnloadArchive(const char* name);

  using Support::WadManagerTest::BlackoutRanges;
  using Support::WadManagerTest::FrontHeapBlocks;

 private:
  void TestBody() override {}
};

// What every archive target checks after an input: the front heap's used blocks and the
// blackout table are back where they were.
class ArchiveCounts {
 public:
  ArchiveCounts();
  void ExpectReturned() const;

 private:
  long long blocks_;
  long long blackouts_;
};

}  // namespace Fuzz
