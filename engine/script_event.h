#pragma once
// Script events: small typed facts about the game world (a location reached, items
// collected, a timer expired, a variable changed). One class per kind serves two roles:
//   - a condition of a script sequence, built from a script struct. It keeps its progress
//     (a flag or a counter) in the sequence manager's game-state memory and tells whether an
//     incoming event of its kind concerns it and completes it;
//   - an incoming event: a short-lived instance filled from a script's arguments or by the
//     game timers, which only provides values.
// Names, keys and values compare by checksum32.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_variant.h"

namespace Qel {
class ArrayInterface;
class StructInterface;
}  // namespace Qel

namespace Obj {

// What a condition answers to an incoming event.
enum ScriptEventResult : int {
  kScriptEventIgnored = 0,   // not this condition
  kScriptEventTaken = 1,     // this condition, not (yet) complete
  kScriptEventComplete = 2,  // this condition is complete
};

// A condition's progress: a flag (1 byte) or a signed counter (4 bytes, big-endian, as the
// save block holds it), in the sequence manager's game-state memory. Without memory there
// is none, and nothing changes.
class ScriptEventProgress {
 public:
  // Taken from the sequence manager's memory (aligned to 4) and zeroed; none when there is
  // no manager or its memory is exhausted.
  void TakeFlag();
  void TakeCounter();

  bool Has() const { return bytes_ != nullptr; }

  bool GetFlag() const { return bytes_ != nullptr && bytes_[0] != 0; }
  void SetFlag(bool flag);
  int32_t GetCount() const;
  // Wraps as the console's arithmetic does.
  void AddCount(int32_t amount);
  void Clear();

 private:
  void take(int size);

  uint8_t* bytes_ = nullptr;
  int size_ = 0;
};

class ScriptEvent : public Mem::Allocated {
 public:
  explicit ScriptEvent(checksum32 kind) : kind_(kind) {}
  virtual ~ScriptEvent() = default;
  ScriptEvent(const ScriptEvent&) = delete;
  ScriptEvent& operator=(const ScriptEvent&) = delete;

  // Reads the condition's keys (a missing or mistyped key keeps its default), then takes
  // and clears the progress.
  virtual void Init(const Qel::HBHandle<Qel::StructInterface>& description);
  // The incoming event's kind is this condition's kind (ScriptEventsManager checks it).
  virtual int HandleEvent(const ScriptEvent* incoming);
  virtual bool IsFulfilled() const { return false; }
  virtual void Reset() {}

  // Fills an incoming event from the values a script posted it with; false, when the
  // first value is missing or not of its type, posts nothing. A missing or mistyped second
  // value keeps its default.
  virtual bool SetIncoming(const Qel::Variant& first, const Qel::Variant& second);
  // The object that activated an incoming event, for the kinds that carry one; 0 unset.
  virtual int GetActivatingObject() const { return 0; }

  checksum32 GetKind() const { return kind_; }

 private:
  Link::Node<ScriptEvent> node_{this};
  checksum32 kind_;

  friend class ScriptEventsManager;
};

// The kind whose "type" name has that checksum, made from the current allocator; null for
// any other type.
ScriptEvent* NewScriptEvent(checksum32 type);
// Whether incoming events of the kind carry the activating object: "ActivateObject",
// "TriggerActivated", "TriggerDeactivated" and "GoTo".
bool CarriesActivatingObject(checksum32 kind);

// ---- the kinds that complete on a name: a flag each -----------------------------------

// A kind's names and its answer without progress.
struct NamedFlagKind {
  const char* type;
  const char* key;
  bool fulfilled_without_progress;
  bool carries_activating_object;
};

template <const NamedFlagKind& Kind>
class ScriptEvent_NamedFlag final : public ScriptEvent {
 public:
  ScriptEvent_NamedFlag() : ScriptEvent(Crc::GenerateCRCFromString(Kind.type)) {}
  // Incoming, as the timers post them.
  explicit ScriptEvent_NamedFlag(checksum32 name) : ScriptEvent_NamedFlag() { name_ = name; }

  void Init(const Qel::HBHandle<Qel::StructInterface>& description) override;
  int HandleEvent(const ScriptEvent* incoming) override;
  bool IsFulfilled() const override;
  void Reset() override { progress_.Clear(); }
  bool SetIncoming(const Qel::Variant& first, const Qel::Variant& second) override;
  int GetActivatingObject() const override { return activating_object_; }

  void SetActivatingObject(int object) { activating_object_ = object; }

 private:
  checksum32 name_ = 0;
  int activating_object_ = 0;
  ScriptEventProgress progress_;
};

inline constexpr NamedFlagKind kGoToKind{"GoTo", "location", false, true};
inline constexpr NamedFlagKind kTalkToKind{"TalkTo", "npc", true, false};
inline constexpr NamedFlagKind kActivateObjectKind{"ActivateObject", "object_name", true, true};
inline constexpr NamedFlagKind kCastSpellKind{"CastSpell", "spell", true, false};
inline constexpr NamedFlagKind kTimerExpiredKind{"TimerExpired", "timer_name", true, false};
inline constexpr NamedFlagKind kTimerPeriodKind{"TimerPeriod", "timer_name", true, false};
inline constexpr NamedFlagKind kTriggerActivatedKind{"TriggerActivated", "object_name", false, true};
inline constexpr NamedFlagKind kTriggerDeactivatedKind{"TriggerDeactivated", "object_name", false, true};
inline constexpr NamedFlagKind kOnTransitionKind{"OnTransition", "entry_trigger_name", false, false};

using ScriptEvent_GoTo = ScriptEvent_NamedFlag<kGoToKind>;
using ScriptEvent_TalkTo = ScriptEvent_NamedFlag<kTalkToKind>;
using ScriptEvent_ActivateObject = ScriptEvent_NamedFlag<kActivateObjectKind>;
using ScriptEvent_CastSpell = ScriptEvent_NamedFlag<kCastSpellKind>;
using ScriptEvent_TimerExpired = ScriptEvent_NamedFlag<kTimerExpiredKind>;
using ScriptEvent_TimerPeriod = ScriptEvent_NamedFlag<kTimerPeriodKind>;
using ScriptEvent_TriggerActivated = ScriptEvent_NamedFlag<kTriggerActivatedKind>;
using ScriptEvent_TriggerDeactivated = ScriptEvent_NamedFlag<kTriggerDeactivatedKind>;
using ScriptEvent_OnTransition = ScriptEvent_NamedFlag<kOnTransitionKind>;

// ---- the counting kinds -------------------------------------------------------------------

// "Kill": "target"; "required_kills" (default 1).
class ScriptEvent_Kill final : public ScriptEvent {
 public:
  ScriptEvent_Kill();
  void Init(const Qel::HBHandle<Qel::StructInterface>& description) override;
  int HandleEvent(const ScriptEvent* incoming) override;
  bool IsFulfilled() const override;
  void Reset() override { progress_.Clear(); }
  bool SetIncoming(const Qel::Variant& first, const Qel::Variant& second) override;

 private:
  checksum32 target_ = 0;
  int required_ = 1;
  ScriptEventProgress progress_;
};

// "Collect": "item" (an integer); "num_required" (default 1). Incoming: item and amount
// (default 1).
class ScriptEvent_Collect final : public ScriptEvent {
 public:
  ScriptEvent_Collect();
  void Init(const Qel::HBHandle<Qel::StructInterface>& description) override;
  int HandleEvent(const ScriptEvent* incoming) override;
  bool IsFulfilled() const override;
  void Reset() override { progress_.Clear(); }
  bool SetIncoming(const Qel::Variant& first, const Qel::Variant& second) override;

 private:
  int item_ = 0;
  int amount_ = 1;  // incoming only
  int required_ = 1;
  ScriptEventProgress progress_;
};

// "UseItem": "item"; "location" (absent: anywhere); "num_required_uses" (default 1).
class ScriptEvent_UseItem final : public ScriptEvent {
 public:
  ScriptEvent_UseItem();
  void Init(const Qel::HBHandle<Qel::StructInterface>& description) override;
  int HandleEvent(const ScriptEvent* incoming) override;
  bool IsFulfilled() const override;
  void Reset() override { progress_.Clear(); }
  bool SetIncoming(const Qel::Variant& first, const Qel::Variant& second) override;

 private:
  checksum32 item_ = 0;
  checksum32 location_ = 0;
  int required_ = 1;
  ScriptEventProgress progress_;
};

// ---- the status kinds ------------------------------------------------------------------

struct StatusKind {
  const char* type;
  const char* key;
  // Whether the right name in the wrong status still concerns the condition.
  bool takes_other_status;
};

// A name and a "status".
template <const StatusKind& Kind>
class ScriptEvent_Status final : public ScriptEvent {
 public:
  ScriptEvent_Status() : ScriptEvent(Crc::GenerateCRCFromString(Kind.type)) {}
  void Init(const Qel::HBHandle<Qel::StructInterface>& description) override;
  int HandleEvent(const ScriptEvent* incoming) override;
  bool IsFulfilled() const override { return progress_.Has() ? progress_.GetFlag() : true; }
  void Reset() override { progress_.Clear(); }
  bool SetIncoming(const Qel::Variant& first, const Qel::Variant& second) override;

 private:
  checksum32 name_ = 0;
  checksum32 status_ = 0;
  ScriptEventProgress progress_;
};

inline constexpr StatusKind kObjectStatusKind{"ObjectStatus", "object", true};
inline constexpr StatusKind kNPCStatusKind{"NPCStatus", "NPC", false};

using ScriptEvent_ObjectStatus = ScriptEvent_Status<kObjectStatusKind>;
using ScriptEvent_NPCStatus = ScriptEvent_Status<kNPCStatusKind>;

// ---- the variable kinds -------------------------------------------------------------------

// "operator": 1 "EqualTo", 2 "NotEqualTo", 3 "LessThan", 4 "LessThanEqualTo",
// 5 "GreaterThan", 6 "GreaterThanEqualTo"; 0 (anything else) never compares true.
enum ScriptEventOperator : uint32_t {
  kOperatorNone = 0,
  kOperatorEqualTo = 1,
  kOperatorNotEqualTo = 2,
  kOperatorLessThan = 3,
  kOperatorLessThanEqualTo = 4,
  kOperatorGreaterThan = 5,
  kOperatorGreaterThanEqualTo = 6,
};

// The code of an "operator" identifier; the ordering ones only where ordered is true.
ScriptEventOperator ScriptEventOperatorOf(checksum32 name, bool ordered);

// How one variable kind holds and reads its value.
struct BooleanVariable {
  using Value = uint8_t;  // compares as a byte
  static constexpr const char* kType = "GlobalBooleanVariable";
  static constexpr bool kOrdered = false;
  static bool Read(const Qel::Variant& value, Value& out);
};
struct IntegerVariable {
  using Value = int32_t;
  static constexpr const char* kType = "GlobalIntegerVariable";
  static constexpr bool kOrdered = true;
  static bool Read(const Qel::Variant& value, Value& out);
};
struct FloatingPointVariable {
  using Value = float;
  static constexpr const char* kType = "GlobalFloatingPointVariable";
  static constexpr bool kOrdered = true;
  static bool Read(const Qel::Variant& value, Value& out);
};
struct IdentifierVariable {
  using Value = checksum32;  // the same identifier is the same checksum
  static constexpr const char* kType = "GlobalIdentifierVariable";
  static constexpr bool kOrdered = false;
  static bool Read(const Qel::Variant& value, Value& out);
};

// "variable_name"; "operator"; "value". The flag follows the last comparison.
template <class Variable>
class ScriptEvent_Variable final : public ScriptEvent {
 public:
  using Value = typename Variable::Value;

  ScriptEvent_Variable() : ScriptEvent(Crc::GenerateCRCFromString(Variable::kType)) {}
  void Init(const Qel::HBHandle<Qel::StructInterface>& description) override;
  int HandleEvent(const ScriptEvent* incoming) override;
  bool IsFulfilled() const override { return progress_.GetFlag(); }
  void Reset() override { progress_.Clear(); }
  bool SetIncoming(const Qel::Variant& first, const Qel::Variant& second) override;

 private:
  // The incoming value on the left.
  bool compare(Value incoming) const;

  checksum32 variable_ = 0;
  Value value_{};
  ScriptEventOperator operator_ = kOperatorNone;
  ScriptEventProgress progress_;
};

using ScriptEvent_GlobalBooleanVariable = ScriptEvent_Variable<BooleanVariable>;
using ScriptEvent_GlobalIntegerVariable = ScriptEvent_Variable<IntegerVariable>;
using ScriptEvent_GlobalFloatingPointVariable = ScriptEvent_Variable<FloatingPointVariable>;
using ScriptEvent_GlobalIdentifierVariable = ScriptEvent_Variable<IdentifierVariable>;

// ---- one sequence's conditions ---------------------------------------------------------

class ScriptEventsManager {
 public:
  ScriptEventsManager() = default;
  ~ScriptEventsManager() { conditions_.DestroyContents(); }
  ScriptEventsManager(const ScriptEventsManager&) = delete;
  ScriptEventsManager& operator=(const ScriptEventsManager&) = delete;

  // add_script_event for every struct of the array, in order.
  void AddScriptEvents(const Qel::HBHandle<Qel::ArrayInterface>& events);
  // The first condition of the incoming kind that takes it answers; later ones do not see
  // it. 0 when none takes it.
  int HandleEvent(const ScriptEvent* incoming);

 private:
  // The kind its "type" names, initialised from the struct and appended; nothing for a
  // missing or unknown type.
  void add_script_event(const Qel::HBHandle<Qel::StructInterface>& description);

  Link::List<ScriptEvent> conditions_;
};

}  // namespace Obj
