#pragma once
// Plays the remote script (`--input`) into the remote stand-in, a frame at a time. Added
// after the input devices' task, it runs before it at the same priority.

#include <cstdint>
#include <string>

#include "core/mainloop.h"
#include "core/task.h"
#include "platform/pad_script.h"

namespace Game {

// Reads and parses the script; false, with the reason printed, when it cannot.
bool LoadRemoteScript(const std::string& path, Plat::Pad::Script& script);

class ScriptedRemote {
 public:
  explicit ScriptedRemote(Plat::Pad::Script& script) : script_(script), task_(&s_play, *this, kPriority) {}

  void Start(Mlp::Manager& loop) { loop.AddSystemTask(task_); }

 private:
  static constexpr unsigned int kPriority = 0xFFFFFFFF;

  static void s_play(Tsk::Task<ScriptedRemote>& task);

  Plat::Pad::Script& script_;
  uint64_t frame_ = 0;
  Tsk::Task<ScriptedRemote> task_;
};

}  // namespace Game
