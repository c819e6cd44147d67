/*
 * Tests for Script::FileSystem, the file access scripts get through the engine's file manager.
 * EngineMode turns a script's open flags into an engine mode. Open gives an empty handle when
 * there is no file, and otherwise a FileInterface whose Read returns the bytes moved and whose
 * Seek returns the new position. The file system keeps a list of the files it opened. A file
 * leaves the list when its last handle is released, and any file still open is closed and
 * destroyed with the file system. The fixture starts the core, makes the file system with Mem::New
 * and releases it before the base teardown.
 */
#include "script/host/script_file_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/mem.h"
#include "tests/support/script_host.h"

namespace {

// A flag word as a script passes it, and the engine mode EngineMode must return for it.
struct ModeCase {
  unsigned flags;
  uint32_t mode;
};

class OpenFlags : public testing::TestWithParam<ModeCase> {};

TEST_P(OpenFlags, MapToTheEnginesMode) {
  EXPECT_EQ(Script::FileSystem::EngineMode(GetParam().flags), GetParam().mode);
}

// Each case pins one mapping. 0x285 is also the flag word that the file tests below open with.
INSTANTIATE_TEST_SUITE_P(Flags, OpenFlags,
                         testing::Values(ModeCase{0x285, 5},  // the image loader's
                                         ModeCase{0x00, 1}, ModeCase{0x08, 2},
                                         ModeCase{0x10, 9}, ModeCase{0x18, 10},
                                         ModeCase{0x19, 14}, ModeCase{0x01, 5}));

// Files opened through the engine's file manager: loose files on the test's disc.
class ScriptFiles : public Support::ScriptHostTest {
 protected:
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    // Each byte equals its offset, so a byte read back also shows where the read started.
    disc_.Write("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    StartCore();
    files_ = Mem::New<Script::FileSystem>();
  }
  void TearDown() override {
    files_.Release();
    Support::ScriptHostTest::TearDown();
  }

  VUR::Handle<Script::FileSystem> files_;
};

// Trace: the first read takes 4 bytes, so buffer[3] is 3 and the position is 4. A 16-byte read
// from there gets the 6 bytes left, with buffer[5] holding 9. At the end a read returns 0.
TEST_F(ScriptFiles, ReadsReportTheBytesMoved) {
  VUR::Handle<VUR::FileInterface> file = files_->Open("ten.bin", 0x285);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 10);
  std::vector<uint8_t> buffer(16, 0xFF);
  EXPECT_EQ(file->Read(buffer.data(), 4), 4);
  EXPECT_EQ(buffer[3], 3);
  EXPECT_EQ(file->Position(), 4);
  EXPECT_EQ(file->Read(buffer.data(), 16), 6) << "a short read says how short";
  EXPECT_EQ(buffer[5], 9);
  EXPECT_EQ(file->Read(buffer.data(), 16), 0);
}

// Whence 0 counts from the start and 1 from the current position. With offset 0, whence 2 and
// whence 7 both land on 10, the size.
TEST_F(ScriptFiles, SeekWhenceZeroOneAndAnythingElse) {
  VUR::Handle<VUR::FileInterface> file = files_->Open("ten.bin", 0x285);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Seek(6, 0), 6);
  EXPECT_EQ(file->Seek(2, 1), 8);
  EXPECT_EQ(file->Seek(-3, 1), 5);
  EXPECT_EQ(file->Seek(0, 2), 10);
  EXPECT_EQ(file->Seek(0, 0), 0);
  EXPECT_EQ(file->Seek(0, 7), 10);
}

// A null name is refused like a missing one, and neither failed open adds to the list of open
// files.
TEST_F(ScriptFiles, AMissingFileGivesAnEmptyHandle) {
  EXPECT_FALSE(files_->Open("none.bin", 0x285));
  EXPECT_FALSE(files_->Open(nullptr, 0x285));
  EXPECT_EQ(files_->NumOpenFiles(), 0);
}

// Two opens of the same file are two entries. Releasing one handle drops the count to 1.
TEST_F(ScriptFiles, FilesLeaveTheListWithTheirLastHandleAndDeleteClosesTheRest) {
  VUR::Handle<VUR::FileInterface> first = files_->Open("ten.bin", 0x285);
  VUR::Handle<VUR::FileInterface> second = files_->Open("ten.bin", 0x285);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(files_->NumOpenFiles(), 2);
  first.Release();
  EXPECT_EQ(files_->NumOpenFiles(), 1);
  // Left open by its holder: the file system closes and destroys it when it goes.
  second->Acquire();
  second.Release();
  // The used-block count is taken before the file system goes. The drop afterwards shows that the
  // leftover file was destroyed along with it.
  const uint32_t blocks = Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks();
  files_.Release();
  EXPECT_LT(Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks(), blocks);
}

}  // namespace
