/*
 * Tests for MakeImagePath, which writes "scripts/<name>.o" into a kImagePathSize buffer. It folds
 * "." components away and lets ".." remove the component before it. A ".." with nothing before it
 * removes the "scripts" prefix itself, while "..b" is an ordinary name. It returns false and
 * leaves an empty string for a null name, for a result that does not fit the buffer, and for a
 * fold whose moved tail is longer than kImagePathTailLimit.
 */
#include "script/host/script_image_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A module name and the path MakeImagePath must write for it.
struct PathCase {
  const char* name;
  const char* path;
};

class ImagePath : public testing::TestWithParam<PathCase> {};

TEST_P(ImagePath, FoldsRelativeComponents) {
  char path[Script::kImagePathSize];
  ASSERT_TRUE(Script::MakeImagePath(GetParam().name, path));
  EXPECT_STREQ(path, GetParam().path);
}

// Example: "a/b/../c" drops "b" and gives "scripts/a/c.o". "../x" climbs out of scripts/ and gives
// "x.o".
INSTANTIATE_TEST_SUITE_P(Names, ImagePath,
                         testing::Values(PathCase{"thread", "scripts/thread.o"},
                                         PathCase{"a/./b", "scripts/a/b.o"},
                                         PathCase{"a/b/../c", "scripts/a/c.o"},
                                         PathCase{"../x", "x.o"},
                                         PathCase{"ui/./menu", "scripts/ui/menu.o"},
                                         PathCase{"ui/../menu", "scripts/menu.o"},
                                         PathCase{"a/./b/../c", "scripts/a/c.o"},
                                         PathCase{"a/..b", "scripts/a/..b.o"}));

TEST(ImagePathLimits, ANameThatDoesNotFitGivesNoPath) {
  char path[Script::kImagePathSize];
  // "scripts/.o" is 10 characters, so this name fills the buffer up to the terminator. One more
  // character is refused.
  const std::string longest(Script::kImagePathSize - 1 - std::string("scripts/.o").size(), 'n');
  EXPECT_TRUE(Script::MakeImagePath(longest.c_str(), path));
  EXPECT_EQ(std::string(path).size(), Script::kImagePathSize - 1);
  EXPECT_FALSE(Script::MakeImagePath((longest + "n").c_str(), path));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(Script::MakeImagePath(nullptr, path));
}

TEST(ImagePathLimits, AFoldedTailLongerThanAnEditMayMoveGivesNoPath) {
  char path[Script::kImagePathSize];
  // The tail moved is the rest of the name and ".o".
  const std::string fits(Script::kImagePathTailLimit - 2, 't');
  EXPECT_TRUE(Script::MakeImagePath(("a/../" + fits).c_str(), path));
  EXPECT_EQ(std::string(path), "scripts/" + fits + ".o");
  EXPECT_FALSE(Script::MakeImagePath(("a/../" + fits + "t").c_str(), path));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(Script::MakeImagePath(("./" + fits + "t").c_str(), path));
}

}  // namespace
