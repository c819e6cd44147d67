// The game run unpaced on the virtual clock with a scripted remote: a pure function of the
// disc and the script, so two runs give the same digest, sound and pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/disc_folder.h"
#include "tests/support/script_image.h"
#include "tests/support/tool_run.h"
#include "tests/support/wad_writer.h"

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

// One run of the game on a disc (the sample disc unless told) under the virtual clock, in a
// folder of its own.
struct GameRun {
  Support::DiscFolder folder;
  std::string disc = RUKO_SAMPLE_DISC;
  int status = -1;

  fs::path File(const char* name) const { return fs::path(folder.Path()) / name; }
  std::string Digest() const { return read_file(File("digest.txt")); }
  std::string Output() const { return read_file(File("output.txt")); }

  void Play(const std::string& remote_script, int frames) {
    write_file(File("input.remote"), remote_script);
    std::string arguments = "--clock virtual --frames " + std::to_string(frames);
    arguments += " --disc " + Support::ShellWord(disc);
    arguments += " --nand " + Support::ShellWord(File("nand"));
    arguments += " --input " + Support::ShellWord(File("input.remote"));
    arguments += " --digest " + Support::ShellWord(File("digest.txt"));
    arguments += " --wav " + Support::ShellWord(File("sound.wav"));
    arguments += " --png " + Support::ShellWord(File("frames")) + " --png-frames 1,300,600";
    status = Support::RunTool(RUKO_GAME, arguments, File("output.txt"));
  }
};

// Both runs at once, so that the machine is loaded while they run.
void play_together(GameRun& first, const std::string& first_script, GameRun& second, const std::string& second_script,
                   int frames = kFrames) {
  const auto start = std::chrono::steady_clock::now();
  std::thread other([&] { second.Play(second_script, frames); });
  first.Play(first_script, frames);
  other.join();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("two runs of %d frames at once took %.1f s of wall time (%.1f s paced)\n", frames, wall.count(),
              frames * kMillisecondsPerFrame / 1000.0);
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

const fs::path kStartupScriptsSource = fs::path(RUKO_DISC_SOURCE_DIR) / "startup_scripts";
// The folder the disc's build packs "ruko.wad" from, beside it: the sample disc as loose files.
const fs::path kLooseSampleDisc = fs::path(RUKO_SAMPLE_DISC).parent_path() / "disc-loose";

// The start-up scripts archive as the disc's build packs it from the disc's sources (every
// script assembled, any other file as it stands, in name order), with "scripts/startup.o"
// assembled from `startup_source`.
std::vector<uint8_t> startup_scripts_archive(const std::string& startup_source) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kStartupScriptsSource)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Support::WadEntry> entries;
  for (const fs::path& file : files) {
    fs::path name = file.lexically_relative(kStartupScriptsSource);
    const std::string bytes = read_file(file);
    if (file.extension() != ".q") {
      entries.push_back({name.generic_string(), {bytes.begin(), bytes.end()}});
      continue;
    }
    name.replace_extension(".o");
    const bool startup = name == "scripts/startup.o";
    entries.push_back({name.generic_string(), Support::AssembleScript(startup ? startup_source : bytes)});
  }
  return Support::WadArchive(entries);
}

// The sample disc as loose files in `disc`, its start-up scripts archive packed with
// `startup_source` as "startup".
void make_loose_disc(const fs::path& disc, const std::string& startup_source) {
  fs::copy(kLooseSampleDisc, disc, fs::copy_options::recursive);
  const std::vector<uint8_t> archive = startup_scripts_archive(startup_source);
  write_file(disc / "wad/startup_scripts.wad", std::string(archive.begin(), archive.end()));
}

// The sample disc's "startup" with its waiting load of the sample archive turned into one
// that runs in the background: the load is started as a job, and start-up then waits for
// that same job by a waiting load of the same archive, which the archive manager joins to
// the pending one (the one wait "sys" offers a synchronous script). The join's reference is
// given back, so the archive ends held once, as the waiting load holds it.
std::string background_load_startup(const std::string& startup) {
  const std::string waiting_load =
      "  dot_s 'LoadWad'\n  push_str \"sample\"\n  push_nil\n  push_true\n  push_int 3\n  call\n";
  const std::string background_load =
      "  dot_s 'LoadWad'\n  push_str \"sample\"\n  push_nil\n  push_false\n  push_int 3\n  call_p\n"
      "  local_slot job\n  assign\n"
      "  push_str \"sys\"\n  import\n" + waiting_load +
      "  push_str \"sys\"\n  import\n  dot_s 'UnloadWad'\n  push_str \"sample\"\n  push_int 1\n  call\n";
  std::string variant = startup;
  const size_t load = variant.find(waiting_load);
  const size_t function = variant.find(".function startup\n");
  if (load == std::string::npos || function == std::string::npos) return startup;
  variant.replace(load, waiting_load.size(), background_load);
  variant.insert(function + std::string(".function startup\n").size(), ".local job\n");
  return variant;
}

// The archive loads of start-up end at a point the virtual clock fixes, not the host's
// scheduler: a start-up whose load of the sample archive runs as a background job plays the
// same as one that waits for it. The archive itself holds only an invisible collision
// object, which the printed lines show; what the digest sees is when start-up ends on the
// time base (a start-up that does not wait at all changes the sound of the first frames).
TEST(RukoReplay, AStartUpThatLoadsInTheBackgroundGivesTheSameDigestAsOneThatWaits) {
  constexpr int kLoadFrames = 150;
  const std::string startup = read_file(kStartupScriptsSource / "scripts/startup.q");
  const std::string background = background_load_startup(startup);
  ASSERT_NE(background, startup) << "the sample disc's \"startup\" no longer waits for its load";
  GameRun waiting;
  GameRun in_background;
  waiting.disc = waiting.File("disc").string();
  in_background.disc = in_background.File("disc").string();
  make_loose_disc(waiting.disc, startup);
  make_loose_disc(in_background.disc, background);
  EXPECT_EQ(read_file(fs::path(waiting.disc) / "wad/startup_scripts.wad"),
            read_file(kLooseSampleDisc / "wad/startup_scripts.wad"))
      << "the waiting disc is the sample disc as built";

  const std::string script = sample_remote_script();
  play_together(waiting, script, in_background, script, kLoadFrames);
  ASSERT_EQ(waiting.status, 0) << waiting.Output();
  ASSERT_EQ(in_background.status, 0) << in_background.Output();
  for (const GameRun* run : {&waiting, &in_background}) {
    const std::string output = run->Output();
    EXPECT_NE(output.find("ruko: \"startup\" ran and loaded \"wad/sample.wad\""), std::string::npos) << output;
    EXPECT_NE(output.find("playground: \"bounds_collision\" elements within 2 of \"playground_bumper\": 1"),
              std::string::npos)
        << output;
  }
  const std::string digest = waiting.Digest();
  EXPECT_EQ(count_lines_starting(digest, "frame "), kLoadFrames);
  EXPECT_EQ(digest, in_background.Digest());
  EXPECT_EQ(read_file(waiting.File("sound.wav")), read_file(in_background.File("sound.wav")));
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
