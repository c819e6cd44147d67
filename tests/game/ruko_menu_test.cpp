// The game sets the menus up at start-up, loads the main menu's backdrop into their zone,
// and says what the menus held when it shut them down.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

TEST(RukoMenus, TheSampleDiscsMenuZoneHoldsTheBackdropAndTheMenusEndOnTheScreen) {
  Support::DiscFolder nand;
  const fs::path output = fs::path(nand.Path()) / "output.txt";
  const std::string arguments = "--frames 2 --disc " + Support::ShellWord(RUKO_SAMPLE_DISC) + " --nand " +
                                Support::ShellWord(nand.Path());
  ASSERT_EQ(Support::RunTool(RUKO_GAME, arguments, output), 0);

  std::ifstream file(output);
  std::stringstream text;
  text << file.rdbuf();
  for (const std::string line : {"ruko: \"menu\" holds \"UI_MainMenu_Backdrop\" (64 x 32)\n",
                                 "ruko: menus 640 x 454: 3 elements, focus on \"screen\" (id 2)\n"}) {
    EXPECT_NE(text.str().find(line), std::string::npos) << line << " in\n" << text.str();
  }
}

}  // namespace
