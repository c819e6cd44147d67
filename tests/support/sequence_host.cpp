/*
 * Extends the script host fixture with the sequence manager and the game-state entry it keeps
 * progress in. Build writes the counting thread, the actions module and a gamestate config that
 * declares one "sequences" entry. It then boots, starts the game state manager, loads "actions",
 * creates ScriptValues and ActionLog, starts the sequence manager and optionally binds its memory.
 * TearDown releases these before the base teardown shuts the host down. The remaining helpers
 * build condition and sequence descriptions and incoming events from machine values.
 */
#include "tests/support/sequence_host.h"

#include "core/crc.h"
#include "engine/gamestate.h"
#include "tests/support/script_literal.h"

namespace Support {

void SequenceHostTest::TearDown() {
  // Everything made in Build goes before ScriptHostTest::TearDown shuts the script host down.
  log_.reset();
  Obj::ScriptSequenceManager::Shutdown();
  values_.reset();
  Obj::GameStateManager::Shutdown();
  ScriptHostTest::TearDown();
}

void SequenceHostTest::Build(int entry_size, bool bind) {
  // The config is a one-element "gamestate" array whose entry struct gives the id "sequences",
  // entry_size bytes and save true.
  const ScriptLiteral entry = ScriptLiteral::Struct(
      {{"id", ScriptLiteral::Ident("sequences")}, {"size", ScriptLiteral::Int(entry_size)}, {"save", ScriptLiteral::Bool(true)}});
  WriteScripts({{"scripts/thread.o", kCountingThreadModule},
                {"scripts/actions.o", kActionModule},
                {"scripts/gamestate/gamestate_config.o", ModuleDeclaring({{"gamestate", ScriptLiteral::Array({entry})}})}});
  // Each ASSERT returns from Build only, so the calling test keeps running after a failed step
  // unless it checks for the failure.
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(Obj::GameStateManager::Setup());
  ASSERT_TRUE(Host().LoadModule("actions", {}));
  values_ = std::make_unique<ScriptValues>(Machine());
  log_ = std::make_unique<ActionLog>();
  ASSERT_TRUE(Obj::ScriptSequenceManager::Setup());
  if (bind) {
    // A first Initialize of the entry returns true; Rebuild relies on a second one returning
    // false.
    ASSERT_TRUE(Sequences().GetGameStateMemory().Initialize(Crc::GenerateCRCFromString("sequences"), false));
  }
}

void SequenceHostTest::Rebuild() {
  Obj::ScriptSequenceManager::Shutdown();
  // The assertion below fails after Build(..., false), since the entry was then never initialised;
  // Rebuild expects a bound Build.
  ASSERT_TRUE(Obj::ScriptSequenceManager::Setup());
  // The entry stays initialised: its data is kept.
  ASSERT_FALSE(Sequences().GetGameStateMemory().Initialize(Crc::GenerateCRCFromString("sequences"), false));
}

uint8_t* SequenceHostTest::Progress() const {
  // Reads the entry's bytes directly; nullptr when the game state has no "sequences" entry.
  Obj::GameStateEntry* entry = Obj::g_GameStateManager->GetEntryByName(Crc::GenerateCRCFromString("sequences"), false);
  return entry != nullptr ? entry->GetData() : nullptr;
}

Qel::Variant SequenceHostTest::Action(const char* name) const {
  Qel::Variant function;
  // Dereferences the "actions" module without a check; on a missing member the failure names it
  // and a nil variant is returned.
  EXPECT_TRUE(Host().FindModule("actions")->GetMember(name, function)) << name;
  return function;
}

Qel::Variant SequenceHostTest::Condition(const char* type, std::vector<ScriptValues::Member> members) {
  // "type" goes first: Condition("wait", {{"n", x}}) gives a struct with type = ident wait and n =
  // x.
  members.insert(members.begin(), {"type", Values().Ident(type)});
  return Values().Struct(members);
}

Qel::HBHandle<Qel::StructInterface> SequenceHostTest::Sequence(const char* id, std::vector<Qel::Variant> conditions,
                                                                const Qel::Variant& action) {
  return Values().StructHandle(
      {{"id", Values().Ident(id)}, {"events", Values().Array(conditions)}, {"action_function", action}});
}

std::unique_ptr<Obj::ScriptEvent> SequenceHostTest::Incoming(const char* type, const Qel::Variant& first,
                                                             const Qel::Variant& second) const {
  std::unique_ptr<Obj::ScriptEvent> event(Obj::NewScriptEvent(Crc::GenerateCRCFromString(type)));
  // Null when NewScriptEvent knows no such kind or SetIncoming rejects the values; the unique_ptr
  // then frees the rejected event.
  if (event == nullptr || !event->SetIncoming(first, second)) return nullptr;
  return event;
}

}  // namespace Support
