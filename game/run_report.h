#pragma once
// What the game says about its run on standard output: what start-up found and made, and
// what the frames did. Every line the run reports is written here.

#include <cstdint>
#include <optional>
#include <string>

namespace Game {

// What the game's run counted once its frames are over.
struct RunReport {
  uint64_t frames = 0;
  // How often the scripts' "UpdateThreads" ran, as the module "thread" counts it; none when
  // the module keeps no count.
  std::optional<int> script_updates;
  uint64_t png_written = 0;
  bool png_failed = false;
};

// Where the game's files come from: the main archive, or loose files when the disc has none.
void ReportArchives();
void ReportStorage(const char* folder);
void ReportVideoMode();
// What start-up did (the scripts, the archives left open, assets, fonts, the game state)
// and what the game-level sound layer took from the scripts.
void ReportStartup();
void ReportSound();

// What the scripts' thread module counted, for the report after the loop.
std::optional<int> CountScriptUpdates();

void ReportFrames(const RunReport& report, const std::string& disc);
void ReportPngFrames(const RunReport& report, const std::string& folder);
void ReportSoundWritten(uint64_t samples, const std::string& path);

// What the scripts print (through "std:io"): written to the standard output with the game's
// own lines, as an output hook of the script machine.
void PrintScriptText(const char* text, void* data);

}  // namespace Game
