// The movie decoder stand-in: motion-JPEG pictures into three intensity planes, and the
// audio blocks into stereo, each refusing what does not fit.

#include "platform/thp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gx_texel_layout.h"
#include "tests/support/byte_builder.h"
#include "tests/support/movie_writer.h"

namespace {

namespace Thp = Plat::Thp;

// Decode targets for a width × height picture: a full-size intensity plane and two chroma planes
// at half width and half height, the second sized from the first.
struct PlaneSet {
  PlaneSet(uint32_t width, uint32_t height)
      : y(Thp::PlaneBytes(width, height)), u(Thp::PlaneBytes(width / 2, height / 2)), v(u.size()) {}
  // The decoder gets raw pointers into the vectors, with one capacity for the intensity plane and
  // one shared by both chroma planes, so the vectors must outlive the call.
  Thp::Planes Planes() {
    return {y.data(), u.data(), v.data(), static_cast<uint32_t>(y.size()), static_cast<uint32_t>(u.size())};
  }
  std::vector<uint8_t> y, u, v;
};

// The decoder writes each plane in the GX I8 tiled layout, so a pixel lies at its tile's offset
// plus its index in the tile, not at y * width + x.
uint8_t texel(const std::vector<uint8_t>& plane, uint32_t width, uint32_t x, uint32_t y) {
  const auto at = Plat::Gx::Texel::Locate(Plat::Gx::TexFormat::I8, width, x, y);
  return plane[at.tile_offset + at.index];
}

// Expected values follow the full-range BT.601 equations: red (255, 0, 0) gives Y = 0.299 × 255 ≈
// 76, U = 128 − 0.1687 × 255 ≈ 85 and V = 128 + 0.5 × 255 = 255.5, held at 255.
struct ColourCase {
  Plat::Gx::Color rgb;
  int y, u, v;  // full-range BT.601
};

class ThpVideo : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ThpVideo, ASolidPictureDecodesToItsLumaAndChromaEverywhere) {
  const ColourCase c = GetParam();
  const std::vector<uint8_t> jpeg = Support::EncodeJpeg(32, 16, c.rgb);
  PlaneSet planes(32, 16);
  ASSERT_EQ(Thp::VideoDecode(jpeg.data(), static_cast<uint32_t>(jpeg.size()), 32, 16, planes.Planes(), nullptr),
            Thp::kDecodeOk);
  for (uint32_t y : {0u, 7u, 15u}) {
    for (uint32_t x : {0u, 13u, 31u}) EXPECT_NEAR(texel(planes.y, 32, x, y), c.y, 1) << x << "," << y;
  }
  // The chroma planes are 16 × 8, so (15, 7) is their last texel and (0, 0) their first.
  EXPECT_NEAR(texel(planes.u, 16, 15, 7), c.u, 1);
  EXPECT_NEAR(texel(planes.v, 16, 0, 0), c.v, 1);
}

// Blue gives Y ≈ 0.114 × 255 = 29 and V ≈ 128 − 0.0813 × 255 = 107; mid grey has no chroma, so all
// three are 128.
INSTANTIATE_TEST_SUITE_P(Colours, ThpVideo,
                         ::testing::Values(ColourCase{{255, 0, 0, 255}, 76, 85, 255},
                                           ColourCase{{0, 0, 255, 255}, 29, 255, 107},
                                           ColourCase{{128, 128, 128, 255}, 128, 128, 128}));

TEST(ThpVideoErrors, WrongSizesForeignDataAndSmallPlanesAreRefused) {
  const std::vector<uint8_t> jpeg = Support::EncodeJpeg(32, 16, {10, 20, 30, 255});
  const auto size = static_cast<uint32_t>(jpeg.size());
  PlaneSet wide(64, 16);
  EXPECT_EQ(Thp::VideoDecode(jpeg.data(), size, 64, 16, wide.Planes(), nullptr), Thp::kDecodeWrongSize);
  PlaneSet planes(32, 16);
  // Half the bytes cuts the stream short, and 200 bytes of one repeated value are no JPEG stream;
  // both count as bad data, not as a size mismatch.
  EXPECT_EQ(Thp::VideoDecode(jpeg.data(), size / 2, 32, 16, planes.Planes(), nullptr), Thp::kDecodeBadData);
  const std::vector<uint8_t> junk(200, 0x5A);
  EXPECT_EQ(Thp::VideoDecode(junk.data(), 200, 32, 16, planes.Planes(), nullptr), Thp::kDecodeBadData);
  Thp::Planes small = planes.Planes();
  small.uv_capacity -= 1;
  EXPECT_EQ(Thp::VideoDecode(jpeg.data(), size, 32, 16, small, nullptr), Thp::kDecodeNoRoom);
}

// A 32-bit count of sample frames comes first, then the 16-bit samples, interleaved for two
// channels; the count is not checked against the samples here, so tests can make it claim more
// than follows.
std::vector<uint8_t> AudioBlock(uint32_t count, const std::vector<int16_t>& samples) {
  Support::ByteBuilder b;
  b.U32(count);
  for (int16_t s : samples) b.S16(s);
  return b.Take();
}

TEST(ThpAudio, MonoIsDoubledAndStereoKeptInOrder) {
  int16_t out[8] = {};
  const std::vector<uint8_t> mono = AudioBlock(3, {100, -200, 300});
  EXPECT_EQ(Thp::AudioDecode(out, 4, mono.data(), static_cast<uint32_t>(mono.size()), 1), 3u);
  EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{100, 100, -200, -200, 300, 300}));
  const std::vector<uint8_t> stereo = AudioBlock(2, {1, 2, -3, -4});
  EXPECT_EQ(Thp::AudioDecode(out, 4, stereo.data(), static_cast<uint32_t>(stereo.size()), 2), 2u);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1, 2, -3, -4}));
}

TEST(ThpAudio, ABlockPastItsSizeOrPastTheOutputIsRefused) {
  int16_t out[8] = {};
  const std::vector<uint8_t> claims_more = AudioBlock(5, {1, 2, 3, 4});
  // Five stereo frames need ten samples but only four follow, so the block is refused and 0 is
  // returned.
  EXPECT_EQ(Thp::AudioDecode(out, 8, claims_more.data(), static_cast<uint32_t>(claims_more.size()), 2), 0u);
  const std::vector<uint8_t> block = AudioBlock(4, {1, 2, 3, 4});
  // Four mono frames are too many for an output bound of 3, and a 3-byte block cannot even hold
  // the 4-byte count.
  EXPECT_EQ(Thp::AudioDecode(out, 3, block.data(), static_cast<uint32_t>(block.size()), 1), 0u);
  EXPECT_EQ(Thp::AudioDecode(out, 8, block.data(), 3, 1), 0u);
}

}  // namespace
