// The game itself, run on the sample disc with its frames written as PNG files.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;
};

// The PNG file read back through the library, as 8-bit RGB; an empty picture when the
// library refuses the file.
Picture read_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    return picture;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    return picture;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.rgb = std::move(rgb);
  return picture;
}

class RukoPng : public ::testing::Test {
 protected:
  // Runs the game for `frames` frames on the sample disc; its exit status.
  int run_game(int frames, const std::string& extra) {
    std::string arguments = "--frames " + std::to_string(frames);
    arguments += " --disc " + Support::ShellWord(RUKO_SAMPLE_DISC);
    arguments += " --nand " + Support::ShellWord(nand_.Path());
    arguments += " --png " + Support::ShellWord(frames_.Path());
    arguments += extra;
    return Support::RunTool(RUKO_GAME, arguments, fs::path(nand_.Path()) / "output.txt");
  }

  fs::path frame(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", number);
    return fs::path(frames_.Path()) / name;
  }

  size_t frames_written() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(frames_.Path()),
                                             fs::directory_iterator()));
  }

  Support::DiscFolder nand_;
  Support::DiscFolder frames_;
};

TEST_F(RukoPng, TheLastFrameIsAValidPictureOfTheDefaultConsolesWholeExternalFrameBuffer) {
  ASSERT_EQ(run_game(3, ""), 0);

  ASSERT_EQ(frames_written(), 1u);
  const Picture picture = read_png(frame(3));
  EXPECT_EQ(picture.width, 640u);
  EXPECT_EQ(picture.height, 542u);  // the 50 Hz console's external frame buffer
  ASSERT_EQ(picture.rgb.size(), 640u * 542u * 3u);
}

TEST_F(RukoPng, AFrameListWritesEachChosenFrameAndNoOther) {
  ASSERT_EQ(run_game(6, " --png-frames 1,4-5"), 0);

  EXPECT_EQ(frames_written(), 3u);
  for (const int number : {1, 4, 5}) {
    const Picture picture = read_png(frame(number));
    EXPECT_EQ(picture.width, 640u) << number;
    EXPECT_EQ(picture.height, 542u) << number;
  }
}

}  // namespace
