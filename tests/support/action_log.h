#pragma once
// Stands in for the component events as the place script sequences queue their actions:
// while a log lives, every run is recorded (the action, the event table, the final flag)
// instead of going nowhere. Let it go before the script machine.

#include <vector>

#include "engine/script_sequence.h"
#include "script/vm/qel_variant.h"

namespace Support {

// A module "actions" with two functions of no code of their own, "act" and "other".
extern const char* const kActionModule;

class ActionLog {
 public:
  struct Run {
    const Obj::ScriptSequenceAction* action;
    Qel::Variant table;
    bool final;
  };

  ActionLog();
  ~ActionLog();
  ActionLog(const ActionLog&) = delete;
  ActionLog& operator=(const ActionLog&) = delete;

  const std::vector<Run>& Runs() const { return runs_; }
  void Clear() { runs_.clear(); }

 private:
  static void record(const Obj::ScriptSequenceAction& action, const Qel::HBHandle<Qel::StructInterface>& table,
                     bool final);

  std::vector<Run> runs_;
  Obj::ScriptActionQueue previous_;
};

}  // namespace Support
