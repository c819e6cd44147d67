// String files as the game reads them: the bytes are "strings/fuzz.sf" in an archive, loaded
// into a bank through the archive layer, asked for a few keys, then unloaded.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/strings.h"
#include "fuzz/archive_harness.h"

namespace {

constexpr const char* kArchive = "strings.wad";
constexpr checksum32 kKeysAsked[] = {0, 1, 0x12345678, 0xFFFFFFFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::ArchiveHarness& harness = Fuzz::ArchiveHarness::Get();
  static const bool ready = Strings::Manager::Setup();
  if (!ready) return 0;
  harness.WriteArchiveOf(
      kArchive, {{"strings/fuzz.sf", std::string(reinterpret_cast<const char*>(data), size)}});
  const Fuzz::ArchiveCounts counts;
  if (harness.LoadArchive(kArchive, false)) {
    if (const Strings::Bank* bank = Strings::g_Manager->Load("fuzz")) {
      for (checksum32 key : kKeysAsked) bank->GetString(key);
    }
    Strings::g_Manager->UnloadAll();
    harness.UnloadArchive(kArchive);
  }
  counts.ExpectReturned();
  return 0;
}
