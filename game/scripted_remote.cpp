/*
 * Loads a remote script file and plays it into the pad script one frame number at a time, once for
 * each run of the task.
 */
#include "game/scripted_remote.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace Game {

bool LoadRemoteScript(const std::string& path, Plat::Pad::Script& script) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string error;
  // The stream is checked after reading, so a file that cannot be opened reports "cannot be read"
  // rather than a parse error.
  if (!file || !script.Parse(text.str(), &error)) {
    std::fprintf(stderr, "ruko: --input %s: %s\n", path.c_str(), file ? error.c_str() : "cannot be read");
    return false;
  }
  return true;
}

void ScriptedRemote::s_play(Tsk::Task<ScriptedRemote>& task) {
  ScriptedRemote& remote = task.GetData();
  // The first run plays frame 0.
  remote.script_.Play(remote.frame_++);
}

}  // namespace Game
