// The game's start-up report names the element types it registered.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/cooking/game_element_registry.h"
#include "tests/support/disc_folder.h"
#include "tests/support/element_world.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// The line the registry's own count gives, registered here as the game does at start-up.
class RukoElementTypes : public Support::ElementWorldTest {
 protected:
  static std::string ExpectedLine() {
    Obj::RegisterGameElements();
    const Obj::ElementTypeCount count = Obj::CountElementTypes();
    return "ruko: element types: " + std::to_string(count.registered) + " registered, " +
           std::to_string(count.managed) + " with a manager";
  }
};

TEST_F(RukoElementTypes, TheGameStartsAndStopsOnTheSampleDiscAndReportsItsTypes) {
  Support::DiscFolder nand;
  const fs::path output = fs::path(nand.Path()) / "output.txt";
  const std::string arguments = "--frames 2 --disc " + Support::ShellWord(RUKO_SAMPLE_DISC) + " --nand " +
                                Support::ShellWord(nand.Path());
  ASSERT_EQ(Support::RunTool(RUKO_GAME, arguments, output), 0);

  std::ifstream file(output);
  std::stringstream text;
  text << file.rdbuf();
  const std::string expected = ExpectedLine();
  EXPECT_NE(text.str().find(expected + "\n"), std::string::npos) << expected << " in\n" << text.str();
  EXPECT_NE(text.str().find("ruko: ran 2 frames"), std::string::npos);
}

}  // namespace
