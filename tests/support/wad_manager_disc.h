#pragma once
// The archive manager over a test disc, for the length of a test: the file layers of
// ArchiveDiscTest, the manager over the native file system as the file manager's system,
// and the zlib decompressor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/wad_manager.h"
#include "core/zlib_decompressor.h"
#include "tests/support/archive_disc.h"
#include "tests/support/wad_writer.h"

namespace Support {

class WadManagerTest : public ArchiveDiscTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes an archive of text files to the disc.
  void WriteArchive(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& files,
                    const WadOptions& options = {});

  // Polls the job once a millisecond until it ends, deletes it and gives its final state.
  static Wad::Job::State Wait(Wad::Job* job);
  // LoadWAD / OpenWAD into the current zone from the front heap, waited for.
  static Wad::Job::State Load(const char* name);
  static Wad::Job::State Open(const char* name);

  // The file's bytes as text through GetFile / OpenFile; "(none)" when it is not found.
  static std::string Text(const char* name);
  static std::string StreamText(const char* path, uint32_t mode = File::kModeAssetRead);

  static Wad::Manager& Manager() { return *Wad::g_Manager; }

  std::unique_ptr<Wad::ZDecomp> zlib_;
};

}  // namespace Support
