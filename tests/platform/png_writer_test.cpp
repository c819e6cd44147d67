/*
 * Tests WritePng by writing an RGB picture, reading it back through libpng's simplified API and
 * comparing every byte. It also checks that a buffer of the wrong size and a path that cannot be
 * opened are refused.
 */
#include "platform/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

namespace {

// The XFB picture of the default 50 Hz console: 640 x 542.
TEST(PngWriterTest, WritesAPictureLibpngReadsBack) {
  constexpr uint32_t kWidth = 640;
  constexpr uint32_t kHeight = 542;
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
  // The i / 1920 term shifts the pattern on each 640 × 3 = 1920-byte row, so rows differ and a
  // mistake in row order shows up.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 1920);
  const std::filesystem::path path =
      std::filesystem::path(testing::TempDir()) / "png_writer_test.png";
  ASSERT_TRUE(Plat::Test::WritePng(path.string(), kWidth, kHeight, rgb));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.string().c_str()), 0);
  EXPECT_EQ(image.width, kWidth);
  EXPECT_EQ(image.height, kHeight);
  // Asks libpng for 8-bit RGB, so the buffer lines up byte for byte with rgb.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr), 0);
  EXPECT_EQ(read, rgb);
  std::filesystem::remove(path);
}

TEST(PngWriterTest, FailsOnAPictureOfTheWrongSizeOrAnUnwritablePath) {
  // A 4 × 4 RGB picture needs 48 bytes, so 47 must be refused.
  EXPECT_FALSE(Plat::Test::WritePng(testing::TempDir() + "/short.png", 4, 4, std::vector<uint8_t>(47)));
  EXPECT_FALSE(Plat::Test::WritePng("/nonexistent-folder/x.png", 1, 1, std::vector<uint8_t>(3)));
}

}  // namespace
