#pragma once
// Running the game itself on the sample disc, for the game's tests (RUKO_GAME and
// RUKO_SAMPLE_DISC name the built game and disc).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"

namespace GameTest {

struct RukoRun {
  int status;
  std::string output;  // everything it printed
};

// `frames` frames on the sample disc, with a save folder of its own.
inline RukoRun RunRuko(int frames) {
  Support::DiscFolder nand;
  const std::filesystem::path output = std::filesystem::path(nand.Path()) / "output.txt";
  const std::string arguments = "--frames " + std::to_string(frames) + " --disc " +
                                Support::ShellWord(RUKO_SAMPLE_DISC) + " --nand " + Support::ShellWord(nand.Path());
  RukoRun run{Support::RunTool(RUKO_GAME, arguments, output), {}};
  std::ifstream file(output);
  std::stringstream text;
  text << file.rdbuf();
  run.output = text.str();
  return run;
}

}  // namespace GameTest
