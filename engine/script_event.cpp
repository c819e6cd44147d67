/*
 * Builds script conditions from structs, keeps their progress in the sequence manager's memory,
 * and matches incoming events against them. AddScriptEvents walks an array of structs. For each
 * one, add_script_event reads "type", NewScriptEvent picks a class from kKinds by checksum, Init
 * reads that kind's keys and takes its progress, and the condition is appended.
 * ScriptEventsManager::HandleEvent then offers an incoming event to the conditions of its kind in
 * order. Each kind compares names or values and updates progress through count_towards or SetFlag.
 * An incoming event is filled by SetIncoming into the same fields that Init fills for a condition.
 */
#include "engine/script_event.h"

#include <cstring>

#include "core/bytes.h"
#include "engine/script_sequence.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

namespace {

using Qel::HBHandle;
using Qel::Variant;

// Every type, key and operator name is hashed again on each call; nothing here caches checksums.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

checksum32 ident_value(const Variant& value) {
  HBHandle<Qel::IdentInterface> ident;
  // Returns 0 for a non-identifier or empty handle, so a missing key reads the same as an
  // identifier whose checksum is 0.
  return value.Get(ident) && ident ? ident->CRC() : 0;
}

// Unlike ident_value, this reports failure separately and leaves out unchanged on failure.
bool read_ident(const Variant& value, checksum32& out) {
  HBHandle<Qel::IdentInterface> ident;
  if (!value.Get(ident) || !ident) return false;
  out = ident->CRC();
  return true;
}

// Only an integer: a number is not a count.
bool read_integer(const Variant& value, int& out) {
  // Any other type, a float among them, is refused before Get is tried, and out keeps its previous
  // value.
  return value.Is(Qelvm::VType::Integer) && value.Get(out);
}

Variant member(const HBHandle<Qel::StructInterface>& description, const char* key) {
  Variant value;
  // With an empty description handle the Variant stays default-constructed.
  if (description) description->GetValueByKeyCRC(crc(key), value);
  return value;
}

checksum32 ident_member(const HBHandle<Qel::StructInterface>& description, const char* key) {
  return ident_value(member(description, key));
}

void integer_member(const HBHandle<Qel::StructInterface>& description, const char* key, int& out) {
  // The success flag is dropped, so a missing or non-integer member keeps the caller's default,
  // e.g. required_ stays 1.
  read_integer(member(description, key), out);
}

// The incoming event as this condition's own kind (the events manager matched the kinds).
template <class Kind>
const Kind* same_kind(const ScriptEvent* condition, const ScriptEvent* incoming) {
  // The static_cast is sound because each class builds its kind from its own type name, so equal
  // kinds mean the same class.
  if (incoming == nullptr || incoming->GetKind() != condition->GetKind()) return nullptr;
  return static_cast<const Kind*>(incoming);
}

int count_towards(ScriptEventProgress& progress, int32_t amount, int required) {
  // Without progress memory a counting condition can never complete; it only answers Taken.
  if (!progress.Has()) return kScriptEventTaken;
  progress.AddCount(amount);
  // Example: required 3, count 2, amount 1 gives 3 >= 3, so Complete. With a required of 0 the
  // first match completes at once.
  return progress.GetCount() >= required ? kScriptEventComplete : kScriptEventTaken;
}

bool counted_enough(const ScriptEventProgress& progress, int required) {
  // No memory counts as fulfilled, while count_towards on the same condition keeps answering
  // Taken.
  return progress.Has() ? progress.GetCount() >= required : true;
}

}  // namespace

// ---- progress -------------------------------------------------------------------------------

void ScriptEventProgress::TakeFlag() { take(1); }
// Four bytes match the width that LoadBE32 and StoreBE32 read and write.
void ScriptEventProgress::TakeCounter() { take(4); }

void ScriptEventProgress::take(int size) {
  // Both sizes are taken at alignment 4.
  void* memory = g_ScriptSequenceManager != nullptr ? g_ScriptSequenceManager->GetMemory(size, 4) : nullptr;
  bytes_ = static_cast<uint8_t*>(memory);
  // size_ stays 0 without memory, so Clear writes nothing.
  size_ = bytes_ != nullptr ? size : 0;
  // Zeroing starts every condition unset, with a count of 0.
  Clear();
}

void ScriptEventProgress::SetFlag(bool flag) {
  if (bytes_ != nullptr) bytes_[0] = flag ? 1 : 0;
}

int32_t ScriptEventProgress::GetCount() const {
  return bytes_ != nullptr ? static_cast<int32_t>(Bytes::LoadBE32(bytes_)) : 0;
}

void ScriptEventProgress::AddCount(int32_t amount) {
  // The sum is taken in uint32_t, so overflow wraps instead of being signed overflow. 0x7FFFFFFF +
  // 1 reads back as -2147483648, and an amount of -1 subtracts one.
  if (bytes_ != nullptr) Bytes::StoreBE32(bytes_, Bytes::LoadBE32(bytes_) + static_cast<uint32_t>(amount));
}

void ScriptEventProgress::Clear() {
  if (bytes_ != nullptr) std::memset(bytes_, 0, static_cast<size_t>(size_));
}

// ---- the base -------------------------------------------------------------------------------

void ScriptEvent::Init(const HBHandle<Qel::StructInterface>&) {}
// The base answers Ignored and refuses SetIncoming, so a kind that does not override them is never
// matched or posted.
int ScriptEvent::HandleEvent(const ScriptEvent*) { return kScriptEventIgnored; }
bool ScriptEvent::SetIncoming(const Variant&, const Variant&) { return false; }

// ---- named flags ----------------------------------------------------------------------------

template <const NamedFlagKind& Kind>
void ScriptEvent_NamedFlag<Kind>::Init(const HBHandle<Qel::StructInterface>& description) {
  // A missing key leaves name_ at 0, and such a condition then matches incoming events whose name
  // is also 0.
  name_ = ident_member(description, Kind.key);
  progress_.TakeFlag();
}

template <const NamedFlagKind& Kind>
int ScriptEvent_NamedFlag<Kind>::HandleEvent(const ScriptEvent* incoming) {
  const auto* event = same_kind<ScriptEvent_NamedFlag>(this, incoming);
  if (event == nullptr || event->name_ != name_) return kScriptEventIgnored;
  // The flag stays set until Reset clears it.
  progress_.SetFlag(true);
  return kScriptEventComplete;
}

template <const NamedFlagKind& Kind>
bool ScriptEvent_NamedFlag<Kind>::IsFulfilled() const {
  // Without memory the kind decides, e.g. GoTo reports false and TalkTo reports true.
  return progress_.Has() ? progress_.GetFlag() : Kind.fulfilled_without_progress;
}

// Scripts post no activating object: it stays 0.
template <const NamedFlagKind& Kind>
bool ScriptEvent_NamedFlag<Kind>::SetIncoming(const Variant& first, const Variant&) {
  // The second value is ignored for these kinds.
  return read_ident(first, name_);
}

// The member definitions live only in this file, so these explicit instantiations are what other
// files link against.
template class ScriptEvent_NamedFlag<kGoToKind>;
template class ScriptEvent_NamedFlag<kTalkToKind>;
template class ScriptEvent_NamedFlag<kActivateObjectKind>;
template class ScriptEvent_NamedFlag<kCastSpellKind>;
template class ScriptEvent_NamedFlag<kTimerExpiredKind>;
template class ScriptEvent_NamedFlag<kTimerPeriodKind>;
template class ScriptEvent_NamedFlag<kTriggerActivatedKind>;
template class ScriptEvent_NamedFlag<kTriggerDeactivatedKind>;
template class ScriptEvent_NamedFlag<kOnTransitionKind>;

// ---- counters -------------------------------------------------------------------------------

ScriptEvent_Kill::ScriptEvent_Kill() : ScriptEvent(crc("Kill")) {}

void ScriptEvent_Kill::Init(const HBHandle<Qel::StructInterface>& description) {
  target_ = ident_member(description, "target");
  // required_kills of 0 or below is fulfilled at once, because a count of 0 >= 0.
  integer_member(description, "required_kills", required_);
  progress_.TakeCounter();
}

int ScriptEvent_Kill::HandleEvent(const ScriptEvent* incoming) {
  const auto* event = same_kind<ScriptEvent_Kill>(this, incoming);
  if (event == nullptr || event->target_ != target_) return kScriptEventIgnored;
  // Each matching kill counts exactly one, whatever the incoming event carries.
  return count_towards(progress_, 1, required_);
}

bool ScriptEvent_Kill::IsFulfilled() const { return counted_enough(progress_, required_); }

bool ScriptEvent_Kill::SetIncoming(const Variant& first, const Variant&) { return read_ident(first, target_); }

ScriptEvent_Collect::ScriptEvent_Collect() : ScriptEvent(crc("Collect")) {}

void ScriptEvent_Collect::Init(const HBHandle<Qel::StructInterface>& description) {
  // The item here is an integer, not an identifier as in UseItem.
  integer_member(description, "item", item_);
  integer_member(description, "num_required", required_);
  progress_.TakeCounter();
}

int ScriptEvent_Collect::HandleEvent(const ScriptEvent* incoming) {
  const auto* event = same_kind<ScriptEvent_Collect>(this, incoming);
  if (event == nullptr || event->item_ != item_) return kScriptEventIgnored;
  // The incoming amount is added as-is. Required 10, count 7, amount 3 gives Complete; a negative
  // amount lowers the count.
  return count_towards(progress_, event->amount_, required_);
}

bool ScriptEvent_Collect::IsFulfilled() const { return counted_enough(progress_, required_); }

bool ScriptEvent_Collect::SetIncoming(const Variant& first, const Variant& second) {
  if (!read_integer(first, item_)) return false;
  // The amount is optional, so it stays 1 when absent or not an integer.
  read_integer(second, amount_);
  return true;
}

ScriptEvent_UseItem::ScriptEvent_UseItem() : ScriptEvent(crc("UseItem")) {}

void ScriptEvent_UseItem::Init(const HBHandle<Qel::StructInterface>& description) {
  item_ = ident_member(description, "item");
  location_ = ident_member(description, "location");
  integer_member(description, "num_required_uses", required_);
  progress_.TakeCounter();
}

int ScriptEvent_UseItem::HandleEvent(const ScriptEvent* incoming) {
  const auto* event = same_kind<ScriptEvent_UseItem>(this, incoming);
  if (event == nullptr || event->item_ != item_) return kScriptEventIgnored;
  // The right item at the wrong place answers Taken without counting, which also stops the
  // manager's search. A condition location of 0 accepts any place.
  if (location_ != 0 && event->location_ != location_) return kScriptEventTaken;
  return count_towards(progress_, 1, required_);
}

bool ScriptEvent_UseItem::IsFulfilled() const { return counted_enough(progress_, required_); }

bool ScriptEvent_UseItem::SetIncoming(const Variant& first, const Variant& second) {
  if (!read_ident(first, item_)) return false;
  // A missing location stays 0 on the incoming event, which then fails any condition that names a
  // location.
  read_ident(second, location_);
  return true;
}

// ---- statuses -------------------------------------------------------------------------------

template <const StatusKind& Kind>
void ScriptEvent_Status<Kind>::Init(const HBHandle<Qel::StructInterface>& description) {
  name_ = ident_member(description, Kind.key);
  status_ = ident_member(description, "status");
  progress_.TakeFlag();
}

template <const StatusKind& Kind>
int ScriptEvent_Status<Kind>::HandleEvent(const ScriptEvent* incoming) {
  const auto* event = same_kind<ScriptEvent_Status>(this, incoming);
  if (event == nullptr || event->name_ != name_) return kScriptEventIgnored;
  // ObjectStatus answers Taken here and ends the manager's search. NPCStatus answers Ignored, so a
  // later NPCStatus condition for the same NPC still gets the event.
  if (event->status_ != status_) return Kind.takes_other_status ? kScriptEventTaken : kScriptEventIgnored;
  // A later event with another status never clears this flag.
  progress_.SetFlag(true);
  return kScriptEventComplete;
}

template <const StatusKind& Kind>
bool ScriptEvent_Status<Kind>::SetIncoming(const Variant& first, const Variant& second) {
  if (!read_ident(first, name_)) return false;
  read_ident(second, status_);
  return true;
}

template class ScriptEvent_Status<kObjectStatusKind>;
template class ScriptEvent_Status<kNPCStatusKind>;

// ---- variables ------------------------------------------------------------------------------

ScriptEventOperator ScriptEventOperatorOf(checksum32 name, bool ordered) {
  // Rows are matched by checksum of their name. The ordering codes (3 to 6) become kOperatorNone
  // for unordered kinds, so "LessThan" on a Boolean variable never compares true.
  struct Row {
    const char* name;
    ScriptEventOperator code;
  };
  static constexpr Row kRows[] = {
      {"EqualTo", kOperatorEqualTo},
      {"NotEqualTo", kOperatorNotEqualTo},
      {"LessThan", kOperatorLessThan},
      {"LessThanEqualTo", kOperatorLessThanEqualTo},
      {"GreaterThan", kOperatorGreaterThan},
      {"GreaterThanEqualTo", kOperatorGreaterThanEqualTo},
  };
  for (const Row& row : kRows) {
    if (crc(row.name) != name) continue;
    // Relies on the ordering operators being the highest enum values.
    const bool ordering = row.code >= kOperatorLessThan;
    return ordering && !ordered ? kOperatorNone : row.code;
  }
  return kOperatorNone;
}

bool BooleanVariable::Read(const Variant& value, Value& out) {
  bool flag = false;
  if (!value.Get(flag)) return false;
  // Stored as 1 or 0 so the byte comparison works.
  out = flag ? 1 : 0;
  return true;
}

bool IntegerVariable::Read(const Variant& value, Value& out) {
  int integer = 0;
  // Only a script integer is accepted, as in read_integer.
  if (!read_integer(value, integer)) return false;
  out = integer;
  return true;
}

bool FloatingPointVariable::Read(const Variant& value, Value& out) { return value.Get(out); }

bool IdentifierVariable::Read(const Variant& value, Value& out) { return read_ident(value, out); }

template <class Variable>
void ScriptEvent_Variable<Variable>::Init(const HBHandle<Qel::StructInterface>& description) {
  variable_ = ident_member(description, "variable_name");
  // The ordering flag comes from the variable kind, which blocks ordering operators on Boolean and
  // identifier values.
  operator_ = ScriptEventOperatorOf(ident_member(description, "operator"), Variable::kOrdered);
  // A failed read keeps value_ at Value{}, which is 0, false or 0.0.
  Variable::Read(member(description, "value"), value_);
  progress_.TakeFlag();
}

template <class Variable>
bool ScriptEvent_Variable<Variable>::compare(Value incoming) const {
  // The incoming value is on the left: with LessThan and value_ 5, an incoming 3 holds. A NaN
  // incoming float is false for every case except NotEqualTo.
  switch (operator_) {
    case kOperatorEqualTo: return incoming == value_;
    case kOperatorNotEqualTo: return incoming != value_;
    case kOperatorLessThan: return incoming < value_;
    case kOperatorLessThanEqualTo: return incoming <= value_;
    case kOperatorGreaterThan: return incoming > value_;
    case kOperatorGreaterThanEqualTo: return incoming >= value_;
    case kOperatorNone: break;
  }
  // kOperatorNone falls through to false.
  return false;
}

template <class Variable>
int ScriptEvent_Variable<Variable>::HandleEvent(const ScriptEvent* incoming) {
  const auto* event = same_kind<ScriptEvent_Variable>(this, incoming);
  if (event == nullptr || event->variable_ != variable_) return kScriptEventIgnored;
  const bool holds = compare(event->value_);
  // The flag follows each comparison, so a later failing value clears an earlier fulfilment.
  progress_.SetFlag(holds);
  // A failed comparison still answers Taken, which stops the manager's search.
  return holds ? kScriptEventComplete : kScriptEventTaken;
}

template <class Variable>
bool ScriptEvent_Variable<Variable>::SetIncoming(const Variant& first, const Variant& second) {
  if (!read_ident(first, variable_)) return false;
  // A missing second value leaves value_ at its default.
  Variable::Read(second, value_);
  return true;
}

template class ScriptEvent_Variable<BooleanVariable>;
template class ScriptEvent_Variable<IntegerVariable>;
template class ScriptEvent_Variable<FloatingPointVariable>;
template class ScriptEvent_Variable<IdentifierVariable>;

// ---- creation by type -----------------------------------------------------------------------

namespace {

template <class Kind>
ScriptEvent* make() {
  // Allocation goes through the kind's own operator new from Mem::Allocated.
  return new Kind();
}

struct KindRow {
  const char* type;
  ScriptEvent* (*make)();
};

// Type names reuse the kind constants where they exist, so a row and its class cannot drift apart.
constexpr KindRow kKinds[] = {
    {kGoToKind.type, &make<ScriptEvent_GoTo>},
    {"Kill", &make<ScriptEvent_Kill>},
    {"Collect", &make<ScriptEvent_Collect>},
    {kTalkToKind.type, &make<ScriptEvent_TalkTo>},
    {"UseItem", &make<ScriptEvent_UseItem>},
    {kActivateObjectKind.type, &make<ScriptEvent_ActivateObject>},
    {kCastSpellKind.type, &make<ScriptEvent_CastSpell>},
    {kObjectStatusKind.type, &make<ScriptEvent_ObjectStatus>},
    {kNPCStatusKind.type, &make<ScriptEvent_NPCStatus>},
    {kTimerExpiredKind.type, &make<ScriptEvent_TimerExpired>},
    {kTimerPeriodKind.type, &make<ScriptEvent_TimerPeriod>},
    {kTriggerActivatedKind.type, &make<ScriptEvent_TriggerActivated>},
    {kTriggerDeactivatedKind.type, &make<ScriptEvent_TriggerDeactivated>},
    {kOnTransitionKind.type, &make<ScriptEvent_OnTransition>},
    {BooleanVariable::kType, &make<ScriptEvent_GlobalBooleanVariable>},
    {IntegerVariable::kType, &make<ScriptEvent_GlobalIntegerVariable>},
    {FloatingPointVariable::kType, &make<ScriptEvent_GlobalFloatingPointVariable>},
    {IdentifierVariable::kType, &make<ScriptEvent_GlobalIdentifierVariable>},
};

}  // namespace

ScriptEvent* NewScriptEvent(checksum32 type) {
  for (const KindRow& row : kKinds) {
    // Example: a type whose checksum equals that of "Kill" builds a new ScriptEvent_Kill. The
    // first matching row wins.
    if (crc(row.type) == type) return row.make();
  }
  return nullptr;
}

bool CarriesActivatingObject(checksum32 kind) {
  // The same four kinds have carries_activating_object set, but that field is not read here, so a
  // change to one must be made in both places.
  for (const NamedFlagKind* flag_kind :
       {&kGoToKind, &kActivateObjectKind, &kTriggerActivatedKind, &kTriggerDeactivatedKind}) {
    if (crc(flag_kind->type) == kind) return true;
  }
  return false;
}

// ---- one sequence's conditions --------------------------------------------------------------

void ScriptEventsManager::AddScriptEvents(const HBHandle<Qel::ArrayInterface>& events) {
  // An empty handle adds nothing.
  if (!events) return;
  const int count = events->Entries();
  for (int i = 0; i < count; ++i) {
    Variant element;
    HBHandle<Qel::StructInterface> description;
    // Elements that are not non-empty structs are skipped silently.
    if (events->GetValueByIndex(i, element) && element.Get(description) && description) {
      add_script_event(description);
    }
  }
}

void ScriptEventsManager::add_script_event(const HBHandle<Qel::StructInterface>& description) {
  checksum32 type = 0;
  // A type that is missing or not an identifier is skipped, just as an unknown type is.
  if (!read_ident(member(description, "type"), type)) return;
  ScriptEvent* condition = NewScriptEvent(type);
  if (condition == nullptr) return;
  // Init runs before Append, so each condition takes its progress memory in array order.
  condition->Init(description);
  conditions_.Append(&condition->node_);
}

int ScriptEventsManager::HandleEvent(const ScriptEvent* incoming) {
  if (incoming == nullptr) return kScriptEventIgnored;
  for (ScriptEvent* condition : conditions_) {
    // The kind is checked here before the virtual call.
    if (condition->GetKind() != incoming->GetKind()) continue;
    const int result = condition->HandleEvent(incoming);
    // Taken or Complete ends the search. With two Kill conditions on the same target, only the
    // first ever counts.
    if (result >= kScriptEventTaken) return result;
  }
  return kScriptEventIgnored;
}

}  // namespace Obj
