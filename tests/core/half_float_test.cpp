#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/convert.h"

namespace {

TEST(HalfFloat, PacksByTruncatingAndRebasingTheExponent) {
  const struct {
    float value;
    uint16_t half;
    float unpacked;
  } cases[] = {
      {1.0f, 0x3C00, 1.0f},
      {-1.0f, 0xBC00, -1.0f},
      {0.1f, 0x2E66, 0.0999755859375f},  // mantissa truncated, not rounded
      {0.0f, 0x0000, 0.0f},
      {-0.0f, 0x0000, 0.0f},
      {65536.0f, 0x7C00, 65536.0f},  // exponent field 31 still fits
      {131008.0f, 0x7FFF, 131008.0f},
      // Below the smallest exponent the field is 0 but the mantissa stays.
      {0x1.8p-20f, 0x0200, 0x1.8p-15f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert::FloatToHalf(c.value), c.half) << c.value;
    EXPECT_EQ(Convert::HalfToFloat(c.half), c.unpacked) << c.value;
  }
}

// An exponent field of 0 is a normal number, not a denormal.
TEST(HalfFloat, ZeroExponentFieldUnpacksAsNormal) {
  EXPECT_EQ(Convert::HalfToFloat(0x0001), std::ldexp(1.0f + 1.0f / 1024.0f, -15));
  EXPECT_EQ(Convert::HalfToFloat(0x8000), -std::ldexp(1.0f, -15));
}

// Magnitudes the exponent field cannot hold saturate instead of running into the sign.
TEST(HalfFloat, OutOfRangeMagnitudesSaturate) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    uint16_t half;
  } cases[] = {{131072.0f, 0x7FFF},    {-131072.0f, 0xFFFF}, {1.0e9f, 0x7FFF},
               {-3.0e38f, 0xFFFF},     {inf, 0x7FFF},        {-inf, 0xFFFF},
               {std::nanf(""), 0x0000}};
  for (const auto& c : cases) EXPECT_EQ(Convert::FloatToHalf(c.value), c.half) << c.value;
}

}  // namespace
