/*
 * Checks the archive that WadTool::ArchiveWriter writes from the entries added to it. The tests
 * cover the header, a directory sorted by path checksum, and data kept in the order added and
 * padded to the chosen alignment. Other tests cover the little-endian variant, rejected paths, and
 * compressing the data area as one zlib stream while the directory still describes the unpacked
 * layout.
 */
#include "tools/lib/wad_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/wad_format.h"
#include "tests/support/byte_builder.h"
#include "tests/support/disc_folder.h"

namespace {

using Blob = std::vector<uint8_t>;
using Compression = WadTool::ArchiveWriter::Compression;

// Gathers the options every test varies; by default the archive is uncompressed and alignment is
// 0.
Blob write(const WadTool::ArchiveWriter& writer, Bytes::Order order, uint32_t alignment = 0,
           Compression compression = Compression::kNone) {
  WadTool::ArchiveWriter::Options options;
  options.order = order;
  options.alignment = alignment;
  options.compression = compression;
  return writer.Write(options);
}

TEST(ArchiveWriter, WritesTheHeaderTheSortedDirectoryAndAlignedData) {
  WadTool::ArchiveWriter writer;
  ASSERT_TRUE(writer.Add("b.txt", {'B', 'B', 'B'}));
  ASSERT_TRUE(writer.Add("a.txt", {'A'}));
  const checksum32 a = Crc::GenerateCRCFromString("a.txt");
  const checksum32 b = Crc::GenerateCRCFromString("b.txt");
  // The test depends on this order: the directory is sorted by checksum, so a.txt's entry comes
  // first.
  ASSERT_LT(a, b) << "the directory order below depends on it";

  Support::ByteBuilder expected(Bytes::Order::Big);
  // The 40-byte header and two 12-byte directory entries end at 64, which is already 16-aligned,
  // so the data starts there.
  expected.U32(0x57414430).U32(2).U32(3).U32(2).U32(64).U32(16).U32(17).U32(17).U32(0).U32(0);
  expected.U32(a).U32(80).U32(1);  // the directory by checksum
  expected.U32(b).U32(64).U32(3);
  // b.txt was added first and fills 64–66; 13 bytes of padding bring a.txt to the next multiple of
  // 16, offset 80.
  expected.Text("BBB", false).Pad(13).Text("A", false);  // the data in the order added
  EXPECT_EQ(write(writer, Bytes::Order::Big, 16), expected.Bytes());
}

TEST(ArchiveWriter, TheLittleEndianTwinSwapsEveryWordAndKeepsTheData) {
  WadTool::ArchiveWriter writer;
  ASSERT_TRUE(writer.Add("models/chef.o", Support::PatternBytes(33, 1)));
  ASSERT_TRUE(writer.Add("wad/global.wad", Support::PatternBytes(9, 2)));
  const Blob big = write(writer, Bytes::Order::Big, 4);
  Blob little = write(writer, Bytes::Order::Little, 4);
  ASSERT_EQ(big.size(), little.size());
  const size_t words = Wad::DirectoryEnd(2) / 4;
  for (size_t i = 0; i < words; ++i) {
    // Every 32-bit word up to the directory's end must be byte-swapped between the two orders.
    EXPECT_EQ(Bytes::LoadBE32(big.data() + 4 * i), Bytes::LoadLE32(little.data() + 4 * i)) << i;
  }
  // The data area is the same bytes in both orders.
  EXPECT_TRUE(std::equal(big.begin() + static_cast<ptrdiff_t>(4 * words), big.end(),
                         little.begin() + static_cast<ptrdiff_t>(4 * words)));
}

TEST(ArchiveWriter, RefusesPathsThatCannotNameAnEntry) {
  WadTool::ArchiveWriter writer;
  EXPECT_TRUE(writer.Add("models/chef.o", {}));
  // Rejected because it names the same entry as models/chef.o once case and separator differ.
  EXPECT_FALSE(writer.Add("Models\\Chef.O", {})) << "the same entry written otherwise";
  EXPECT_FALSE(writer.Add("", {}));
  EXPECT_FALSE(writer.Add(std::string(Wad::kMaxPathLength + 1, 'p'), {}));
  // A path exactly kMaxPathLength long is accepted; one character more is not.
  EXPECT_TRUE(writer.Add(std::string(Wad::kMaxPathLength, 'p'), {}));
  EXPECT_EQ(writer.Count(), 2u);
  // An empty writer writes nothing.
  EXPECT_TRUE(WadTool::ArchiveWriter().Write({}).empty()) << "an archive holds at least one entry";
}

TEST(ArchiveWriter, CompressesTheDataAreaAsOneStream) {
  WadTool::ArchiveWriter writer;
  ASSERT_TRUE(writer.Add("text.txt", Blob(5'000, 't')));
  ASSERT_TRUE(writer.Add("noise.bin", Support::PatternBytes(300, 4)));
  const Blob plain = write(writer, Bytes::Order::Big, 32);
  const Blob packed = write(writer, Bytes::Order::Big, 32, Compression::kWhenSmaller);
  const uint32_t directory_end = Wad::DirectoryEnd(2);
  const uint32_t unpacked = Bytes::LoadBE32(packed.data() + Wad::kOffsetUnpackedSize);
  const uint32_t stored = Bytes::LoadBE32(packed.data() + Wad::kOffsetStoredSize);
  // The unpacked-size field gives the length of the plain data area, alignment padding included.
  EXPECT_EQ(unpacked, plain.size() - directory_end);
  EXPECT_LT(stored, unpacked);
  ASSERT_EQ(packed.size(), directory_end + stored);
  EXPECT_TRUE(std::equal(plain.begin() + Wad::kHeaderSize, plain.begin() + directory_end,
                         packed.begin() + Wad::kHeaderSize))
      << "the directory describes the unpacked layout";
  Blob inflated(unpacked);
  uLongf size = unpacked;
  // The bytes after the directory form a single zlib stream. It inflates back to exactly the plain
  // data area.
  ASSERT_EQ(uncompress(inflated.data(), &size, packed.data() + directory_end, stored), Z_OK);
  EXPECT_TRUE(std::equal(inflated.begin(), inflated.end(), plain.begin() + directory_end));
}

TEST(ArchiveWriter, IncompressibleDataIsStoredUnlessCompressionIsForced) {
  WadTool::ArchiveWriter writer;
  ASSERT_TRUE(writer.Add("noise.bin", Support::PatternBytes(2'000, 5)));
  const Blob kept = write(writer, Bytes::Order::Big, 0, Compression::kWhenSmaller);
  EXPECT_EQ(Bytes::LoadBE32(kept.data() + Wad::kOffsetStoredSize), 2'000u);
  // With kWhenSmaller, data that would not shrink is stored as is. The output is then
  // byte-identical to an uncompressed write.
  EXPECT_EQ(kept, write(writer, Bytes::Order::Big));
  const Blob forced = write(writer, Bytes::Order::Big, 0, Compression::kAlways);
  // kAlways compresses anyway, even though the stored size grows past the original 2000 bytes.
  EXPECT_GT(Bytes::LoadBE32(forced.data() + Wad::kOffsetStoredSize), 2'000u);
}

}  // namespace
