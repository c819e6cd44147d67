#pragma once
// The component events as the place script sequences queue their actions: while a log
// lives the event manager is up with its pass held back from the logic tasks, and every
// queued event is a run (its components, its local flag) until Clear runs the pass. Make it once the script host is
// up, and let it go before the script machine.

#include <vector>

#include "engine/script_sequence.h"
#include "script/vm/qel_variant.h"

namespace Support {

// A module "actions" with two functions of no code of their own, "act" and "other".
extern const char* const kActionModule;

class ActionLog {
 public:
  struct Run {
    Qel::Variant components;
    bool local;
  };

  ActionLog();
  ~ActionLog();
  ActionLog(const ActionLog&) = delete;
  ActionLog& operator=(const ActionLog&) = delete;

  // The events queued and not yet run, oldest first.
  std::vector<Run> Runs() const;
  // The event manager's pass: the queued events go.
  void Clear();
};

}  // namespace Support
