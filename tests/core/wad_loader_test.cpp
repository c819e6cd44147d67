/*
 * Tests Wad::WADLoader on archives that the support writer puts on the test disc, in streamed,
 * whole and compressed form and in either byte order. Each test builds a loader through the
 * fixture, which gives it the fixture's zlib decompressor, and releases it through DeleteWad. The
 * tests check lookups by path, index and checksum, and the memory each form holds, counted in
 * front-heap blocks and blackout ranges. They also check which stream type OpenStream returns,
 * refilling the data area with SetData, zone membership and naming, and the zone-prefix splitting
 * of ZoneNameStripper.
 */
#include "core/wad_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/wad_mem_file.h"
#include "core/zlib_decompressor.h"
#include "tests/support/archive_disc.h"
#include "tests/support/wad_writer.h"

namespace {

using Blob = std::vector<uint8_t>;
using Support::WadEntry;
using Support::WadOptions;
using Compression = WadTool::ArchiveWriter::Compression;

// Loaders are released through WADFile::Delete rather than plain delete, so every LoaderPtr
// carries this deleter.
struct DeleteWad {
  void operator()(Wad::WADFile* wad) const { wad->Delete(); }
};
using LoaderPtr = std::unique_ptr<Wad::WADLoader, DeleteWad>;
using StreamPtr = std::unique_ptr<File::Stream>;

// Repeats the 16-character phrase so the bytes compress well. For example, index 17 takes
// character 17 % 16 = 1, the 'l'.
Blob compressible(size_t size) {
  Blob bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>("plate and serve "[i % 16]);
  return bytes;
}

const std::vector<WadEntry>& sample_entries() {
  // Five entries cover a nested path, an odd size of 77, an empty entry and a compressible one of
  // 4000 bytes. Being static, the list is built once, and references into it stay valid across
  // tests.
  static const std::vector<WadEntry> entries = {
      {"wad/global.wad", Support::PatternBytes(300, 1)},
      {"models/chef.o", Support::PatternBytes(1'000, 2)},
      {"images/plate.img", Support::PatternBytes(77, 3)},
      {"empty.txt", {}},
      {"scripts/startup.bin", compressible(4'000)},
  };
  return entries;
}

Blob data_of(const Wad::FileDataRef& file) {
  const char* data = file->Data();
  // An entry whose Data is null reads as an empty blob, so the empty entry compares equal to its
  // {} bytes.
  return data == nullptr ? Blob() : Blob(data, data + file->Size());
}

Blob read_all(File::Stream& stream) {
  // Reads the whole length in one call. A short count trims the blob, and a zero or negative
  // return leaves it empty.
  Blob bytes(stream.GetLength());
  const int got =
      stream.Read(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), 1);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

class WadLoader : public Support::ArchiveDiscTest {
 protected:
  void SetUp() override {
    // The base runs first, so the disc and heaps exist before the decompressor is made. TearDown
    // drops the decompressor before the base goes, in reverse order.
    ArchiveDiscTest::SetUp();
    zlib_ = std::make_unique<Wad::ZDecomp>();
  }
  void TearDown() override {
    zlib_.reset();
    ArchiveDiscTest::TearDown();
  }

  // A loader (in no zone, everything from the front heap) with the zlib decompressor.
  LoaderPtr MakeLoader(Wad::Zone* zone = nullptr, checksum32 data = Mem::heap_main_front,
                       checksum32 fallback = 0) {
    // Every loader takes its record allocator from the front heap. Only the zone, the data heap
    // and the fallback vary, and a fallback of 0 means none.
    LoaderPtr loader(new Wad::WADLoader(zone, data, Mem::heap_main_front, fallback));
    loader->SetDecompressors(zlib_.get(), nullptr);
    return loader;
  }

  // The archive, written to the disc as `path` and opened.
  LoaderPtr Open(const Blob& archive, bool load_whole, const std::string& path = "test.wad") {
    // Open uses EXPECT rather than ASSERT, so a failed open still hands back the loader and the
    // test goes on to report its own checks.
    disc_.Write(path, archive);
    LoaderPtr loader = MakeLoader();
    EXPECT_TRUE(loader->OpenWAD(path.c_str(), load_whole)) << path;
    return loader;
  }

  // Shared by every loader a test makes. Loaders are locals of the test body, so they are gone
  // before TearDown resets this.
  std::unique_ptr<Wad::ZDecomp> zlib_;
};

// --- Contents --------------------------------------------------------------------------

enum class Kind { kStreamed, kWhole, kCompressed };

// The parameter pairs a little-endian flag with a Kind, which gives six combinations.
class WadLoaderContents : public WadLoader,
                          public testing::WithParamInterface<std::tuple<bool, Kind>> {};

TEST_P(WadLoaderContents, EitherByteOrderOpensToTheSameEntries) {
  const auto [little, kind] = GetParam();
  WadOptions options;
  options.order = little ? Bytes::Order::Little : Bytes::Order::Big;
  // Only kCompressed asks for compression, and only where it makes the archive smaller.
  options.compression = kind == Kind::kCompressed ? Compression::kWhenSmaller : Compression::kNone;
  const Blob archive = Support::WadArchive(sample_entries(), options);
  if (kind == Kind::kCompressed) {
    // Guards against the writer storing the bytes raw, which would quietly turn the compressed
    // case into an uncompressed one.
    ASSERT_LT(Bytes::Load32(archive.data() + Wad::kOffsetStoredSize, options.order),
              Bytes::Load32(archive.data() + Wad::kOffsetUnpackedSize, options.order));
  }
  // A compressed archive asked to stream is loaded whole all the same.
  LoaderPtr loader = Open(archive, kind == Kind::kWhole);
  // kCompressed opens with load_whole false yet must report itself loaded whole.
  EXPECT_EQ(loader->IsLoadedWhole(), kind != Kind::kStreamed);
  ASSERT_EQ(loader->NumFiles(), 5);
  // Strictly ascending name checksums mean the directory comes out sorted, with no two entries
  // sharing a name.
  for (int i = 1; i < loader->NumFiles(); ++i)
    EXPECT_LT(loader->GetName(i - 1), loader->GetName(i));
  for (const WadEntry& entry : sample_entries()) {
    SCOPED_TRACE(entry.path);
    Wad::FileDataRef file = loader->GetFile(entry.path.c_str(), 1, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(data_of(file), entry.bytes);
    EXPECT_EQ(file->Size(), static_cast<int>(entry.bytes.size()));
    // An entry's name is the checksum of its path, so lookup by path and by checksum must agree.
    EXPECT_EQ(file->Name(), Wad::PathChecksum(entry.path.c_str()));
    StreamPtr stream(loader->OpenStream(entry.path.c_str(), File::kModeAssetRead));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_all(*stream), entry.bytes);
  }
  // A path absent from the directory gives an empty reference, not an error.
  EXPECT_FALSE(loader->GetFile("models/waiter.o", 1, 0));
}

INSTANTIATE_TEST_SUITE_P(OrdersAndKinds, WadLoaderContents,
                         testing::Combine(testing::Bool(),
                                          testing::Values(Kind::kStreamed, Kind::kWhole,
                                                          Kind::kCompressed)));

// A written path with backslashes and capitals must fold to the same checksum as the plain one.
// Both references then share one record, and a path missing its extension names nothing.
TEST_F(WadLoader, BackslashesAndCapitalsNameTheSameEntry) {
  LoaderPtr loader = Open(Support::WadArchive(sample_entries()), false);
  const char* written = "Models\\Chef.O";
  EXPECT_TRUE(loader->FileExists(written));
  EXPECT_TRUE(loader->FileExists(Wad::PathChecksum("models/chef.o")));
  EXPECT_EQ(loader->GetFileSize(written), 1'000);
  Wad::FileDataRef shouted = loader->GetFile(written, 1, 0);
  Wad::FileDataRef plain = loader->GetFile("models/chef.o", 1, 0);
  ASSERT_TRUE(shouted);
  EXPECT_EQ(shouted.Get(), plain.Get());
  EXPECT_FALSE(loader->FileExists("models/chef"));
}

// Random data compresses to more than it holds: its stored bytes would reach back over the
// directory if read into the tail of the block, so they are inflated from a buffer of their
// own.
TEST_F(WadLoader, StoredSizeAboveTheUnpackedSizeInflatesFromASeparateBuffer) {
  // kAlways stores even incompressible pattern bytes compressed.
  WadOptions options;
  options.compression = Compression::kAlways;
  const std::vector<WadEntry> noise = {{"a.bin", Support::PatternBytes(3'000, 1)},
                                       {"b.bin", Support::PatternBytes(200, 2)},
                                       {"c.bin", {}}};
  const Blob archive = Support::WadArchive(noise, options);
  // Only with stored size above unpacked size does the separate-buffer case arise.
  ASSERT_GT(Bytes::LoadBE32(archive.data() + Wad::kOffsetStoredSize),
            Bytes::LoadBE32(archive.data() + Wad::kOffsetUnpackedSize));
  // An equal block count afterwards shows that the separate buffer and the archive block are both
  // freed once the loader goes.
  const uint32_t blocks = FrontHeapBlocks();
  {
    LoaderPtr loader = Open(archive, true);
    ASSERT_EQ(loader->NumFiles(), 3);
    for (const WadEntry& entry : noise) {
      EXPECT_EQ(data_of(loader->GetFile(entry.path.c_str(), 1, 0)), entry.bytes) << entry.path;
    }
  }
  EXPECT_EQ(FrontHeapBlocks(), blocks);
}

// Records where the loader puts the compressed bytes.
class RecordingDecompressor : public Wad::Decompressor {
 public:
  // Records, on each call, whether the source ends exactly where the destination ends
  // (at_the_tail) and whether the two ranges do not overlap (apart). For example, a 4000-byte
  // destination at D with 1200 source bytes read to D + 2800 ends at D + 4000, which is the tail.
  // The call itself is passed on to a real zlib decompressor.
  explicit RecordingDecompressor(bool single_buffer) : single_buffer_(single_buffer) {}

  int Decompress(const void* source, int source_size, void* destination, int size) override {
    const auto* from = static_cast<const uint8_t*>(source);
    const auto* to = static_cast<const uint8_t*>(destination);
    at_the_tail = from + source_size == to + size;
    apart = from + source_size <= to || from >= to + size;
    ++calls;
    return zlib.Decompress(source, source_size, destination, size);
  }
  // Reports the constructor flag, so the loader can tell whether this decompressor may read from
  // inside the block it fills.
  bool SingleBufferOK() override { return single_buffer_; }

  Wad::ZDecomp zlib;
  bool at_the_tail = false;
  bool apart = false;
  int calls = 0;

 private:
  bool single_buffer_;
};

TEST_F(WadLoader, CompressedBytesGoWhereTheDecompressorCanTakeThem) {
  WadOptions options;
  options.compression = Compression::kWhenSmaller;
  disc_.Write("packed.wad", Support::WadArchive(sample_entries(), options));

  RecordingDecompressor in_place(true);
  LoaderPtr loader = MakeLoader();
  loader->SetDecompressors(&in_place, nullptr);
  // A compressed archive is loaded whole even when streaming is asked for, so this open runs the
  // first decompressor.
  ASSERT_TRUE(loader->OpenWAD("packed.wad", false));
  EXPECT_TRUE(in_place.at_the_tail) << "read into the tail of the block they inflate into";

  RecordingDecompressor separate(false);
  // The same loader is reopened with only the second slot filled. The second open replaces the
  // first archive.
  loader->SetDecompressors(nullptr, &separate);
  ASSERT_TRUE(loader->OpenWAD("packed.wad", false)) << "the second serves when there is no first";
  EXPECT_EQ(separate.calls, 1);
  EXPECT_TRUE(separate.apart);
  EXPECT_EQ(data_of(loader->GetFile("scripts/startup.bin", 1, 0)), compressible(4'000));

  loader->SetDecompressors(nullptr, nullptr);
  // With neither decompressor, a compressed archive cannot open at all, and the loader is left
  // with no entries.
  EXPECT_FALSE(loader->OpenWAD("packed.wad", true));
  EXPECT_EQ(loader->NumFiles(), 0);
}

// --- Memory ----------------------------------------------------------------------------

TEST_F(WadLoader, EntriesAtAlignedOffsetsLieAtAlignedAddresses) {
  // Entries are written at offsets that are multiples of 32.
  WadOptions options;
  options.alignment = 32;
  const Blob archive = Support::WadArchive(sample_entries(), options);
  // Several archives at once, so that some block starts off a 32-byte boundary.
  std::vector<LoaderPtr> loaders;
  for (int i = 0; i < 4; ++i) {
    Mem::Alloc(16);  // shifts the next block; freed with the manager
    loaders.push_back(Open(archive, true, "aligned" + std::to_string(i) + ".wad"));
  }
  for (LoaderPtr& loader : loaders) {
    for (int i = 0; i < loader->NumFiles(); ++i) {
      // Every entry's data must sit on a 32-byte address even when the block that holds the
      // archive does not start on one.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(loader->GetData(i)) % 32, 0u) << "entry " << i;
    }
  }
  // A streamed entry is aligned as its caller asks.
  LoaderPtr streamed = Open(Support::WadArchive(sample_entries()), false, "streamed.wad");
  for (int align : {32, 64, 128}) {
    // For a streamed entry, the second argument of GetFile is the alignment of the new block.
    Wad::FileDataRef file = streamed->GetFile("models/chef.o", align, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(file->Data()) % static_cast<uintptr_t>(align), 0u);
  }
}

TEST_F(WadLoader, StreamedEntryIsOneRecordFreedWithItsLastReference) {
  // Baselines are taken after opening, so they count only what the entry's record adds.
  LoaderPtr loader = Open(Support::WadArchive(sample_entries()), false);
  const int ranges = BlackoutRanges();
  const uint32_t blocks = FrontHeapBlocks();
  Wad::FileDataRef first = loader->GetFile("models/chef.o", 1, 0);
  Wad::FileDataRef second = loader->GetFile("models/chef.o", 1, 0);
  ASSERT_TRUE(first);
  // Two requests while the entry is held return one shared record with two holders and one extra
  // blackout range.
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(first->GetRefCount(), 2);
  EXPECT_EQ(BlackoutRanges(), ranges + 1);
  EXPECT_EQ(References(first->Data()), 1u) << "the record holds the block once";
  first.Reset();
  EXPECT_EQ(BlackoutRanges(), ranges + 1);
  second.Reset();
  // Only the last release frees the range and the block.
  EXPECT_EQ(BlackoutRanges(), ranges);
  EXPECT_EQ(FrontHeapBlocks(), blocks);
  EXPECT_TRUE(loader->GetFile("models/chef.o", 1, 0)) << "loaded again on the next request";
}

// Derives from Mem::Allocated so it can be placement-built with the manager into a block, which
// then counts it as a holder.
struct Placed : Mem::Allocated {
  explicit Placed(int v) : value(v) {}
  int value;
};

// An object built in a streamed entry's block keeps the block after the record goes.
TEST_F(WadLoader, ObjectBuiltInAStreamedEntryKeepsItsBlock) {
  // Building an object in the entry's data adds a second holder to the block. Releasing the record
  // therefore leaves the range in place, and only deleting the object frees it.
  LoaderPtr loader = Open(Support::WadArchive(sample_entries()), false);
  const int ranges = BlackoutRanges();
  Wad::FileDataRef file = loader->GetFile("models/chef.o", 16, 0);
  ASSERT_TRUE(file);
  auto* placed = new (file->Data(), Mem::g_Manager) Placed(7);
  EXPECT_EQ(References(placed), 2u);
  file.Reset();
  EXPECT_EQ(BlackoutRanges(), ranges + 1);
  EXPECT_EQ(placed->value, 7);
  delete placed;
  EXPECT_EQ(BlackoutRanges(), ranges);
}

// An archive loaded whole is one block that objects built inside it do not free.
TEST_F(WadLoader, WholeArchiveIsOneBlockFreedWhenItCloses) {
  // The whole archive adds exactly one range on open. Every entry's record points into it, so
  // repeated GetFile calls return the same record.
  const int ranges = BlackoutRanges();
  const uint32_t blocks = FrontHeapBlocks();
  LoaderPtr loader = Open(Support::WadArchive(sample_entries()), true);
  EXPECT_EQ(BlackoutRanges(), ranges + 1);
  Wad::FileDataRef file = loader->GetFile("models/chef.o", 1, 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(loader->GetFile("models/chef.o", 1, 0).Get(), file.Get());
  auto* placed = new (file->Data(), Mem::g_Manager) Placed(9);
  delete placed;
  EXPECT_EQ(BlackoutRanges(), ranges + 1) << "deleting a placed object frees nothing";
  EXPECT_EQ(loader->GetFileSize("models/chef.o"), 1'000);
  // The record is released before the loader, and only the loader's destruction frees the
  // archive's single block.
  file.Reset();
  loader.reset();
  EXPECT_EQ(BlackoutRanges(), ranges);
  EXPECT_EQ(FrontHeapBlocks(), blocks);
}

TEST_F(WadLoader, DataComesFromTheFallbackWhenTheDataAllocatorHasNone) {
  // The checksum of this text names no heap, so the data allocator finds nothing. A whole load
  // then fails unless a fallback heap is given.
  const checksum32 none = Crc::GenerateCRCFromString("no such heap");
  disc_.Write("test.wad", Support::WadArchive(sample_entries()));
  Mem::Allocator* back = Mem::g_Manager->GetAllocator(Mem::heap_main_back);
  const uint32_t back_blocks = back->NumUsedBlocks();

  LoaderPtr without = MakeLoader(nullptr, none);
  EXPECT_FALSE(without->OpenWAD("test.wad", true));

  LoaderPtr with = MakeLoader(nullptr, none, Mem::heap_main_back);
  ASSERT_TRUE(with->OpenWAD("test.wad", true));
  // With the back heap as fallback, the archive takes exactly one back-heap block, which is
  // returned when the loader goes.
  EXPECT_EQ(back->NumUsedBlocks(), back_blocks + 1);
  with.reset();
  EXPECT_EQ(back->NumUsedBlocks(), back_blocks);
}

// --- Sizes and streams -----------------------------------------------------------------

TEST_F(WadLoader, FileSizeComesFromTheDirectoryWhetherHeldOrNot) {
  // Sizes come from the directory in both forms. They are -1 for an unknown path and 0 for the
  // empty entry, and holding the entry does not change them.
  for (bool whole : {false, true}) {
    LoaderPtr loader = Open(Support::WadArchive(sample_entries()), whole);
    EXPECT_EQ(loader->GetFileSize("models/chef.o"), 1'000);
    EXPECT_EQ(loader->GetFileSize("empty.txt"), 0);
    EXPECT_EQ(loader->GetFileSize("nowhere.txt"), -1);
    Wad::FileDataRef held = loader->GetFile("models/chef.o", 1, 0);
    EXPECT_EQ(loader->GetFileSize("models/chef.o"), 1'000);
  }
}

TEST_F(WadLoader, MemFileReadsTheRestThenNothing) {
  LoaderPtr loader = Open(Support::WadArchive(sample_entries()), true);
  StreamPtr stream(loader->OpenStream("models/chef.o", File::kModeAssetRead));
  // An archive loaded whole serves its entries from memory.
  ASSERT_NE(dynamic_cast<Wad::MemFile*>(stream.get()), nullptr);
  const Blob& expected = sample_entries()[1].bytes;
  EXPECT_EQ(stream->GetLength(), 1'000u);
  Blob buffer(600);
  char* into = reinterpret_cast<char*>(buffer.data());
  EXPECT_EQ(stream->Read(into, 600, 1), 600);
  // This asks for 100 × 6 = 600 bytes but only 400 remain after the first read, so 400 come back.
  // They overwrite the start of the buffer with entry bytes 600 to 999.
  EXPECT_EQ(stream->Read(into, 100, 6), 400);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 400, expected.begin() + 600));
  EXPECT_EQ(stream->Read(into, 600, 1), 0);
  EXPECT_EQ(stream->Read(nullptr, 1, 1), 0);

  EXPECT_EQ(stream->Seek(10, File::Stream::kBaseStart), 10u);
  EXPECT_EQ(stream->Seek(5, File::Stream::kBaseCurrent), 15u);
  EXPECT_EQ(stream->Seek(0, File::Stream::kBaseEnd), 1'000u);
  // Seeks past the end clamp to the length, 1000 here.
  EXPECT_EQ(stream->Seek(5'000, File::Stream::kBaseStart), 1'000u);
  EXPECT_EQ(stream->Tell(), 1'000u);
  // The stream is read-only. It refuses Write and Open and reports plain read mode, though it was
  // opened for asset reading.
  EXPECT_EQ(stream->Write(into, 1, 1), -1);
  EXPECT_FALSE(stream->Open("anything", File::kModeRead));
  EXPECT_EQ(stream->GetMode(), File::kModeRead);
}

// A seek from the end lands on the same byte whether the entry is read from memory or
// through a window on the archive.
TEST_F(WadLoader, EndSeeksLandOnTheSameByteInEveryKindOfStream) {
  // Both forms come from the same sample entries, so the two streams must yield identical bytes.
  LoaderPtr whole = Open(Support::WadArchive(sample_entries()), true, "whole.wad");
  LoaderPtr streamed = Open(Support::WadArchive(sample_entries()), false, "streamed.wad");
  StreamPtr memory(whole->OpenStream("models/chef.o", File::kModeAssetRead));
  StreamPtr window(streamed->OpenStream("models/chef.o", File::kModeAssetRead));
  ASSERT_NE(dynamic_cast<Wad::MemFile*>(memory.get()), nullptr);
  ASSERT_NE(dynamic_cast<File::SubStream*>(window.get()), nullptr);
  const Blob& bytes = sample_entries()[1].bytes;
  const struct {
    uint32_t offset;
    uint32_t position;
  } cases[] = {{0, 1'000}, {1, 999}, {1'000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    for (File::Stream* stream : {memory.get(), window.get()}) {
      EXPECT_EQ(stream->Seek(c.offset, File::Stream::kBaseEnd), c.position);
      char byte = 0;
      const int read = stream->Read(&byte, 1, 1);
      EXPECT_EQ(read, c.position < bytes.size() ? 1 : 0);
      if (read == 1) {
        EXPECT_EQ(static_cast<uint8_t>(byte), bytes[c.position]);
      }
    }
  }
}

TEST_F(WadLoader, StreamedEntryStreamsFromTheArchiveUntilItIsHeld) {
  LoaderPtr loader = Open(Support::WadArchive(sample_entries()), false);
  for (uint32_t mode : {File::kModeAssetRead, File::kModeArchiveRead}) {
    // While nobody holds the entry, both modes give a window on the archive, not a memory stream.
    StreamPtr window(loader->OpenStream("images/plate.img", mode));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(dynamic_cast<Wad::MemFile*>(window.get()), nullptr);
    EXPECT_EQ(read_all(*window), sample_entries()[2].bytes);
  }
  Wad::FileDataRef held = loader->GetFile("images/plate.img", 1, 0);
  StreamPtr in_memory(
      loader->OpenStream(Wad::PathChecksum("images/plate.img"), File::kModeAssetRead));
  ASSERT_NE(dynamic_cast<Wad::MemFile*>(in_memory.get()), nullptr);
  EXPECT_EQ(held->GetRefCount(), 2) << "the stream holds the record too";
  EXPECT_EQ(read_all(*in_memory), sample_entries()[2].bytes);
  // An unknown path yields a null stream.
  EXPECT_EQ(loader->OpenStream("nowhere", File::kModeAssetRead), nullptr);
}

TEST_F(WadLoader, IndexQueriesOutOfRange) {
  // Index 5 equals NumFiles, so it is the first index out of range, alongside -1 and 1000.
  LoaderPtr loader = Open(Support::WadArchive(sample_entries()), false);
  for (int index : {-1, 5, 1'000}) {
    EXPECT_FALSE(loader->GetFile(index, 1, 0));
    EXPECT_EQ(loader->GetName(index), Wad::WADFile::kNoName);
    EXPECT_EQ(loader->GetData(index), nullptr);
    EXPECT_EQ(loader->GetSize(index), 0);
  }
  // A loader that never opened an archive answers every query as empty.
  LoaderPtr empty = MakeLoader();
  EXPECT_EQ(empty->NumFiles(), 0);
  EXPECT_FALSE(empty->GetFile(0, 1, 0));
  EXPECT_FALSE(empty->FileExists("models/chef.o"));
  EXPECT_EQ(empty->OpenStream("models/chef.o", File::kModeAssetRead), nullptr);
}

// --- Filling from memory ---------------------------------------------------------------

bool s_count_fill(Wad::WADFile* /*wad*/, void* argument) {
  // Counts its calls and answers false. The test expects SetData to return whatever this answers.
  ++*static_cast<int*>(argument);
  return false;
}

TEST_F(WadLoader, SetDataFillsTheDataAreaFromMemory) {
  const std::vector<WadEntry> before = {{"a.bin", Blob(64, 1)}, {"b.bin", Blob(64, 2)}};
  const std::vector<WadEntry> after = {{"a.bin", Blob(64, 3)}, {"b.bin", Blob(64, 4)}};
  const Blob replacement = Support::WadArchive(after);
  // With two entries, skipping the header and both directory entries lands on the data area. The
  // replacement's bytes are taken from there.
  const uint32_t area = Wad::kHeaderSize + 2 * Wad::kEntrySize;

  LoaderPtr streamed = Open(Support::WadArchive(before), false, "streamed.wad");
  // A streamed archive has no data area in memory to refill, so SetData refuses.
  EXPECT_FALSE(streamed->SetData(const_cast<uint8_t*>(replacement.data() + area)));

  LoaderPtr loader = Open(Support::WadArchive(before), true);
  EXPECT_FALSE(loader->SetData(nullptr));
  ASSERT_TRUE(loader->SetData(const_cast<uint8_t*>(replacement.data() + area)));
  EXPECT_EQ(data_of(loader->GetFile("b.bin", 1, 0)), Blob(64, 4));
  int fills = 0;
  loader->SetDataCallback(&s_count_fill, &fills);
  // With a callback set, SetData reports the callback's answer instead of filling the area itself.
  EXPECT_FALSE(loader->SetData(loader->GetData(0))) << "the callback's answer";
  EXPECT_EQ(fills, 1);

  WadOptions options;
  options.compression = Compression::kWhenSmaller;
  const Blob packed_before = Support::WadArchive(before, options);
  const Blob packed_after = Support::WadArchive(after, options);
  LoaderPtr packed = Open(packed_before, true, "packed.wad");
  // The same offset into the packed replacement must also yield the new bytes for a compressed
  // archive.
  ASSERT_TRUE(packed->SetData(const_cast<uint8_t*>(packed_after.data() + area)));
  EXPECT_EQ(data_of(packed->GetFile("a.bin", 1, 0)), Blob(64, 3));
}

// --- Names and zones -------------------------------------------------------------------

TEST_F(WadLoader, JoinsItsZoneNewestFirstAndIsNamedWithoutTheZonePrefix) {
  // Each loader made in a zone goes to the front of the zone's list, starts hidden and has no
  // references.
  Wad::Zone zone(Crc::GenerateCRCFromString("global"));
  LoaderPtr older = MakeLoader(&zone);
  LoaderPtr newer = MakeLoader(&zone);
  EXPECT_EQ(zone.GetWADs().GetFirst(), newer.get());
  EXPECT_EQ(zone.GetWADs().GetLast(), older.get());
  EXPECT_TRUE(newer->IsHidden());
  EXPECT_EQ(newer->GetRefCount(), 0);

  // SetName drops the zone prefix up to the bar and checksums the rest.
  newer->SetName("global|wad/global.wad");
  EXPECT_STREQ(newer->GetPath(), "wad/global.wad");
  EXPECT_EQ(newer->GetNameChecksum(), Crc::GenerateCRCFromString("wad/global.wad"));
  newer->SetName(std::string(300, 'n').c_str());
  // A 300-character name keeps its first 255 characters.
  EXPECT_EQ(std::string(newer->GetPath()), std::string(255, 'n'));
  // A null name leaves an empty path with checksum 0.
  newer->SetName(nullptr);
  EXPECT_STREQ(newer->GetPath(), "");
  EXPECT_EQ(newer->GetNameChecksum(), 0u);

  // Destroying a loader takes it out of its zone's list.
  newer.reset();
  EXPECT_EQ(zone.GetWADs().GetFirst(), older.get());
  older.reset();
  EXPECT_TRUE(zone.GetWADs().IsEmpty());
}

TEST_F(WadLoader, OpeningNamesTheLoaderAndClosingForgetsIt) {
  disc_.Write("wad/global.wad", Support::WadArchive(sample_entries()));
  LoaderPtr loader = MakeLoader();
  // A successful open names the loader after the opened path.
  ASSERT_TRUE(loader->OpenWAD("wad/global.wad", true));
  EXPECT_STREQ(loader->GetPath(), "wad/global.wad");
  EXPECT_FALSE(loader->OpenWAD("wad/missing.wad", true));
  EXPECT_EQ(loader->NumFiles(), 0) << "a failed open leaves the loader empty";
}

TEST(ZoneNameStripper, SplitsTheZoneFromThePath) {
  // The stripper splits at the first bar only, so later bars stay in the file part. An empty zone
  // part yields no zone name.
  const Wad::ZoneNameStripper plain("models/chef.o");
  EXPECT_EQ(plain.GetZoneName(), nullptr);
  EXPECT_STREQ(plain.GetFilePart(), "models/chef.o");
  const Wad::ZoneNameStripper zoned("kitchen|models/chef.o|x");
  EXPECT_STREQ(zoned.GetZoneName(), "kitchen");
  EXPECT_STREQ(zoned.GetFilePart(), "models/chef.o|x");
  const Wad::ZoneNameStripper unnamed("|models/chef.o");
  EXPECT_EQ(unnamed.GetZoneName(), nullptr);
  EXPECT_STREQ(unnamed.GetFilePart(), "models/chef.o");
  // An empty or null path gives neither a zone nor a file part.
  for (const char* path : {"", static_cast<const char*>(nullptr)}) {
    const Wad::ZoneNameStripper none(path);
    EXPECT_EQ(none.GetZoneName(), nullptr);
    EXPECT_EQ(none.GetFilePart(), nullptr);
  }
  const std::string longest(63, 'z');
  // Zone names keep at most 63 characters. A longer one is cut to the same 63, and its file part
  // is still found after the bar.
  EXPECT_EQ(Wad::ZoneNameStripper((longest + "|a").c_str()).GetZoneName(), longest);
  EXPECT_EQ(Wad::ZoneNameStripper((longest + "zz|a").c_str()).GetZoneName(), longest);
}

}  // namespace
