/*
 * Tests RamFile, a fixed-size file over a caller's byte block, and the in-memory test file system.
 * Reads and writes are clipped at the block's end, seeks clamp into [0, size], and an unknown seek
 * mode leaves the position alone. Handles count references, and the last release empties the file.
 * The file system hands out handles to named files and counts how many are still held.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "script/vm/vur_file.h"
#include "tests/support/vm_file_system.h"

namespace {

TEST(VurRamFile, ReadsAndWritesOnlyInsideTheBlock) {
  unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  VUR::RamFile file(data, 10);
  unsigned char out[5] = {};
  EXPECT_EQ(file.Seek(8, VUR::SeekStart), 8);
  // Only bytes 8 and 9 lie before the end, so a 5-byte read returns 2 and leaves the position at
  // 10.
  EXPECT_EQ(file.Read(out, 5), 2);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(file.Position(), 10);
  EXPECT_EQ(file.Read(out, 5), 0);

  const unsigned char in[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  file.Seek(7, VUR::SeekStart);
  EXPECT_EQ(file.Write(in, 4), 3);  // writing never enlarges the file
  // Bytes 7 to 9 received 0xA0 to 0xA2, and the fourth input byte was dropped.
  EXPECT_EQ(data[9], 0xA2);
  EXPECT_EQ(file.Size(), 10);
  // A null destination reads nothing, and a zero-length write writes nothing.
  EXPECT_EQ(file.Read(nullptr, 4), 0);
  EXPECT_EQ(file.Write(in, 0), 0);
}

TEST(VurRamFile, SeekStaysInsideTheFile) {
  unsigned char data[10] = {};
  VUR::RamFile file(data, 10);
  struct Case {
    int from, offset;
    unsigned mode;
    int expected;
  };
  // Each case seeks to from, then applies offset in mode. On a 10-byte file, 3 from the end gives
  // 7, so SeekEnd counts backwards. 20 from the start clamps to 10, -9 from 5 clamps to 0, and 12
  // back from the end clamps to 0. Mode 7 leaves 5, and the largest int from 5 clamps to 10.
  const Case cases[] = {
      {0, 3, VUR::SeekEnd, 7},      {5, 2, VUR::SeekCurrent, 7}, {5, 20, VUR::SeekStart, 10},
      {5, -3, VUR::SeekStart, 0},   {5, -9, VUR::SeekCurrent, 0}, {5, 12, VUR::SeekEnd, 0},
      {5, 1, 7, 5},                 {5, 2147483647, VUR::SeekCurrent, 10},
  };
  for (const Case& c : cases) {
    file.Seek(c.from, VUR::SeekStart);
    EXPECT_EQ(file.Seek(c.offset, c.mode), c.expected) << c.from << " " << c.offset << " " << c.mode;
  }
  // After a seek below the start, reads come from the first byte.
  data[0] = 0x5A;
  file.Seek(-4, VUR::SeekStart);
  unsigned char b = 0;
  EXPECT_EQ(file.Read(&b, 1), 1);
  EXPECT_EQ(b, 0x5A);
}

TEST(VurRamFile, LastReleaseEmptiesButKeepsTheObject) {
  unsigned char data[4] = {1, 2, 3, 4};
  VUR::RamFile file(data, 4);
  {
    VUR::Handle<VUR::FileInterface> handle(&file);
    VUR::Handle<VUR::FileInterface> copy = handle;
    EXPECT_EQ(file.RefCount(), 2);
    file.Seek(2, VUR::SeekStart);
  }
  // Both handles were released when the scope ended. Once the count reaches zero, the file reports
  // size and position 0, but the object itself stays usable.
  EXPECT_EQ(file.RefCount(), 0);
  EXPECT_EQ(file.Size(), 0);
  EXPECT_EQ(file.Position(), 0);

  // A negative length gives an empty file.
  VUR::RamFile negative(data, -5);
  EXPECT_EQ(negative.Size(), 0);
}

TEST(VmMemoryFileSystem, OpensNamedFilesThatLiveWhileHeld) {
  Support::VmMemoryFileSystem files;
  files.AddFile("scripts/a.o", {1, 2, 3});
  {
    VUR::Handle<VUR::FileInterface> file = files.Open("scripts/a.o", 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(files.OpenFiles(), 1);
    unsigned char bytes[3] = {};
    EXPECT_EQ(file->Read(bytes, 3), 3);
    EXPECT_EQ(bytes[2], 3);
  }
  // The only handle was released at the end of the scope, so no file stays open; an unknown name
  // yields an empty handle.
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_FALSE(files.Open("missing", 0));
}

}  // namespace
