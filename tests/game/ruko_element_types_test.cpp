// The game's start-up report names the element types it registered.

#include <gtest/gtest.h>

#include <string>

#include "game/cooking/game_element_registry.h"
#include "tests/game/ruko_run.h"
#include "tests/support/element_world.h"

namespace {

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
  const GameTest::RukoRun run = GameTest::RunRuko(2);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string expected = ExpectedLine();
  EXPECT_NE(run.output.find(expected + "\n"), std::string::npos) << expected << " in\n" << run.output;
  EXPECT_NE(run.output.find("ruko: ran 2 frames"), std::string::npos);
}

}  // namespace
