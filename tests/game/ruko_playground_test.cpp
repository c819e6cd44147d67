// The sample disc's playground: ruko builds it at start-up and prints its report at the end.

#include <gtest/gtest.h>

#include <string>

#include "tests/game/ruko_run.h"

namespace {

TEST(RukoPlayground, RegionQueriesFindTheBumperFiledThroughThePartitionModule) {
  const GameTest::RukoRun run = GameTest::RunRuko(2);
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line : {
           "playground: \"bounds_collision\" elements within 2 of \"playground_bumper\": 1\n",
           "playground: \"bounds_collision\" elements within 2 of (50, 0, 50): 0\n",
       }) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << " in\n" << run.output;
  }
  // The report comes at shut-down, before the main loop's own summary.
  EXPECT_LT(run.output.find("playground: "), run.output.find("ruko: ran 2 frames"));
}

}  // namespace
