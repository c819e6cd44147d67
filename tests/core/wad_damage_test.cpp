// Damaged archives: refused headers and directories, truncated files and flipped bits. A
// damaged archive either does not open, leaving nothing behind, or opens to entries that lie
// wholly inside its memory.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/wad_loader.h"
#include "core/zlib_decompressor.h"
#include "tests/support/archive_disc.h"
#include "tests/support/wad_writer.h"

namespace {

using Blob = std::vector<uint8_t>;
using Compression = WadTool::ArchiveWriter::Compression;

struct DeleteWad {
  // Loaders are released through Delete rather than the delete operator.
  void operator()(Wad::WADFile* wad) const { wad->Delete(); }
};
using LoaderPtr = std::unique_ptr<Wad::WADLoader, DeleteWad>;

const std::vector<Support::WadEntry>& entries() {
  static const std::vector<Support::WadEntry> list = {
      {"a.bin", Support::PatternBytes(40, 1)},
      {"b.bin", Blob(90, 'b')},
      {"c.bin", Support::PatternBytes(25, 3)},
  };
  return list;
}

class WadDamage : public Support::ArchiveDiscTest {
 protected:
  // Opens the bytes as an archive; when it opens, every entry is read through.
  bool OpenAndRead(const Blob& bytes, bool load_whole) {
    disc_.Write("damaged.wad", bytes);
    LoaderPtr loader(new Wad::WADLoader(nullptr, Mem::heap_main_front, Mem::heap_main_front, 0));
    loader->SetDecompressors(&zlib_, nullptr);
    const bool opened = loader->OpenWAD("damaged.wad", load_whole);
    if (!opened) {
      // A refused archive must not expose any entries.
      EXPECT_EQ(loader->NumFiles(), 0);
      return false;
    }
    for (int i = 0; i < loader->NumFiles(); ++i) {
      Wad::FileDataRef file = loader->GetFile(i, 1, 0);
      // Entries that fail to load or hold no data are skipped; opening is what is under test here.
      if (!file || file->Data() == nullptr) continue;
      // Every byte is touched, so the sanitizer sees an entry that leaves its block.
      uint32_t sum = 0;
      for (int j = 0; j < file->Size(); ++j) sum += static_cast<uint8_t>(file->Data()[j]);
      // The sum is kept in a member so the reading loop has an effect.
      checksum_ += sum;
    }
    return true;
  }

  // Opening leaves no memory and no range behind, whatever became of it.
  void ExpectClean(const Blob& bytes, bool load_whole, const std::string& what) {
    // The counts are taken before this open, so the check covers this open alone.
    const uint32_t blocks = FrontHeapBlocks();
    const int ranges = BlackoutRanges();
    OpenAndRead(bytes, load_whole);
    EXPECT_EQ(FrontHeapBlocks(), blocks) << what;
    EXPECT_EQ(BlackoutRanges(), ranges) << what;
  }

  Wad::ZDecomp zlib_;
  uint32_t checksum_ = 0;
};

Blob compressible_text(size_t size) {
  Blob bytes(size);
  // A seven-letter cycle that rises by one every 1,000 bytes: byte 1,003 is 'a' + 2 + 1 = 'd'.
  // That makes it compress well without being one repeated value.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 7 + i / 1000);
  return bytes;
}

void put(Blob& bytes, size_t offset, uint32_t value) {
  Bytes::StoreBE32(bytes.data() + offset, value);
}

struct Damage {
  const char* what;
  std::function<void(Blob&)> apply;
};

TEST_F(WadDamage, RefusedHeadersAndDirectories) {
  const Blob good = Support::WadArchive(entries());
  // The data area begins where the directory of the three entries ends.
  constexpr size_t data_area = Wad::DirectoryEnd(3);
  const std::vector<Damage> damages = {
      {"magic", [](Blob& b) { b[3] = '1'; }},
      {"version word 1", [](Blob& b) { put(b, Wad::kOffsetVersion1, 1); }},
      {"version word 2", [](Blob& b) { put(b, Wad::kOffsetVersion2, 4); }},
      {"directory end", [](Blob& b) { put(b, Wad::kOffsetDirectoryEnd, 40 + 12 * 4); }},
      {"no entries",
       [](Blob& b) {
         put(b, Wad::kOffsetCount, 0);
         // With a count of zero, a directory end of 40 is consistent, yet the archive is refused.
         put(b, Wad::kOffsetDirectoryEnd, 40);
       }},
      // 12 x 0x15555556 + 40 wraps to 48 in 32 bits.
      {"count wrapping the directory end",
       [](Blob& b) {
         put(b, Wad::kOffsetCount, 0x15555556);
         put(b, Wad::kOffsetDirectoryEnd, 48);
       }},
      {"unsorted",
       [](Blob& b) { put(b, Support::WadEntryField(0, Wad::kEntryChecksum), 0xFFFFFFFF); }},
      {"repeated checksum",
       [](Blob& b) {
         put(b, Support::WadEntryField(1, Wad::kEntryChecksum),
             Bytes::LoadBE32(b.data() + Support::WadEntryField(0, Wad::kEntryChecksum)));
       }},
      {"entry past the data area",
       [](Blob& b) { put(b, Support::WadEntryField(2, Wad::kEntrySizeField), 0x1000); }},
      {"entry offset wrapping",
       [](Blob& b) {
         put(b, Support::WadEntryField(2, Wad::kEntryOffset), 0xFFFFFFF0);
         put(b, Support::WadEntryField(2, Wad::kEntrySizeField), 0x20);
       }},
      {"entry over the directory",
       [](Blob& b) { put(b, Support::WadEntryField(1, Wad::kEntryOffset), 8); }},
      {"unpacked size past the file",
       [](Blob& b) {
         put(b, Wad::kOffsetUnpackedSize, 0x7FFFFF00);
         put(b, Wad::kOffsetStoredSize, 0x7FFFFF00);
       }},
      {"stored size past the file", [](Blob& b) { put(b, Wad::kOffsetStoredSize, 0x10000); }},
      {"file cut in the data area", [](Blob& b) { b.resize(data_area + 10); }},
      {"file cut in the directory", [](Blob& b) { b.resize(60); }},
      {"file cut in the header", [](Blob& b) { b.resize(20); }},
      {"empty file", [](Blob& b) { b.clear(); }},
  };
  for (const Damage& damage : damages) {
    // Each damage is tried in both modes; ExpectClean then opens the same bytes again to compare
    // memory and ranges.
    for (bool whole : {false, true}) {
      Blob bytes = good;
      damage.apply(bytes);
      const std::string what = std::string(damage.what) + (whole ? " (whole)" : " (streamed)");
      EXPECT_FALSE(OpenAndRead(bytes, whole)) << what;
      ExpectClean(bytes, whole, what);
    }
  }
  // The good archive still opens after all the refusals, so the refusals came from the damage
  // alone.
  EXPECT_TRUE(OpenAndRead(good, false));
}

// The same checks hold for an archive in the other byte order, once converted.
TEST_F(WadDamage, RefusedLittleEndianHeader) {
  Support::WadOptions options;
  options.order = Bytes::Order::Little;
  Blob bytes = Support::WadArchive(entries(), options);
  // The unchanged little-endian archive opens, so the later refusal comes only from the wrapping
  // count.
  ASSERT_TRUE(OpenAndRead(bytes, true));
  Bytes::StoreLE32(bytes.data() + Wad::kOffsetCount, 0x15555556);
  Bytes::StoreLE32(bytes.data() + Wad::kOffsetDirectoryEnd, 48);
  EXPECT_FALSE(OpenAndRead(bytes, true));
}

TEST_F(WadDamage, CorruptCompressedDataFailsTheLoad) {
  Support::WadOptions options;
  options.compression = Compression::kWhenSmaller;
  Blob bytes = Support::WadArchive({{"a.bin", compressible_text(20'000)}}, options);
  ASSERT_TRUE(OpenAndRead(bytes, false));
  const uint32_t stored = Bytes::LoadBE32(bytes.data() + Wad::kOffsetStoredSize);
  Blob cut = bytes;
  // The stored size and the file are both halved, so the header matches the file and only the zlib
  // stream ends early.
  put(cut, Wad::kOffsetStoredSize, stored / 2);
  cut.resize(Wad::DirectoryEnd(1) + stored / 2);
  EXPECT_FALSE(OpenAndRead(cut, false)) << "a stream cut short";
  // The first byte of the data area is the first byte of the compressed stream.
  bytes[Wad::DirectoryEnd(1)] ^= 0xFF;
  EXPECT_FALSE(OpenAndRead(bytes, false)) << "a stream that is no zlib stream";
}

struct Variant {
  const char* name;
  Support::WadOptions options;
  bool load_whole;
};

// Every truncation and a flip of every bit of header and directory (and of a spread of data
// bits) of a streamed, a whole little-endian and a compressed archive.
TEST_F(WadDamage, TruncatedAndBitFlippedArchivesNeverCrashOrLeak) {
  Support::WadOptions little;
  little.order = Bytes::Order::Little;
  little.alignment = 16;
  Support::WadOptions packed;
  packed.compression = Compression::kWhenSmaller;
  const std::vector<Variant> variants = {{"streamed", {}, false},
                                         {"whole little-endian", little, true},
                                         {"compressed", packed, false}};
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    const Blob good = Support::WadArchive(entries(), variant.options);
    ASSERT_TRUE(OpenAndRead(good, variant.load_whole));
    // The baseline is taken after the good open, and checked once after every damaged open in the
    // variant.
    const uint32_t blocks = FrontHeapBlocks();
    const int ranges = BlackoutRanges();
    // Every length from 0 to one byte short of the whole archive.
    for (size_t length = 0; length < good.size(); ++length) {
      OpenAndRead(Blob(good.begin(), good.begin() + static_cast<ptrdiff_t>(length)),
                  variant.load_whole);
    }
    const size_t directory_end = Wad::DirectoryEnd(entries().size());
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
      // Past the directory, only every thirteenth bit is flipped, which keeps the run short but
      // still reaches the data.
      if (bit / 8 >= directory_end && bit % 13 != 0) continue;
      Blob bytes = good;
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      OpenAndRead(bytes, variant.load_whole);
    }
    EXPECT_EQ(FrontHeapBlocks(), blocks);
    EXPECT_EQ(BlackoutRanges(), ranges);
  }
}

}  // namespace
