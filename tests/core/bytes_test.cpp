/*
 * Tests the byte-order helpers, the bounds-checked Bytes::Reader and the saturating conversions.
 * Values are stored and loaded at odd addresses in both orders, and read back field by field from
 * a builder's output. Reads are then pushed past the reader's end to pin how failure sticks once
 * it happens.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/byte_reader.h"
#include "core/bytes.h"
#include "core/convert.h"
#include "tests/support/byte_builder.h"

namespace {

using Bytes::Order;

TEST(Bytes, EveryWidthRoundTripsInBothOrdersAtOddAddresses) {
  for (Order order : {Order::Big, Order::Little}) {
    uint8_t buffer[32] = {};
    // buffer + 1 plus each even offset puts every value at an odd address. The fields of 2, 4, 8,
    // 4 and 8 bytes follow each other with no gaps.
    uint8_t* odd = buffer + 1;
    Bytes::Store16(odd, 0xA1B2, order);
    EXPECT_EQ(Bytes::Load16(odd, order), 0xA1B2);
    Bytes::Store32(odd + 2, 0xA1B2C3D4u, order);
    EXPECT_EQ(Bytes::Load32(odd + 2, order), 0xA1B2C3D4u);
    Bytes::Store64(odd + 6, 0x0102030405060708ull, order);
    EXPECT_EQ(Bytes::Load64(odd + 6, order), 0x0102030405060708ull);
    Bytes::StoreF32(odd + 14, -1.5f, order);
    EXPECT_EQ(Bytes::LoadF32(odd + 14, order), -1.5f);
    Bytes::StoreF64(odd + 18, 3.25, order);
    EXPECT_EQ(Bytes::LoadF64(odd + 18, order), 3.25);
  }
}

TEST(Bytes, BigEndianPutsTheHighByteFirst) {
  uint8_t b[4];
  Bytes::StoreBE32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[3], 0x44);
  Bytes::StoreLE32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(Bytes::LoadBEF32("\x3F\x80\x00\x00"), 1.0f);
}

TEST(ByteReader, ReadsFieldsInTheChosenOrder) {
  Support::ByteBuilder b(Order::Little);
  // The reader's Align must land on the same offset as the builder's, where the 64-bit value ends
  // the data.
  b.U8(7).U16(0x1234).U32(0xDEADBEEF).F32(2.5f).Text("name").Align(4).U64(42);
  Bytes::Reader r(b.Data(), b.Size(), Order::Little);
  EXPECT_EQ(r.U8(), 7);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.U32(), 0xDEADBEEFu);
  EXPECT_EQ(r.F32(), 2.5f);
  EXPECT_EQ(r.CString(), "name");
  EXPECT_TRUE(r.Align(4));
  EXPECT_EQ(r.U64(), 42u);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteReader, RefusesToReadPastItsEnd) {
  const uint8_t bytes[3] = {1, 2, 3};
  // Without an order the reader is big-endian: bytes 1, 2 read as 0x0102.
  Bytes::Reader r(bytes, sizeof bytes);
  EXPECT_EQ(r.U16(), 0x0102);
  EXPECT_EQ(r.U32(), 0u);  // only one byte left
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.U8(), 0);  // a failed reader stays failed
  EXPECT_FALSE(r.Skip(0));

  Bytes::Reader unterminated("abc", 3);
  EXPECT_TRUE(unterminated.CString().empty());
  EXPECT_FALSE(unterminated.Ok());

  Bytes::Reader whole(bytes, sizeof bytes);
  // Sub takes an offset and a length inside the reader. An offset of SIZE_MAX must fail rather
  // than wrap round into a valid range.
  EXPECT_FALSE(whole.Sub(2, 2).Ok());
  EXPECT_FALSE(whole.Sub(SIZE_MAX, 2).Ok());
  EXPECT_EQ(whole.Sub(1, 2).U16(), 0x0203);
  EXPECT_FALSE(whole.Seek(4));
}

TEST(Convert, FloatToIntegerSaturates) {
  EXPECT_EQ(Convert::ToS32(1e20f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Convert::ToS32(-1e20f), std::numeric_limits<int32_t>::min());
  // NaN converts to 0, and fractions truncate toward zero.
  EXPECT_EQ(Convert::ToS32(std::nanf("")), 0);
  EXPECT_EQ(Convert::ToS32(-2.9f), -2);
  EXPECT_EQ(Convert::ToU8(300.0f), 255);
  EXPECT_EQ(Convert::ToU32(-1.0f), 0u);
  EXPECT_EQ(Convert::WrapAdd(std::numeric_limits<int32_t>::max(), 1), std::numeric_limits<int32_t>::min());
}

}  // namespace
