// Archives as the game reads them: the bytes are an archive on the disc, loaded whole and
// opened streamed, and files are looked up in it by name, read whole and through a stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/filesys.h"
#include "core/wad_manager.h"
#include "fuzz/archive_harness.h"

namespace {

constexpr const char* kArchive = "fuzz.wad";
// Names the seed archives hold, and one they do not.
constexpr const char* kNames[] = {"a.txt", "folder/b.bin", "missing"};

void read_files() {
  for (const char* name : kNames) {
    Wad::FileDataRef file = Wad::g_Manager->GetFile(name, 1, 0);
    std::unique_ptr<File::Stream> stream(Wad::g_Manager->OpenFile(name, File::kModeAssetRead));
    if (stream == nullptr) continue;
    char bytes[256];
    while (stream->Read(bytes, sizeof bytes, 1) > 0) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::ArchiveHarness& harness = Fuzz::ArchiveHarness::Get();
  harness.WriteDiscFile(kArchive, data, size);
  for (const bool streamed : {false, true}) {
    const Fuzz::ArchiveCounts counts;
    if (harness.LoadArchive(kArchive, streamed)) {
      read_files();
      harness.UnloadArchive(kArchive);
    }
    counts.ExpectReturned();
  }
  return 0;
}
