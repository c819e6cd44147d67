#include "tests/support/action_log.h"

namespace Support {

const char* const kActionModule = R"(
.function act
  push_nil
  return
.end
.function other
  push_nil
  return
.end
)";

namespace {
ActionLog* s_log = nullptr;
}  // namespace

ActionLog::ActionLog() : previous_(Obj::g_ScriptActionQueue) {
  s_log = this;
  Obj::g_ScriptActionQueue = &record;
}

ActionLog::~ActionLog() {
  Obj::g_ScriptActionQueue = previous_;
  s_log = nullptr;
}

void ActionLog::record(const Obj::ScriptSequenceAction& action, const Qel::HBHandle<Qel::StructInterface>& table,
                       bool final) {
  if (s_log == nullptr) return;
  Qel::Variant value;
  value = table;
  s_log->runs_.push_back({&action, value, final});
}

}  // namespace Support
