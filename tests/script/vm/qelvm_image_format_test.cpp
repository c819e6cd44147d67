/*
 * Checks the image headers and the byte-order conversion of image blocks, using blocks the image
 * writer produces in both orders. The Info readers must recognise the container, report its order
 * and length, identify the image type and version, and leave the bytes untouched. SwapByteOrder
 * must turn one order's block into the other's exactly and give back all scratch memory. It must
 * also leave code bytes and texts alone and refuse blocks whose tables or texts run past the end.
 * A final case checks statement-record comparison.
 */
#include "script/vm/qelvm_image_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/bytes.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_memory.h"
#include "tools/lib/qel_image_writer.h"

namespace {

using Bytes::Order;

// Assembler source with a variable, a const parameter, an integer too large for 32 bits, a wide
// number and a string, so the written block has several tables to convert.
constexpr const char* kModule = R"(
.module "m.q"
.var v 1 2
.function f
.param p const
  push_int_i 9000000000
  push_num_i wide 0.5
  push_str "s"
  drop
  drop
  return
.end
)";

// Writes only the image block, without the 8-byte container that WriteImage puts in front of it.
std::vector<uint8_t> block(const QelTool::Image& image, Order order) {
  return QelTool::WriteImageBlock(image, order);
}

TEST(ImageHeaders, InfoReadsEitherOrderAndLeavesTheBytes) {
  const QelTool::Image image = Support::AssembleScriptModel(kModule);
  // The container header takes the first 8 bytes and the image header starts right after, so the
  // image size is the total length less 8.
  for (Order order : {Order::Big, Order::Little}) {
    const std::vector<uint8_t> bytes = QelTool::WriteImage(image, order);
    const std::vector<uint8_t> kept = bytes;
    int32_t length = 0, size = 0;
    float version = 0;
    Qel::ImageType type = Qel::ExpressionImage;
    Order found;
    ASSERT_TRUE(Qelvm::SuperHeader::Info(bytes.data(), length, &found));
    EXPECT_EQ(found, order);
    EXPECT_EQ(length, static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(Qelvm::ImageHeader::Info(bytes.data() + 8, size, version, type));
    EXPECT_EQ(size, static_cast<int32_t>(bytes.size() - 8));
    EXPECT_EQ(version, 0.35f);
    EXPECT_EQ(type, Qel::ModuleImage);
    EXPECT_TRUE(Qelvm::IsImage(bytes.data()));
    // A module image is not accepted as an image info block.
    EXPECT_FALSE(Qelvm::ImageInfoHeader::Info(bytes.data() + 8, size, version));
    EXPECT_EQ(bytes, kept);
  }
  // The length word matches, but the magic differs, so neither reader accepts it.
  const uint8_t other[8] = {'V', 'Y', 'X', 'G', 0, 0, 0, 8};
  int32_t length;
  EXPECT_FALSE(Qelvm::SuperHeader::Info(other, length));
  EXPECT_FALSE(Qelvm::IsImage(other));
}

// With true, the block is taken as foreign-order and converted, here big to little; with false, a
// host-order block is converted out, little to big.
TEST(ImageConversion, GoesBothWaysBetweenTheOrdersTheWriterWrites) {
  const QelTool::Image image = Support::AssembleScriptModel(kModule);
  const std::vector<uint8_t> big = block(image, Order::Big);
  const std::vector<uint8_t> little = block(image, Order::Little);
  Support::VmMallocMemory scratch;
  std::vector<uint8_t> from_foreign = big;
  ASSERT_TRUE(Qelvm::ImageHeader::SwapByteOrder(
      from_foreign.data(), static_cast<uint32_t>(from_foreign.size()), true, scratch));
  EXPECT_EQ(from_foreign, little);
  std::vector<uint8_t> to_foreign = little;
  ASSERT_TRUE(Qelvm::ImageHeader::SwapByteOrder(
      to_foreign.data(), static_cast<uint32_t>(to_foreign.size()), false, scratch));
  EXPECT_EQ(to_foreign, big);
  // The trailing true makes the call only check the block: it succeeds, and the bytes stay in big
  // order.
  std::vector<uint8_t> checked = big;
  EXPECT_TRUE(Qelvm::ImageHeader::SwapByteOrder(
      checked.data(), static_cast<uint32_t>(checked.size()), true, scratch, true));
  EXPECT_EQ(checked, big);
  // Every scratch block the conversions took has been given back.
  EXPECT_EQ(scratch.BlocksInUse(), 0u);
}

// The 64-bit table is a count word and a pad word followed by 8 bytes per entry, so two entries
// end it 8 + 16 = 24 bytes after its offset.
TEST(ImageConversion, TheSixtyFourBitTableNeedsAllOfItsEightPlusEightNBytes) {
  QelTool::Image image;
  image.type = 1;
  image.code = std::vector<uint8_t>{10};
  image.data64 = std::vector<uint64_t>{0x0102030405060708ull, 0x1112131415161718ull};
  QelTool::ImageLayout layout;
  std::vector<uint8_t> big = QelTool::WriteImageBlock(image, Order::Big, &layout);
  // The table is the last thing written: its end is the image's end.
  ASSERT_EQ(layout.data64 + 8 + 16, big.size());
  Support::VmMallocMemory scratch;
  std::vector<uint8_t> whole = big;
  ASSERT_TRUE(Qelvm::ImageHeader::SwapByteOrder(whole.data(), static_cast<uint32_t>(whole.size()),
                                                true, scratch));
  const Qelvm::BlockView view(whole.data(), static_cast<uint32_t>(whole.size()));
  EXPECT_EQ(view.Word64(layout.data64 + 8), 0x0102030405060708ull);
  EXPECT_EQ(view.Word64(layout.data64 + 16), 0x1112131415161718ull);
  EXPECT_EQ(view.Word(layout.data64 + 4), 0u);  // the pad word is not read or converted
  EXPECT_EQ(whole, QelTool::WriteImageBlock(image, Order::Little));
  // One byte short, the second entry no longer fits and the conversion is refused.
  std::vector<uint8_t> short_one = big;
  short_one.pop_back();
  EXPECT_FALSE(Qelvm::ImageHeader::SwapByteOrder(
      short_one.data(), static_cast<uint32_t>(short_one.size()), true, scratch));
}

// The six code bytes and the text "abcd" must come out of a conversion unchanged.
TEST(ImageConversion, CodeBytesAndTextsStayAsTheyAre) {
  QelTool::Image image;
  image.type = 1;
  image.code = std::vector<uint8_t>{0xE4, 0x11, 0x22, 0x33, 0x44, 10};
  image.strings = std::vector<std::optional<std::string>>{"abcd"};
  QelTool::ImageLayout layout;
  std::vector<uint8_t> bytes = QelTool::WriteImageBlock(image, Order::Big, &layout);
  Support::VmMallocMemory scratch;
  ASSERT_TRUE(Qelvm::ImageHeader::SwapByteOrder(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                true, scratch));
  // The code bytes start 4 bytes past the expression code offset.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + layout.expression_code + 4,
                                 bytes.begin() + layout.expression_code + 10),
            *image.code);
  const Qelvm::BlockView view(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_STREQ(Qelvm::TableText(view, Qelvm::ImageHeader::kStrings, 0), "abcd");
}

// Both refusals are checked in check-only mode on a little-order block.
TEST(ImageConversion, AnUnterminatedTextOrATableBeyondTheBlockIsRefused) {
  QelTool::Image image;
  image.type = 1;
  image.strings = std::vector<std::optional<std::string>>{"abcd"};
  Support::VmMallocMemory scratch;
  std::vector<uint8_t> bytes = QelTool::WriteImageBlock(image, Order::Little);
  // The text is last: without its terminator it runs off the block.
  const size_t end = bytes.size();
  // Cutting the last 4 bytes and every trailing zero strips the text's terminator. The length word
  // at offset 4 is then set to the shorter size, so only the text runs past the end.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(end - 4));
  while (cut.back() == 0) cut.pop_back();
  Bytes::StoreLE32(cut.data() + 4, static_cast<uint32_t>(cut.size()));
  EXPECT_FALSE(Qelvm::ImageHeader::SwapByteOrder(cut.data(), static_cast<uint32_t>(cut.size()),
                                                 false, scratch, true));
  std::vector<uint8_t> counted = bytes;
  // The word at offset 32 holds a table's offset relative to 32; writing 0x40000000 into that
  // table's first word makes it reach far beyond the block.
  const uint32_t table = 32 + Bytes::LoadLE32(counted.data() + 32);
  Bytes::StoreLE32(counted.data() + table, 0x40000000);
  EXPECT_FALSE(Qelvm::ImageHeader::SwapByteOrder(
      counted.data(), static_cast<uint32_t>(counted.size()), false, scratch, true));
}

// The seven fields are stored in host order, and the second to fifth give the span 3:5 to 4:2.
// Compare returns 1 before the start, 0 inside with both ends included, and -1 after the end: 3:4
// gives 1, 4:2 gives 0 and 4:3 gives -1.
TEST(StatementMapping, CompareTellsBeforeInsideAndAfter) {
  std::vector<uint8_t> record(28);
  const int32_t fields[] = {1, 3, 5, 4, 2, 0, 0};  // 3:5 to 4:2
  for (int i = 0; i < 7; ++i)
    Bytes::Store32(&record[4 * i], static_cast<uint32_t>(fields[i]), Qelvm::kHostOrder);
  EXPECT_EQ(Qelvm::StatementMapping::Compare(record.data(), 2, 9), 1);
  EXPECT_EQ(Qelvm::StatementMapping::Compare(record.data(), 3, 4), 1);
  EXPECT_EQ(Qelvm::StatementMapping::Compare(record.data(), 3, 5), 0);
  EXPECT_EQ(Qelvm::StatementMapping::Compare(record.data(), 4, 2), 0);
  EXPECT_EQ(Qelvm::StatementMapping::Compare(record.data(), 4, 3), -1);
  EXPECT_EQ(Qelvm::StatementMapping::Compare(record.data(), 5, 1), -1);
}

}  // namespace
