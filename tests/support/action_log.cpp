/*
 * Starts the event manager for the log's lifetime and unlinks its task, so no logic pass empties
 * the queue. Runs copies each queued event's components and local flag, oldest first, and Clear
 * runs the manager's pass by hand.
 */
#include "tests/support/action_log.h"

#include "obj/event_manager.h"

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

// The pass is held back: the log's owner runs it.
ActionLog::ActionLog() {
  Obj::EventManager::Setup();
  Obj::g_EventManager->GetTask().Remove();
}

ActionLog::~ActionLog() { Obj::EventManager::Shutdown(); }

std::vector<ActionLog::Run> ActionLog::Runs() const {
  std::vector<Run> runs;
  // With no event manager up, Runs gives an empty list and Clear does nothing.
  if (Obj::g_EventManager == nullptr) return runs;
  for (const Obj::Event* event : Obj::g_EventManager->GetQueue()) {
    Qel::Variant components;
    components = event->GetComponents();
    runs.push_back({components, event->IsLocal()});
  }
  return runs;
}

void ActionLog::Clear() {
  if (Obj::g_EventManager != nullptr) Obj::g_EventManager->ProcessEvents();
}

}  // namespace Support
