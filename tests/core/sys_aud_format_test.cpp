/*
 * Tests Format::Set, which derives a frame layout from type, channels and rate, along with
 * FormatName, the 12-byte stored form and Swap. Known types fill in bytes and samples per frame,
 * bits and alignment. Unknown types reset the type to 0 and keep the previous layout.
 */
#include "core/sys_aud_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Sys::Audio::Format;

struct SetCase {
  int type, channels;
  uint32_t rate;
  int want_type, want_channels, bytes, samples, bits, alignment;
};

TEST(AudioFormatTest, SetFillsTheFrameLayoutOfEachType) {
  // Type 1 stereo uses 2 × 2 bytes = 4 per frame. Type 3 uses 17 bytes per channel for 28 four-bit
  // samples, so 34 in stereo. Type 4 forces 1 channel with 16 bytes and alignment 64, and type 5
  // zeroes the layout.
  const SetCase cases[] = {
      {1, 2, 32000, 1, 2, 4, 1, 16, 2},       {1, 1, 22050, 1, 1, 2, 1, 16, 2},
      {2, 2, 22050, 2, 2, 2, 1, 8, 1},        {3, 2, 44100, 3, 2, 34, 28, 4, 1},
      {3, 1, 32000, 3, 1, 17, 28, 4, 1},      {4, 2, 32000, 4, 1, 16, 28, 4, 64},
      {5, 1, 48000, 5, 1, 0, 0, 0, 0},
  };
  for (const SetCase& c : cases) {
    Format f;
    f.Set(c.type, c.channels, c.rate);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(f.type, c.want_type);
    EXPECT_EQ(f.channels, c.want_channels);
    EXPECT_EQ(f.bytes_per_frame, c.bytes);
    EXPECT_EQ(f.samples_per_frame, c.samples);
    EXPECT_EQ(f.bits_per_sample, c.bits);
    EXPECT_EQ(f.alignment, c.alignment);
    EXPECT_EQ(f.rate, c.rate);
  }
}

// Each iteration first sets type 3 stereo. The unknown type then stores channels 1 and rate 8000
// but keeps that layout of 34, 28 and 1.
TEST(AudioFormatTest, UndefinedAndUnknownTypesKeepTheLayoutButStoreChannelsAndRate) {
  for (int type : {0, 6, 7, -1, 255}) {
    Format f;
    f.Set(3, 2, 44100);
    f.Set(type, 1, 8000);
    SCOPED_TRACE(type);
    EXPECT_EQ(f.type, 0);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.rate, 8000u);
    EXPECT_EQ(f.bytes_per_frame, 34);
    EXPECT_EQ(f.samples_per_frame, 28);
    EXPECT_EQ(f.alignment, 1);
  }
}

TEST(AudioFormatTest, NamesOfTheTypes) {
  EXPECT_STREQ(Sys::Audio::FormatName(0), "Undefined");
  EXPECT_STREQ(Sys::Audio::FormatName(1), "16 bit PCM");
  EXPECT_STREQ(Sys::Audio::FormatName(3), "KZA ADPCM");
  EXPECT_STREQ(Sys::Audio::FormatName(4), "KZA ADPCM EC");
  EXPECT_STREQ(Sys::Audio::FormatName(6), "XMA");
  EXPECT_STREQ(Sys::Audio::FormatName(7), "Undefined");
  EXPECT_STREQ(Sys::Audio::FormatName(-1), "Undefined");
}

TEST(AudioFormatTest, StoredFormRoundTripsBigEndianAndSwapReversesIt) {
  Format f;
  f.Set(3, 2, 44100);
  uint8_t bytes[Format::kStoredSize] = {};
  f.Store(bytes);
  // Type, channels, bits and alignment take one byte each, then bytes and samples as big-endian
  // 16-bit, then the rate as 32-bit: 44100 is 0x0000AC44.
  const uint8_t want[] = {3, 2, 4, 1, 0, 34, 0, 28, 0, 0, 0xAC, 0x44};
  for (unsigned i = 0; i < Format::kStoredSize; ++i) EXPECT_EQ(bytes[i], want[i]) << i;

  Format back = Format::Load(bytes);
  EXPECT_EQ(back.bytes_per_frame, 34);
  EXPECT_EQ(back.rate, 44100u);

  // Swap reverses the bytes of the 16- and 32-bit fields, turning 34 into 34 << 8 and 44100 into
  // 0x44AC0000, and leaves one-byte fields alone. A second Swap restores them.
  back.Swap();
  EXPECT_EQ(back.bytes_per_frame, 34 << 8);
  EXPECT_EQ(back.samples_per_frame, 28 << 8);
  EXPECT_EQ(back.rate, 0x44AC0000u);
  EXPECT_EQ(back.type, 3);
  back.Swap();
  EXPECT_EQ(back.rate, 44100u);
}

}  // namespace
