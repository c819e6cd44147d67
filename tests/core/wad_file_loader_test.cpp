/*
 * Tests a loader that serves loose files under a root folder ("loose/") through the WAD manager.
 * Each name is checked and normalised against the root before the joined path goes to the
 * manager's fallback file system. In these tests that is a RecordingDisc over the native file
 * system, which logs every path asked for and can hand out streams whose reads fail. A file is
 * read whole into a counted heap block, and its record is cached only while a reference to it
 * lives. SetUp takes a baseline of front-heap blocks and blackout ranges after the loader exists,
 * and tests compare against it.
 */
#include "core/wad_file_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem.h"
#include "core/wad_manager.h"
#include "core/wad_mem_file.h"
#include "tests/support/wad_manager_disc.h"

namespace {

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string text_of(const Wad::FileDataRef& file) {
  if (!file) return "(none)";
  // A record with no data reads as an empty string, to tell it apart from no record at all
  // ("(none)").
  return file->Data() != nullptr ? std::string(file->Data(), static_cast<size_t>(file->Size()))
                                 : std::string();
}

// A disc stream whose reads fail.
class FailingReads : public File::Stream {
 public:
  // The wrapper owns the real stream and reports its open state and length, so only reads, writes
  // and seeks fail.
  explicit FailingReads(File::Stream* inner) : inner_(inner) {}
  bool Open(const char*, uint32_t) override { return true; }
  bool IsOpen() const override { return inner_->IsOpen(); }
  bool Close() override { return true; }
  int Read(char*, int, int) override { return -1; }
  int Write(const char*, int, int) override { return -1; }
  uint32_t Seek(uint32_t, BaseType) override { return 0; }
  uint32_t Tell() const override { return 0; }
  uint32_t GetLength() const override { return inner_->GetLength(); }

 private:
  std::unique_ptr<File::Stream> inner_;
};

// The native file system, with a log of the paths asked for and reads that fail on demand.
class RecordingDisc : public File::System {
 public:
  File::Stream* OpenFile(const char* path, uint32_t mode) override {
    paths.emplace_back(path);
    File::Stream* stream = File::g_NativeSystem->OpenFile(path, mode);
    // While failing_reads is above zero, each stream that does open is wrapped so that its reads
    // fail, and the counter goes down by one.
    if (stream == nullptr || failing_reads == 0) return stream;
    --failing_reads;
    return new FailingReads(stream);
  }
  bool FileExists(const char* path) override {
    paths.emplace_back(path);
    return File::g_NativeSystem->FileExists(path);
  }

  std::vector<std::string> paths;
  int failing_reads = 0;
};

// Loose files under "loose/" on the disc, read through the recording disc.
class WadFileLoader : public Support::WadManagerTest {
 protected:
  void SetUp() override {
    WadManagerTest::SetUp();
    disc_.Write("loose/menu.txt", bytes_of("soup of the day"));
    disc_.Write("loose/sub/file.txt", bytes_of("below"));
    disc_.Write("loose/empty.txt", {});
    disc_.Write("secret.txt", bytes_of("outside the root"));
    // The fallback is set before AddFiles, so the loader can reach the disc from its first
    // request.
    Manager().SetFallback(&disc_system_);
    loader_ = Manager().AddFiles("loose/", Mem::heap_main_front, Mem::heap_main_front);
    ASSERT_NE(loader_, nullptr);
    // The baseline is taken after the loader exists, so its own memory is not counted as a leak.
    blocks_ = FrontHeapBlocks();
    ranges_ = BlackoutRanges();
  }

  RecordingDisc disc_system_;
  Wad::FileLoader* loader_ = nullptr;
  uint32_t blocks_ = 0;
  int ranges_ = 0;
};

TEST_F(WadFileLoader, JoinsTheCurrentZoneVisibleWithOneReferenceNamedByItsRoot) {
  EXPECT_EQ(Manager().GetWAD(crc("loose/")), loader_);
  EXPECT_FALSE(loader_->IsHidden());
  EXPECT_EQ(loader_->GetRefCount(), 1);
  EXPECT_EQ(Text("menu.txt"), "soup of the day");
  EXPECT_EQ(StreamText("sub/file.txt"), "below");
  // Unloading drops the one reference, so the loader leaves the manager and its files are no
  // longer found.
  Manager().UnloadWAD(crc("loose/"));
  EXPECT_EQ(Manager().GetWAD(crc("loose/")), nullptr);
  EXPECT_EQ(Text("menu.txt"), "(none)");
}

TEST_F(WadFileLoader, AFileIsReadWholeIntoACountedBlockAndCachedWhileItsRecordLives) {
  {
    Wad::FileDataRef file = loader_->GetFile("menu.txt", 32, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(text_of(file), "soup of the day");
    // The alignment of 32 asked for is kept in the data's address.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(file->Data()) % 32, 0u);
    EXPECT_EQ(file->Name(), crc("menu.txt"));
    EXPECT_EQ(References(file->Data()), 1u);
    const size_t reads = disc_system_.paths.size();
    Wad::FileDataRef again = loader_->GetFile("menu.txt", 1, 0);
    EXPECT_EQ(again.Get(), file.Get());
    // The second request made no disc call, so the same record came from the cache.
    EXPECT_EQ(disc_system_.paths.size(), reads);  // from the cache
    EXPECT_TRUE(loader_->FileExists(crc("menu.txt")));
    EXPECT_EQ(loader_->GetFile(crc("menu.txt"), 1, 0).Get(), file.Get());
    std::unique_ptr<File::Stream> cached(loader_->OpenStream("menu.txt", File::kModeAssetRead));
    // A cached file opens as a stream over memory rather than a new disc stream.
    EXPECT_NE(dynamic_cast<Wad::MemFile*>(cached.get()), nullptr);
    std::unique_ptr<File::Stream> by_name(loader_->OpenStream(crc("menu.txt"), File::kModeAssetRead));
    EXPECT_NE(by_name, nullptr);
  }
  // The record went with its last reference; the cache forgot it.
  EXPECT_FALSE(loader_->FileExists(crc("menu.txt")));
  // Once the record is gone, lookups by checksum fail: a checksum alone gives no path to read
  // from.
  EXPECT_FALSE(loader_->GetFile(crc("menu.txt"), 1, 0));
  EXPECT_EQ(loader_->OpenStream(crc("menu.txt"), File::kModeAssetRead), nullptr);
  EXPECT_EQ(FrontHeapBlocks(), blocks_);
  EXPECT_EQ(BlackoutRanges(), ranges_);
}

TEST_F(WadFileLoader, AnObjectBuiltInAFileKeepsItsBlockAfterTheRecordGoes) {
  const char* data;
  {
    Wad::FileDataRef file = loader_->GetFile("menu.txt", 1, 0);
    ASSERT_TRUE(file);
    data = file->Data();
    // The extra blackout reference keeps the block after the record drops its own.
    ASSERT_TRUE(Mem::g_Manager->IncBlackoutRef(data));  // what a placed object takes
  }
  // One reference is left: the one taken above.
  EXPECT_EQ(References(data), 1u);
  EXPECT_EQ(std::string(data, 15), "soup of the day");
  // Dropping the last reference frees the block and its range.
  Mem::g_Manager->DecBlackoutRef(data);
  EXPECT_EQ(FrontHeapBlocks(), blocks_);
  EXPECT_EQ(BlackoutRanges(), ranges_);
}

TEST_F(WadFileLoader, AnEmptyFileHasARecordWithoutData) {
  Wad::FileDataRef file = loader_->GetFile("empty.txt", 16, 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Data(), nullptr);
  EXPECT_EQ(file->Size(), 0);
}

// Names come from data: nothing absolute or climbing out of the root reaches the disc, and
// separators are tidied before they do.
TEST_F(WadFileLoader, NamesThatLeaveTheRootAreRefusedAndOthersNormalised) {
  const char* refused[] = {"../secret.txt", "sub/../../secret.txt", "..", "sub/..",
                           "/secret.txt",   "\\secret.txt",         "C:secret.txt", "c:/secret.txt",
                           "",              "./",                   "//"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    disc_system_.paths.clear();
    EXPECT_FALSE(loader_->GetFile(name, 1, 0));
    EXPECT_EQ(loader_->OpenStream(name, File::kModeAssetRead), nullptr);
    EXPECT_FALSE(loader_->FileExists(name));
    EXPECT_EQ(loader_->GetFileSize(name), -1);
    // A refused name never reaches the disc system: no path is logged.
    EXPECT_TRUE(disc_system_.paths.empty());
  }
  // A null name is refused as well.
  EXPECT_FALSE(loader_->GetFile(static_cast<const char*>(nullptr), 1, 0));

  const char* tidied[] = {"sub/file.txt", "sub\\file.txt", "./sub//file.txt", "sub/./file.txt",
                          "sub/file.txt/"};
  for (const char* name : tidied) {
    SCOPED_TRACE(name);
    disc_system_.paths.clear();
    EXPECT_EQ(loader_->GetFileSize(name), 5);
    ASSERT_EQ(disc_system_.paths.size(), 1u);
    // Backslashes, "." parts, doubled and trailing separators all come down to the same path under
    // the root.
    EXPECT_EQ(disc_system_.paths[0], "loose/sub/file.txt");
  }
  // Dots inside a name are only dots.
  disc_system_.paths.clear();
  loader_->FileExists("..hidden/.x..");
  ASSERT_EQ(disc_system_.paths.size(), 1u);
  EXPECT_EQ(disc_system_.paths[0], "loose/..hidden/.x..");
}

TEST_F(WadFileLoader, ANameThatDoesNotFitThePathBufferIsRefusedNotCut) {
  const std::string root = "loose/";
  // The root plus the name, plus a terminator, exactly fills kPathSize.
  const std::string fits(Wad::FileLoader::kPathSize - 1 - root.size(), 'n');
  disc_system_.paths.clear();
  loader_->FileExists(fits.c_str());
  ASSERT_EQ(disc_system_.paths.size(), 1u);
  EXPECT_EQ(disc_system_.paths[0], root + fits);
  disc_system_.paths.clear();
  // One character more is refused without a disc call, rather than cut to fit.
  EXPECT_FALSE(loader_->FileExists((fits + "n").c_str()));
  EXPECT_TRUE(disc_system_.paths.empty());

  // A root of kPathSize characters leaves no room even for a terminator, so AddFiles refuses it.
  Wad::FileLoader* other = Manager().AddFiles(std::string(Wad::FileLoader::kPathSize, 'r').c_str(),
                                              Mem::heap_main_front, Mem::heap_main_front);
  EXPECT_EQ(other, nullptr);
}

// A read that fails or a block that cannot be had leaves nothing cached: the next request
// reads the file again.
TEST_F(WadFileLoader, FailedReadsAndAllocationsAreNotCached) {
  disc_system_.failing_reads = 1;
  // The next stream opened fails its reads, so the load fails and nothing is cached.
  EXPECT_FALSE(loader_->GetFile("menu.txt", 1, 0));
  EXPECT_FALSE(loader_->FileExists(crc("menu.txt")));
  EXPECT_EQ(FrontHeapBlocks(), blocks_);
  EXPECT_EQ(BlackoutRanges(), ranges_);

  // A heap named by a checksum that matches no heap gives no block, and the load fails in the same
  // way.
  EXPECT_FALSE(loader_->GetFile("menu.txt", 1, crc("no such heap")));
  EXPECT_FALSE(loader_->FileExists(crc("menu.txt")));
  EXPECT_EQ(FrontHeapBlocks(), blocks_);

  // Neither failure left anything behind, so a normal request reads the file from the disc.
  EXPECT_EQ(text_of(loader_->GetFile("menu.txt", 1, 0)), "soup of the day");
}

TEST_F(WadFileLoader, QueriesGoToTheDiscAndIndexesHoldNothing) {
  EXPECT_EQ(loader_->GetFileSize("menu.txt"), 15);
  // A missing file gives -1 for its size.
  EXPECT_EQ(loader_->GetFileSize("absent.txt"), -1);
  EXPECT_TRUE(loader_->FileExists("menu.txt"));
  EXPECT_FALSE(loader_->FileExists("absent.txt"));
  std::unique_ptr<File::Stream> disc(loader_->OpenStream("menu.txt", File::kModeAssetRead));
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(dynamic_cast<Wad::MemFile*>(disc.get()), nullptr);
  EXPECT_EQ(disc->GetLength(), 15u);
  // The loader keeps no index: it counts no files, and lookups by index give no record and no
  // name.
  EXPECT_EQ(loader_->NumFiles(), 0);
  EXPECT_FALSE(loader_->GetFile(0, 1, 0));
  EXPECT_EQ(loader_->GetName(0), Wad::WADFile::kNoName);
}

TEST_F(WadFileLoader, WithoutADiscSystemOnlyCachedFilesAreServed) {
  Wad::FileDataRef held = loader_->GetFile("menu.txt", 1, 0);
  Manager().SetFallback(nullptr);
  EXPECT_FALSE(loader_->GetFile("sub/file.txt", 1, 0));
  EXPECT_EQ(loader_->OpenStream("sub/file.txt", File::kModeAssetRead), nullptr);
  EXPECT_FALSE(loader_->FileExists("sub/file.txt"));
  // Sizes come only from the disc, so without a fallback even a cached file has no size.
  EXPECT_EQ(loader_->GetFileSize("menu.txt"), -1);
  // The record held before the fallback went is still served from the cache.
  EXPECT_EQ(loader_->GetFile("menu.txt", 1, 0).Get(), held.Get());
  EXPECT_TRUE(loader_->FileExists("menu.txt"));
}

TEST_F(WadFileLoader, ALoaderOverTheDiscRootGoesWithItsLastReference) {
  Wad::FileLoader* top = Manager().AddFiles("", Mem::heap_main_front, Mem::heap_main_front);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(text_of(top->GetFile("secret.txt", 1, 0)), "outside the root");
  // Both loaders could find "loose/menu.txt", and the new root loader answers; the "loose/" loader
  // would look under "loose/loose/".
  EXPECT_EQ(Text("loose/menu.txt"), "soup of the day");  // the newest loader answers first
  Manager().UnloadWAD(top->GetNameChecksum());
  // After the root loader is unloaded, the name is no longer found, since the "loose/" loader has
  // no such path.
  EXPECT_EQ(Text("loose/menu.txt"), "(none)");
  EXPECT_EQ(FrontHeapBlocks(), blocks_);
}

}  // namespace
