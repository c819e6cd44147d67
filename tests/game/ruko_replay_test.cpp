// The game run unpaced on the virtual clock with a scripted remote: a pure function of the
// disc and the script, so two runs give the same digest, sound and pictures.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 600;
// The default console is a 50 Hz one: a retrace every 20 ms.
constexpr int kMillisecondsPerFrame = 20;

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One run of the game on the sample disc under the virtual clock, in a folder of its own.
struct GameRun {
  Support::DiscFolder folder;
  int status = -1;

  fs::path File(const char* name) const { return fs::path(folder.Path()) / name; }
  std::string Digest() const { return read_file(File("digest.txt")); }
  std::string Output() const { return read_file(File("output.txt")); }

  void Play(const std::string& remote_script, int frames) {
    write_file(File("input.remote"), remote_script);
    std::string arguments = "--clock virtual --frames " + std::to_string(frames);
    arguments += " --disc " + Support::ShellWord(RUKO_SAMPLE_DISC);
    arguments += " --nand " + Support::ShellWord(File("nand"));
    arguments += " --input " + Support::ShellWord(File("input.remote"));
    arguments += " --digest " + Support::ShellWord(File("digest.txt"));
    arguments += " --wav " + Support::ShellWord(File("sound.wav"));
    arguments += " --png " + Support::ShellWord(File("frames")) + " --png-frames 1,300,600";
    status = Support::RunTool(RUKO_GAME, arguments, File("output.txt"));
  }
};

// Both runs at once, so that the machine is loaded while they run.
void play_together(GameRun& first, const std::string& first_script, GameRun& second, const std::string& second_script) {
  const auto start = std::chrono::steady_clock::now();
  std::thread other([&] { second.Play(second_script, kFrames); });
  first.Play(first_script, kFrames);
  other.join();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("two runs of %d frames at once took %.1f s of wall time (%.1f s paced)\n", kFrames, wall.count(),
              kFrames * kMillisecondsPerFrame / 1000.0);
}

std::string sample_remote_script() { return read_file(fs::path(RUKO_DISC_SOURCE_DIR) / "remote/replay.remote"); }

int count_lines_starting(const std::string& text, const std::string& start) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

TEST(RukoReplay, TwoRunsOfOneScriptAtOnceGiveTheSameDigestSoundAndPictures) {
  const std::string script = sample_remote_script();
  GameRun first;
  GameRun second;
  play_together(first, script, second, script);
  ASSERT_EQ(first.status, 0) << first.Output();
  ASSERT_EQ(second.status, 0) << second.Output();

  const std::string digest = first.Digest();
  EXPECT_EQ(count_lines_starting(digest, "frame "), kFrames);
  EXPECT_EQ(digest, second.Digest());
  EXPECT_EQ(read_file(first.File("sound.wav")), read_file(second.File("sound.wav")));
  EXPECT_GT(read_file(first.File("sound.wav")).size(), 44u);
  for (const char* frame : {"frames/frame-000001.png", "frames/frame-000300.png", "frames/frame-000600.png"}) {
    const std::string picture = read_file(first.File(frame));
    EXPECT_FALSE(picture.empty()) << frame;
    EXPECT_EQ(picture, read_file(second.File(frame))) << frame;
  }
}

// The game time the clock reports: its first update counts from start-up, so two runs of
// different lengths differ by exactly their extra frames' retraces.
int game_time(const std::string& output, int frames) {
  const std::regex line("ruko: game time ([0-9]+) ms after " + std::to_string(frames) + " clock updates");
  std::smatch match;
  return std::regex_search(output, match, line) ? std::stoi(match[1]) : -1;
}

TEST(RukoReplay, EachFrameAddsExactlyOneVideoPeriodOfGameTime) {
  constexpr int kShort = 40;
  constexpr int kLong = 140;
  const std::string script = sample_remote_script();
  GameRun shorter;
  GameRun longer;
  std::thread other([&] { longer.Play(script, kLong); });
  shorter.Play(script, kShort);
  other.join();
  ASSERT_EQ(shorter.status, 0) << shorter.Output();
  ASSERT_EQ(longer.status, 0) << longer.Output();

  const int short_time = game_time(shorter.Output(), kShort);
  const int long_time = game_time(longer.Output(), kLong);
  ASSERT_GE(short_time, kShort * kMillisecondsPerFrame) << shorter.Output();
  EXPECT_EQ(long_time - short_time, (kLong - kShort) * kMillisecondsPerFrame);
  EXPECT_EQ(short_time % kMillisecondsPerFrame, 0) << "start-up waits whole retraces too";
}

TEST(RukoReplay, AButtonPressMovedByOneFrameChangesTheDigest) {
  const std::string script = sample_remote_script();
  const std::string press = "\n120 0 sample buttons=a";
  const size_t at = script.find(press);
  ASSERT_NE(at, std::string::npos);
  std::string moved = script;
  moved.replace(at, press.size(), "\n119 0 sample buttons=a");
  GameRun original;
  GameRun later;
  play_together(original, script, later, moved);
  ASSERT_EQ(original.status, 0) << original.Output();
  ASSERT_EQ(later.status, 0) << later.Output();

  EXPECT_NE(original.Digest(), later.Digest());
}

// A mistaken clock or a digest that cannot be written stops the game before start-up:
// nothing is made, not even the storage folder.
TEST(RukoReplay, ABadClockOrAnUnwritableDigestStopsBeforeStartUp) {
  Support::DiscFolder folder;
  const fs::path nand = fs::path(folder.Path()) / "nand";
  const fs::path output = fs::path(folder.Path()) / "output.txt";
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"--clock fast", "--clock fast: the clock is \"host\" or \"virtual\""},
      {"--clock virtual --digest /nonexistent-folder/digest.txt", "--digest /nonexistent-folder/digest.txt: cannot be written"},
  };
  for (const Case& c : cases) {
    std::string arguments = std::string(c.options) + " --frames 1 --disc " + Support::ShellWord(RUKO_SAMPLE_DISC);
    arguments += " --nand " + Support::ShellWord(nand);
    EXPECT_EQ(Support::RunTool(RUKO_GAME, arguments, output), 2) << c.options;
    const std::string said = read_file(output);
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(said.find("save files are kept"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(nand)) << c.options;
  }
}

}  // namespace
