/*
 * Get builds a single harness on its first call, sets it up and never deletes it. LoadArchive maps
 * streamed to Open and whole to Load, and succeeds only when the job ends in kDone. ArchiveCounts
 * takes a snapshot of the front heap's used blocks and the blackout ranges when it is made, and
 * ExpectReturned aborts if either has changed.
 */
#include "fuzz/archive_harness.h"

#include "core/crc.h"
#include "fuzz/fuzz_check.h"

namespace Fuzz {

ArchiveHarness& ArchiveHarness::Get() {
  static ArchiveHarness* harness = [] {
    auto* made = new ArchiveHarness;
    made->SetUp();
    return made;
  }();
  return *harness;
}

void ArchiveHarness::WriteDiscFile(const std::string& name, const uint8_t* data, size_t size) {
  disc_.Write(name, std::vector<uint8_t>(data, data + size));
}

void ArchiveHarness::WriteArchiveOf(const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& files) {
  WriteArchive(name, files);
}

bool ArchiveHarness::LoadArchive(const char* name, bool streamed) {
  // Anything other than kDone, including a job left unfinished, counts as a failed load.
  const Wad::Job::State state = streamed ? Open(name) : Load(name);
  return state == Wad::Job::kDone;
}

void ArchiveHarness::UnloadArchive(const char* name) {
  // The archive is found again by the CRC of its name, so this must be the same name that was
  // loaded.
  Manager().UnloadWAD(Crc::GenerateCRCFromString(name));
}

ArchiveCounts::ArchiveCounts()
    : blocks_(ArchiveHarness::FrontHeapBlocks()), blackouts_(ArchiveHarness::BlackoutRanges()) {}

void ArchiveCounts::ExpectReturned() const {
  Fuzz::ExpectReturned("the front heap's used blocks", blocks_, ArchiveHarness::FrontHeapBlocks());
  Fuzz::ExpectReturned("the blackout ranges", blackouts_, ArchiveHarness::BlackoutRanges());
}

}  // namespace Fuzz
