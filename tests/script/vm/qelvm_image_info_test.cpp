/*
 * Checks image info blocks written by the image writer and loaded by the machine. The cases cover
 * address-to-line and column maps, source text and header fields, and statement lookups by
 * position and address. They also cover function nesting once an image is attached, survival of a
 * handle-heap compaction, and loading from files. Bad headers must be refused with a message for
 * each. The fixture writes an info container in a chosen byte order and loads it from memory, and
 * sample_info gives most cases the same known maps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "script/vm/qelvm_images.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_image_machine.h"
#include "tools/lib/qel_image_writer.h"

namespace {

using Bytes::Order;
using Qel::ImageInfoHandle;
using QelTool::ImageInfo;

// Lines 1 to 3 over addresses 60 to 109, columns at three of them, and four statements
// of functions 1 and 2, all written out of order.
ImageInfo sample_info() {
  // Line records are line, first and last address; column records are address and column.
  // Statement records are function, start line and column, end line and column, then first and
  // last address, so {1, 3, 1, 3, 20, 70, 79} is function 1 from 3:1 to 3:20 over addresses 70 to
  // 79.
  ImageInfo info;
  info.source_crc = 77;
  info.file_name = "sample.q";
  info.source_lines = std::vector<std::optional<std::string>>{"first", "second", std::nullopt};
  info.lines = std::vector<QelTool::LineMapping>{{3, 100, 109}, {1, 60, 79}, {2, 80, 99}};
  info.columns = std::vector<QelTool::ColumnMapping>{{100, 5}, {60, 1}, {80, 0}};
  info.statements = std::vector<QelTool::StatementMapping>{{2, 5, 1, 5, 8, 80, 89},
                                                           {1, 2, 1, 2, 10, 60, 69},
                                                           {1, 6, 1, 6, 4, 90, 99},
                                                           {1, 3, 1, 3, 20, 70, 79}};
  return info;
}

class ImageInfos : public ::testing::Test {
 protected:
  // Writes the info in the given order and loads it from memory; a failed load gives an empty
  // handle.
  ImageInfoHandle load(const ImageInfo& info, Order order = Order::Big) {
    const std::vector<uint8_t> bytes = QelTool::WriteImageInfo(info, order);
    return machine_.Infos().LoadImageInfo(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Gives the newest error, or an empty string when none was reported.
  std::string last_error() const {
    return machine_.Errors().empty() ? "" : machine_.Errors().back();
  }
  static Qelvm::ImageInfoObject& object(const ImageInfoHandle& info) {
    return *static_cast<Qelvm::ImageInfoObject*>(info.Get());
  }

  Support::VmImageMachine machine_;
};

TEST_F(ImageInfos, LinesAndColumnsByAddress) {
  for (Order order : {Order::Big, Order::Little}) {
    const ImageInfoHandle info = load(sample_info(), order);
    ASSERT_TRUE(info) << last_error();
    // Endian reads 1 for a big-order block and 0 for a little-order one.
    EXPECT_EQ(info->Endian(), order == Order::Big ? 1 : 0);
    int line = 0, column = 0;
    EXPECT_TRUE(info->GetLineFromLAddress(65, line));
    EXPECT_EQ(line, 1);
    EXPECT_TRUE(info->GetLineFromLAddress(109, line));
    EXPECT_EQ(line, 3);
    EXPECT_FALSE(info->GetLineFromLAddress(110, line));
    EXPECT_EQ(line, -1);
    EXPECT_FALSE(info->GetLineFromLAddress(59, line));
    // Columns exist only at the listed addresses, so 61 has none, and an entry of 0 means no
    // column.
    EXPECT_TRUE(info->GetColumnFromLAddress(100, column));
    EXPECT_EQ(column, 5);
    EXPECT_FALSE(info->GetColumnFromLAddress(80, column));  // column 0 is none
    EXPECT_EQ(column, -1);
    EXPECT_FALSE(info->GetColumnFromLAddress(61, column));
    EXPECT_TRUE(info->GetLineColumnFromLAddress(60, line, column));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 1);
    EXPECT_FALSE(info->GetLineColumnFromLAddress(200, line, column));
    uint32_t first = 0, last = 0;
    EXPECT_TRUE(info->GetLAddressFromLine(2, first, last));
    EXPECT_EQ(first, 80u);
    EXPECT_EQ(last, 99u);
    EXPECT_FALSE(info->GetLAddressFromLine(4, first, last));
  }
}

TEST_F(ImageInfos, MapsMarkedSortedAreNotSortedAgain) {
  ImageInfo info = sample_info();
  info.lines = std::vector<QelTool::LineMapping>{{3, 100, 109}, {2, 80, 99}, {1, 60, 79}};
  uint32_t first, last;
  EXPECT_TRUE(load(info)->GetLAddressFromLine(3, first, last));
  info.flags = 2;
  EXPECT_FALSE(load(info)->GetLAddressFromLine(3, first, last));
}

TEST_F(ImageInfos, SourceTextAndHeaderFields) {
  const ImageInfoHandle info = load(sample_info());
  EXPECT_STREQ(info->GetSourceLine(1), "first");
  EXPECT_STREQ(info->GetSourceLine(2), "second");
  EXPECT_EQ(info->GetSourceLine(3), nullptr);
  EXPECT_EQ(info->GetSourceLine(0), nullptr);
  EXPECT_EQ(info->GetSourceLine(4), nullptr);
  EXPECT_STREQ(info->SourceFileName(), "sample.q");
  EXPECT_EQ(info->SourceCRC(), 77u);
  EXPECT_EQ(info->Version(), 0.35f);
  EXPECT_TRUE(info->HasSource() && info->HasLineInfo() && info->HasColumnInfo());

  const ImageInfoHandle bare = load(ImageInfo());
  EXPECT_STREQ(bare->SourceFileName(), "???");
  EXPECT_FALSE(bare->HasSource() || bare->HasLineInfo() || bare->HasColumnInfo());
  EXPECT_EQ(bare->NumStatements(), 0);
  int line;
  EXPECT_FALSE(bare->GetLineFromLAddress(0, line));
  Qel::StatementImage statement;
  EXPECT_FALSE(bare->GetFirstStatementAtPos(1, 1, statement));
}

TEST_F(ImageInfos, StatementsByPositionAndAddress) {
  const ImageInfoHandle info = load(sample_info());
  ASSERT_EQ(info->NumStatements(), 4);
  Qel::StatementImage s;
  ASSERT_TRUE(info->GetStatement(0, s));
  EXPECT_EQ(s.StartLine(), 2);  // sorted by start
  ASSERT_TRUE(info->GetStatement(3, s));
  EXPECT_EQ(s.StartLine(), 6);
  EXPECT_FALSE(info->GetStatement(4, s));

  // 3:20 is the last column of the statement over 70..79, and 3:21 falls just past it.
  EXPECT_TRUE(info->GetStatementAtPos(3, 20, s));
  EXPECT_EQ(s.FirstLAddress(), 70u);
  EXPECT_FALSE(info->GetStatementAtPos(3, 21, s));
  EXPECT_FALSE(info->GetStatementAtPos(1, 1, s));
  // Before every statement the first one is next; after every one there is none.
  ASSERT_TRUE(info->GetFirstStatementAtPos(1, 1, s));
  EXPECT_EQ(s.StartLine(), 2);
  ASSERT_TRUE(info->GetFirstStatementAtPos(4, 1, s));
  EXPECT_EQ(s.StartLine(), 5);
  EXPECT_FALSE(info->GetFirstStatementAtPos(7, 1, s));

  // Address 85 lies in function 2's statement over 80..89; address 100 is in no statement.
  ASSERT_TRUE(info->GetStatementAtLAddress(85, s));
  EXPECT_EQ(s.FunctionIndex(), 2);
  EXPECT_EQ(s.LastLAddress(), 89u);
  EXPECT_FALSE(info->GetStatementAtLAddress(100, s));
  // The function-specific lookup matches only statements of that function, and 3:5 belongs to
  // function 1.
  EXPECT_TRUE(info->GetFunctionStatementAtPos(1, 3, 5, s));
  EXPECT_FALSE(info->GetFunctionStatementAtPos(2, 3, 5, s));
}

TEST(StatementMapImage, FindGivesZeroBeforeTheFirstAndMinusOneAfterTheLast) {
  const std::vector<uint8_t> container = QelTool::WriteImageInfo(sample_info(), Order::Little);
  std::vector<uint8_t> block(container.begin() + 8, container.end());
  const Qelvm::BlockView view(block.data(), static_cast<uint32_t>(block.size()));
  Qelvm::ImageInfoHeader::SortMaps(block.data(), static_cast<uint32_t>(block.size()));
  // The statement map has a 4-byte header and 28-byte records, the seven 32-bit fields of each
  // statement.
  const Qelvm::BlockView::Table map =
      view.FollowTable(Qelvm::ImageInfoHeader::kStatementMap, 4, 28);
  ASSERT_EQ(map.count, 4u);
  // Find gives the index of the first statement that contains the position or starts after it. 1:1
  // precedes all, giving 0; 6:4 is the last statement's end, giving 3. 6:5 follows everything and
  // gives -1, as does an empty table.
  EXPECT_EQ(Qelvm::StatementMapImage::Find(view, map, 1, 1), 0);
  EXPECT_EQ(Qelvm::StatementMapImage::Find(view, map, 2, 5), 0);
  EXPECT_EQ(Qelvm::StatementMapImage::Find(view, map, 6, 4), 3);
  EXPECT_EQ(Qelvm::StatementMapImage::Find(view, map, 6, 5), -1);
  EXPECT_EQ(Qelvm::StatementMapImage::Find(view, Qelvm::BlockView::Table{}, 1, 1), -1);
}

// Functions 1 (a) and 2 (b, nested in a), and 3 (c, not nested).
constexpr const char* kFunctions = R"(
.function a
  .function b
    push_nil
    return
  .end
  push_nil
  return
.end
.function c
  push_nil
  return
.end
)";

// With no image attached, the search for function 1 from 4:1 passes function 2's statement at 5:1
// and finds function 1's at 6:1.
TEST_F(ImageInfos, FirstFunctionStatementSkipsOnlyNestedFunctions) {
  const std::vector<uint8_t> bytes = Support::AssembleScript(kFunctions);
  const Qel::ImageHandle image =
      machine_.Images().LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_TRUE(image);
  const ImageInfoHandle info = load(sample_info());
  Qel::StatementImage s;
  // Unattached, statements of other functions are simply skipped.
  ASSERT_TRUE(info->GetFirstFunctionStatementAtPos(1, 4, 1, s));
  EXPECT_EQ(s.StartLine(), 6);

  // Attaching the image gives the info the function tree, in which b (2) is a child of a (1) and
  // neither is related to c (3).
  image->SetInfo(info);
  EXPECT_TRUE(object(info).IsChildFunction(1, 2));
  EXPECT_FALSE(object(info).IsChildFunction(2, 1));
  EXPECT_FALSE(object(info).IsChildFunction(3, 2));
  // Function 1 still passes the statement at 5:1, now because function 2 is its child.
  ASSERT_TRUE(info->GetFirstFunctionStatementAtPos(1, 4, 1, s));
  EXPECT_EQ(s.StartLine(), 6);
  // For function 3, the statement of function 2 (not its child) ends the search.
  EXPECT_FALSE(info->GetFirstFunctionStatementAtPos(3, 4, 1, s));
  // Function 2's own statement at 5:1 is the first one it meets.
  ASSERT_TRUE(info->GetFirstFunctionStatementAtPos(2, 4, 1, s));
  EXPECT_EQ(s.StartLine(), 5);
}

// With a and b each other's parent, asking whether 2 descends from 3 walks a loop and must still
// end false; 1 now descends from 2.
TEST_F(ImageInfos, AParentChainThatLoopsEndsTheWalk) {
  QelTool::Image model = Support::AssembleScriptModel(kFunctions);
  (*model.functions)[1]->parent = 2;  // a and b each other's parent
  const std::vector<uint8_t> bytes = QelTool::WriteImage(model, Order::Big);
  const Qel::ImageHandle image =
      machine_.Images().LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_TRUE(image);
  const ImageInfoHandle info = load(sample_info());
  image->SetInfo(info);
  EXPECT_FALSE(object(info).IsChildFunction(3, 2));
  EXPECT_TRUE(object(info).IsChildFunction(2, 1));
}

// A 4000-byte block taken before the load is freed and the heap compacted, so the info's bytes
// move. The name pointer changes while its text stays, and lookups keep working, so pointers
// returned earlier must not be kept across a compaction.
TEST_F(ImageInfos, TheBytesMayMoveWithTheHandleHeap) {
  VUR::HBMemManager& heap = machine_.HandleHeap();
  void* before = heap.Allocate(4000, 0);
  const ImageInfoHandle info = load(sample_info());
  ASSERT_TRUE(info);
  const std::string name = info->SourceFileName();
  const char* old_name = info->SourceFileName();
  heap.Free(before);
  heap.Compact();
  EXPECT_NE(info->SourceFileName(), old_name);
  EXPECT_EQ(info->SourceFileName(), name);
  int line;
  EXPECT_TRUE(info->GetLineFromLAddress(105, line));
  EXPECT_EQ(line, 3);
  Qel::StatementImage s;
  ASSERT_TRUE(info->GetStatementAtLAddress(95, s));
  EXPECT_EQ(s.StartLine(), 6);
}

// One corrupted word and the message expected for each byte order.
struct InfoRefusal {
  const char* what;
  uint32_t at;  // offset in the info container, in its order
  uint32_t value;
  const char* big;
  const char* little;
};

class ImageInfoRefusals : public ImageInfos, public ::testing::WithParamInterface<InfoRefusal> {};

// Each bad word is written in the container's own order. The load must fail with the expected
// message, and a flush afterwards must leave no info and no fixed blocks.
TEST_P(ImageInfoRefusals, NameTheFaultAndKeepNothing) {
  const InfoRefusal& r = GetParam();
  for (Order order : {Order::Big, Order::Little}) {
    std::vector<uint8_t> bytes = QelTool::WriteImageInfo(sample_info(), order);
    Bytes::Store32(bytes.data() + r.at, r.value, order);
    EXPECT_FALSE(machine_.Infos().LoadImageInfo(bytes.data(), static_cast<uint32_t>(bytes.size())))
        << r.what;
    EXPECT_EQ(last_error(), order == Order::Big ? r.big : r.little) << r.what;
  }
  machine_.FlushAll();
  EXPECT_EQ(machine_.Infos().Count(), 0);
  EXPECT_EQ(machine_.Fixed().BlocksInUse(), 0u);
}

// The info header starts at offset 8: magic at 8, size at 12, version at 16 and the line map's
// offset at 36. An oversized offset is caught while converting a big-order block but by the layout
// check on a little-order one.
INSTANTIATE_TEST_SUITE_P(
    Headers, ImageInfoRefusals,
    ::testing::Values(InfoRefusal{"magic", 8, 0x11223344, "not a valid image info file format",
                                  "not a valid image info file format"},
                      InfoRefusal{"version", 16, 0x3EB33334,
                                  "Qel image info is an incompatible version.",
                                  "Qel image info is an incompatible version."},
                      InfoRefusal{"size", 12, 39, "Bad image info header. Size is too small.",
                                  "Bad image info header. Size is too small."},
                      InfoRefusal{"line map past the end", 8 + 28, 0x10000,
                                  "Unable to correct endianness of image info file.",
                                  "Bad image info layout."}));

TEST_F(ImageInfos, LoadingFromFilesAndNames) {
  std::vector<uint8_t> bytes = QelTool::WriteImageInfo(sample_info(), Order::Big);
  machine_.Files().AddFile("scripts/sample.dbg", bytes);
  EXPECT_TRUE(machine_.Infos().LoadImageInfo("scripts/sample.dbg"));
  EXPECT_EQ(machine_.OpenModes().back(), 645u);
  // A missing file, a null name and a null file handle each fail with their own message.
  EXPECT_FALSE(machine_.Infos().LoadImageInfo("nothing"));
  EXPECT_EQ(last_error(), "Unable to open image info 'nothing' for loading.");
  EXPECT_FALSE(machine_.Infos().LoadImageInfo(static_cast<const char*>(nullptr)));
  EXPECT_EQ(last_error(), "No filename passed to Qel::Machine::LoadImageInfo");
  EXPECT_FALSE(machine_.Infos().LoadImageInfo(VUR::Handle<VUR::FileInterface>()));
  EXPECT_EQ(last_error(), "NULL VUR::File pointer passed to Qel::Machine::LoadImageInfo");
  // A file cut to 20 bytes fails to read and leaves its position at 0.
  bytes.resize(20);
  machine_.Files().AddFile("short.dbg", bytes);
  VUR::Handle<VUR::FileInterface> file = machine_.Files().Open("short.dbg", 0);
  EXPECT_FALSE(machine_.Infos().LoadImageInfo(file));
  EXPECT_EQ(last_error(), "Error trying to read image info.");
  EXPECT_EQ(file->Position(), 0);
}

}  // namespace
