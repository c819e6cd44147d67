/*
 * Checks the binary layout that QelTool::WriteImage and WriteImageBlock produce from a
 * QelTool::Image, in big and little byte order. An expression image is compared byte for byte
 * against a Support::ByteBuilder rebuild. A module image is walked through its self-relative
 * offsets, using the positions WriteImageBlock reports in ImageLayout. The debug info container
 * written after the image is walked the same way.
 */
#include "tools/lib/qel_image_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/bytes.h"
#include "tests/support/byte_builder.h"

namespace {

using Bytes::Order;
using QelTool::Image;

// type 1 selects an expression image, whose fixed header holds the stack depth and the code
// offset.
Image expression(std::vector<uint8_t> code) {
  Image image;
  image.type = 1;
  image.source_crc = 0xC0DE;
  image.max_stack = 1;
  image.code = std::move(code);
  return image;
}

// The bytes of the expression image above, field by field.
std::vector<uint8_t> expected_expression(Order order, const char* super, const char* magic) {
  Support::ByteBuilder b(order);
  // Each size word counts from the start of its own tag: 68 covers the whole output and 60 covers
  // the image block, which starts 8 bytes in.
  b.Text(super, false).U32(68);
  b.Text(magic, false).U32(60).F32(0.35f).U32(1).U32(0).U32(0).U32(0xC0DE);
  b.U32(0).U32(0).U32(0).U32(0);
  b.U32(1).U32(4);                // expression header: stack, offset to the code
  // The code image is a length word and the bytes, padded to a multiple of 4.
  b.U32(2).U8(17).U8(10).Pad(2);  // code image
  return b.Take();
}

TEST(ImageWriter, WritesAnExpressionImageFieldByFieldInEitherOrder) {
  EXPECT_EQ(QelTool::WriteImage(expression({17, 10}), Order::Big),
            expected_expression(Order::Big, "VYXF", "QELM"));
  // In little order the four-letter tags come out reversed, so they are written as 32-bit words in
  // the chosen order.
  EXPECT_EQ(QelTool::WriteImage(expression({17, 10}), Order::Little),
            expected_expression(Order::Little, "FXYV", "MLEQ"));
}

TEST(ImageWriter, OffsetsAreSelfRelativeAndAbsentThingsAreZero) {
  Image image;
  image.idents = std::vector<std::optional<std::string>>{"main", std::nullopt};
  image.data64 = std::vector<uint64_t>{0x1122334455667788ull, 2};
  QelTool::Function body;
  body.name = 0;
  body.code = std::vector<uint8_t>{17, 10};
  QelTool::Function child;
  child.parent = 0;
  child.params = std::vector<QelTool::Param>{{1, 1}};
  image.functions = std::vector<std::optional<QelTool::Function>>{body, std::nullopt, child};
  QelTool::ImageLayout layout;
  const std::vector<uint8_t> block = QelTool::WriteImageBlock(image, Order::Big, &layout);
  const uint8_t* b = block.data();
  auto word = [&](uint32_t at) { return Bytes::LoadBE32(b + at); };
  // An offset field counts from its own position, and a zero field means the thing is absent.
  auto follow = [&](uint32_t at) { return word(at) ? at + word(at) : 0u; };

  EXPECT_EQ(word(4), block.size());
  EXPECT_EQ(follow(28), layout.idents);
  EXPECT_EQ(follow(32), 0u);  // no strings
  EXPECT_EQ(follow(36), 0u);
  EXPECT_EQ(follow(44 + 0), 0u);  // no source path
  EXPECT_EQ(follow(44 + 8), 0u);  // no variables
  const uint32_t table = follow(44 + 4);
  ASSERT_EQ(table, layout.function_table);
  EXPECT_EQ(word(table), 3u);
  EXPECT_EQ(follow(table + 4), layout.functions[0]);
  // A missing function leaves a zero entry in the table rather than being dropped, so the later
  // entries keep their numbers.
  EXPECT_EQ(word(table + 8), 0u);  // the missing entry
  EXPECT_EQ(follow(table + 12), layout.functions[2]);
  // The parent's child count and the child's own index, parent offset and parameters.
  EXPECT_EQ(word(layout.functions[0] + 12), 1u);
  // The child records its own table index 2, and its parent offset points back to function 0's
  // record.
  EXPECT_EQ(word(layout.functions[2] + 4), 2u);
  EXPECT_EQ(follow(layout.functions[2] + 44), layout.functions[0]);
  EXPECT_EQ(follow(layout.functions[0] + 44), 0u);
  const uint32_t params = follow(layout.functions[2] + 40);
  EXPECT_EQ(word(params), 1u);
  EXPECT_EQ(word(params + 4), 1u);
  EXPECT_EQ(word(params + 8), 1u);
  // A function without code has a zero code offset.
  EXPECT_EQ(follow(layout.functions[2] + 48), 0u);  // no code
  EXPECT_EQ(follow(layout.functions[0] + 48), layout.code[0]);
  // Identifier texts, and an empty entry.
  EXPECT_STREQ(reinterpret_cast<const char*>(b + follow(layout.idents + 4)), "main");
  EXPECT_EQ(word(layout.idents + 8), 0u);
  // The 64-bit table: 8 + 8N bytes, its values 8 bytes after the count, high word first.
  const uint32_t data64 = follow(40);
  EXPECT_EQ(data64 % 8, 0u);
  EXPECT_EQ(word(data64), 2u);
  EXPECT_EQ(word(data64 + 4), 0u);
  EXPECT_EQ(Bytes::LoadBE64(b + data64 + 8), 0x1122334455667788ull);
  EXPECT_EQ(word(data64 + 8), 0x11223344u);
  EXPECT_EQ(Bytes::LoadBE64(b + data64 + 16), 2u);
}

TEST(ImageWriter, AppendsTheInfoContainerAfterTheImage) {
  Image image = expression({10});
  QelTool::ImageInfo info;
  info.file_name = "a.q";
  info.source_lines = std::vector<std::optional<std::string>>{"x", "y"};
  info.lines = std::vector<QelTool::LineMapping>{{2, 52, 60}};
  info.statements = std::vector<QelTool::StatementMapping>{{0, 1, 2, 3, 4, 5, 6}};
  image.info = info;
  const std::vector<uint8_t> bytes = QelTool::WriteImage(image, Order::Big);
  const uint32_t image_size = Bytes::LoadBE32(bytes.data() + 12);
  EXPECT_EQ(Bytes::LoadBE32(bytes.data() + 4), bytes.size());
  // The info container begins right after the image block: the 8-byte outer header plus
  // image_size.
  const uint8_t* super = bytes.data() + 8 + image_size;
  EXPECT_EQ(Bytes::LoadBE32(super), 0x56595846u);
  EXPECT_EQ(Bytes::LoadBE32(super + 4), bytes.size() - 8 - image_size);
  const uint8_t* b = super + 8;
  EXPECT_EQ(Bytes::LoadBE32(b), 0x44424720u);
  // The info block's own size is 8 less than its container's, since the container's size includes
  // its 8-byte header.
  EXPECT_EQ(Bytes::LoadBE32(b + 4) + 8, Bytes::LoadBE32(super + 4));
  EXPECT_EQ(Bytes::LoadBEF32(b + 8), 0.35f);
  // This version doesn't special-case zero, so the column-map field at 32 is read raw.
  auto follow = [&](uint32_t at) { return at + Bytes::LoadBE32(b + at); };
  EXPECT_STREQ(reinterpret_cast<const char*>(b + follow(20)), "a.q");
  const uint32_t lines = follow(28);
  EXPECT_EQ(Bytes::LoadBE32(b + lines), 1u);
  EXPECT_EQ(Bytes::LoadBE32(b + lines + 4), 2u);
  // The line map is a count followed by three-word entries, so the first entry's fields are at +4,
  // +8 and +12.
  EXPECT_EQ(Bytes::LoadBE32(b + lines + 12), 60u);
  EXPECT_EQ(Bytes::LoadBE32(b + 32), 0u);  // no column map
  const uint32_t statements = follow(36);
  // Statement entries follow the count and have seven words each; +24 is the seventh word, 6.
  EXPECT_EQ(Bytes::LoadBE32(b + statements + 4 + 24), 6u);
  const uint32_t source = follow(24);
  // The source table is a count followed by one offset per line, so +8 is the second line.
  EXPECT_STREQ(reinterpret_cast<const char*>(b + follow(source + 8)), "y");
}

}  // namespace
