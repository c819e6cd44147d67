#pragma once
// The script sequences on a booted script host, as a build that runs them would have them:
// a game state declaring the entry "sequences", a sequence manager made by the test with
// its memory bound to that entry, the module "actions" (kActionModule) loaded and an action
// log recording every run. Everything goes again at the end of the test.

#include <memory>
#include <vector>

#include "engine/script_event.h"
#include "engine/script_sequence.h"
#include "tests/support/action_log.h"
#include "tests/support/script_host.h"
#include "tests/support/script_values.h"

namespace Support {

class SequenceHostTest : public ScriptHostTest {
 protected:
  void TearDown() override;

  // Boots with a game-state entry "sequences" of that many bytes, then makes the manager
  // and binds its memory (unless bind is false: the conditions then have no progress).
  void Build(int entry_size, bool bind = true);
  // A new manager over the same entry, as after a restart: the old one goes with its
  // sequences, the entry's data stays.
  void Rebuild();

  Obj::ScriptSequenceManager& Sequences() const { return *Obj::g_ScriptSequenceManager; }
  ScriptValues& Values() { return *values_; }
  ActionLog& Log() { return *log_; }
  // The entry's data.
  uint8_t* Progress() const;
  // A function of the module "actions".
  Qel::Variant Action(const char* name) const;

  // A condition struct: "type" and the members given.
  Qel::Variant Condition(const char* type, std::vector<ScriptValues::Member> members);
  // A sequence description: "id", "events" and "action_function".
  Qel::HBHandle<Qel::StructInterface> Sequence(const char* id, std::vector<Qel::Variant> conditions,
                                               const Qel::Variant& action);
  // An incoming event of the kind from the values a script would post; null when they
  // make none.
  std::unique_ptr<Obj::ScriptEvent> Incoming(const char* type, const Qel::Variant& first,
                                             const Qel::Variant& second = Qel::Variant()) const;

 private:
  std::unique_ptr<ScriptValues> values_;
  std::unique_ptr<ActionLog> log_;
};

}  // namespace Support
