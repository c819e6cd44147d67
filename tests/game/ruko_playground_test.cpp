// The sample disc's playground: ruko builds it at start-up and prints its report at the end.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// The game's output over a short run on the sample disc.
std::string RunOnTheSampleDisc() {
  Support::DiscFolder nand;
  const fs::path output = fs::path(nand.Path()) / "output.txt";
  const std::string arguments = "--frames 2 --disc " + Support::ShellWord(RUKO_SAMPLE_DISC) + " --nand " +
                                Support::ShellWord(nand.Path());
  EXPECT_EQ(Support::RunTool(RUKO_GAME, arguments, output), 0);
  std::ifstream file(output);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(RukoPlayground, RegionQueriesFindTheBumperFiledThroughThePartitionModule) {
  const std::string text = RunOnTheSampleDisc();
  for (const char* line : {
           "playground: \"bounds_collision\" elements within 2 of \"playground_bumper\": 1\n",
           "playground: \"bounds_collision\" elements within 2 of (50, 0, 50): 0\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  // The report comes at the end, before the main loop's own summary.
  EXPECT_LT(text.find("playground: "), text.find("ruko: ran 2 frames"));
}

}  // namespace
