/*
 * Implements the spawner element and its manager. Initialize reads the description keys into the
 * limits, resets the counters and allocates two parallel slot arrays of max_spawn_ entries. Spawn
 * fills the first slot whose handle no longer resolves, and forget empties the slot of a unit that
 * is reported killed or removed. On each frame with a nonzero step, the manager calls every active
 * spawner's Update with the game time, which chooses between a full refill and one spawn per
 * interval. The owner object holds a reference to each spawned unit from set_slot until forget
 * drops it.
 */
#include "obj/elements/spawner_element.h"

#include "engine/game_net_id.h"
#include "engine/game_timer.h"
#include "engine/unit_manager.h"
#include "obj/description.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "script/host/host_objects.h"

namespace Obj {

namespace {

constexpr checksum32 kCreatureId = 0xF0654FB7;       // "creature_id"
constexpr checksum32 kMinSpawn = 0x0B038352;         // "min_spawn"
constexpr checksum32 kMaxSpawn = 0xDCE83113;         // "max_spawn"
constexpr checksum32 kSpawnInterval = 0x787181F3;    // "spawn_interval"
constexpr checksum32 kMaxTotalSpawned = 0x8A286AA0;  // "max_total_spawned"
constexpr checksum32 kAutoSpawn = 0x66745FE3;        // "auto_spawn"

// Falls back to 0 when there is no timer, so the spawn times stamped from it then stay at 0.
uint32_t game_time() { return Tmr::g_Manager != nullptr ? Tmr::g_Manager->GetGameTime() : 0; }

// The message's value as a unit object, only when it names a live one.
Object* unit_of(const GameMessage& message) {
  void* pointer = message.GetPointer();
  // The message pointer is cast only after the host object registry confirms it is a live object,
  // so a stale pointer in a message yields null.
  if (!Script::HostObjects::IsLive(Script::HostObjectKind::Object, pointer)) return nullptr;
  return static_cast<Object*>(pointer);
}

}  // namespace

SpawnerElementManager* SpawnerElementManager::g_SpawnerManager = nullptr;

SpawnerElement::~SpawnerElement() { free_slots(); }

bool SpawnerElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  Description::GetIdentCRC(description, kCreatureId, creature_id_);
  Description::Get(description, kMinSpawn, min_spawn_);
  Description::Get(description, kMaxSpawn, max_spawn_);
  int seconds = 0;
  // The seconds are multiplied by 1000: a value of 30 gives 30000. A missing key keeps the default
  // of 600000.
  if (Description::Get(description, kSpawnInterval, seconds)) spawn_interval_ = static_cast<uint32_t>(seconds) * 1000u;
  Description::Get(description, kMaxTotalSpawned, max_total_spawned_);
  bool auto_spawn = false;
  // auto_spawn can only turn the spawner on; a false or missing value leaves enabled_ as it was.
  if (Description::Get(description, kAutoSpawn, auto_spawn) && auto_spawn) enabled_ = true;
  total_spawned_ = 0;
  live_ = 0;
  last_spawn_time_ = 0;
  // Old arrays are released before new ones are made, so a second Initialize does not leak. If
  // allocation fails, max_spawn_ drops to 0 and get_open_slot then always answers -1.
  free_slots();
  if (max_spawn_ > 0 && !make_slots()) max_spawn_ = 0;
  return true;
}

void SpawnerElement::free_slots() {
  Mem::DeleteArray(network_ids_);
  Mem::DeleteArray(slots_);
  network_ids_ = nullptr;
  slots_ = nullptr;
}

// Both arrays or neither: a spawner whose slots cannot be had has none.
bool SpawnerElement::make_slots() {
  // max_spawn_ is positive here because Initialize checks it first, so the cast cannot wrap.
  const auto count = static_cast<size_t>(max_spawn_);
  network_ids_ = Mem::NewArray<uint32_t>(count);
  slots_ = Mem::NewArray<ObjectHandle>(count);
  if (network_ids_ == nullptr || slots_ == nullptr) {
    free_slots();
    return false;
  }
  for (size_t slot = 0; slot < count; ++slot) {
    network_ids_[slot] = kNoNetworkId;
    slots_[slot] = ObjectHandle{};
  }
  return true;
}

int32_t SpawnerElement::get_open_slot() {
  if (slots_ == nullptr || g_Manager == nullptr) return -1;
  for (int32_t slot = 0; slot < max_spawn_; ++slot) {
    // A slot counts as open when it is empty or when its handle no longer resolves to an object,
    // so a unit that is destroyed without a message still frees its slot.
    if (slots_[slot].IsEmpty() || g_Manager->GetObject(slots_[slot]) == nullptr) return slot;
  }
  return -1;
}

void SpawnerElement::set_slot(int32_t slot, Object* unit) {
  if (slots_ == nullptr || slot < 0 || slot >= max_spawn_ || unit == nullptr) return;
  slots_[slot] = unit->GetHandle();
  network_ids_[slot] = static_cast<uint32_t>(GameNetId::GetID(unit));
  // The owner takes a reference so that it hears about the unit; forget releases that reference.
  if (GetOwner() != nullptr) GetOwner()->MakeReference(unit);
}

bool SpawnerElement::Spawn(const Math::Vector& position, uint32_t network_id, bool) {
  const int32_t slot = get_open_slot();
  // No counter or slot is touched before the unit exists, so every failure path leaves the spawner
  // unchanged.
  if (!enabled_ || slot < 0 || Unit::g_Manager == nullptr) return false;
  const checksum32 zone = GetOwner() != nullptr ? GetOwner()->GetZoneName() : 0;
  Object* unit = Unit::g_Manager->SpawnByKey(position, creature_id_, zone, true);
  if (unit == nullptr) return false;
  // kNoNetworkId keeps whatever id the unit manager gave the unit.
  if (network_id != kNoNetworkId) GameNetId::SetID(unit, static_cast<int32_t>(network_id));
  set_slot(slot, unit);
  if (GetOwner() != nullptr) {
    NullGameMessage spawned(kCreatureSpawned);
    GetOwner()->Notify(spawned, false);
  }
  ++live_;
  ++total_spawned_;
  // Stamping the time restarts the interval that due measures.
  last_spawn_time_ = game_time();
  return true;
}

bool SpawnerElement::total_reached() const {
  // A limit of 0 means no limit. Example: with a limit of 5 and a total of 5, the answer is true
  // and no more spawns happen.
  return max_total_spawned_ != 0 && total_spawned_ >= static_cast<uint32_t>(max_total_spawned_);
}

void SpawnerElement::Update(uint32_t now) {
  // Example: with an interval of 600000 and a last spawn at 1000, nothing happens until now passes
  // 601000. A held spawner is skipped entirely.
  if (!enabled_ || !(last_spawn_time_ + spawn_interval_ < now) || hold_ || total_reached()) return;
  const Math::Vector position = GetOwner() != nullptr ? GetOwner()->GetWorldPos() : Math::Vector{};
  // Example: with max 4, min 2 and live 1, count starts at 3, so three spawns are tried; the loop
  // stops early on the first failure or when the total limit is reached.
  if (live_ == 0 || live_ < min_spawn_) {
    // Below the minimum: refill every slot at once.
    for (int32_t count = max_spawn_ - live_; count > 0 && !total_reached(); --count) {
      if (!Spawn(position, kNoNetworkId, false)) return;
    }
    return;
  }
  // A spawn restarts the interval, so this adds one unit per interval.
  while (due(now) && !total_reached()) {
    if (!Spawn(position, kNoNetworkId, false)) return;
  }
}

void SpawnerElement::HandleMessage(GameMessage& message) {
  switch (message.GetId()) {
    case kCreatureKilled:
    case kCreatureRemoved:
      // Dropping the unit also restarts the interval, so a replacement waits a full interval from
      // the death rather than from the last spawn.
      forget(unit_of(message));
      last_spawn_time_ = game_time();
      break;
    case kHold:
      hold_ = true;
      break;
    default:
      break;
  }
}

void SpawnerElement::forget(Object* unit) {
  if (unit == nullptr || slots_ == nullptr || g_Manager == nullptr) return;
  for (int32_t slot = 0; slot < max_spawn_; ++slot) {
    // Only the first slot holding this unit is cleared, and live_ drops by one. A unit that is in
    // no slot leaves everything unchanged.
    if (slots_[slot].IsEmpty() || g_Manager->GetObject(slots_[slot]) != unit) continue;
    slots_[slot].id = 0;
    network_ids_[slot] = kNoNetworkId;
    --live_;
    // Releases the reference taken in set_slot.
    if (GetOwner() != nullptr) GetOwner()->DeleteReference(unit, true);
    return;
  }
}

SpawnerElementManager::SpawnerElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count)
    : ElementManager(order, size, count) {
  // The element pool is built and the manager makes itself g_SpawnerManager as part of
  // construction.
  CreateElementPool(name, size, "SpawnerElement");
  Initialize();
}

void SpawnerElementManager::Initialize() { g_SpawnerManager = this; }

void SpawnerElementManager::Uninitialize() {
  if (g_SpawnerManager == this) g_SpawnerManager = nullptr;
}

void SpawnerElementManager::Update() {
  // A zero step means game time did not advance this frame, so no spawner runs.
  if (Tmr::g_Manager == nullptr || Tmr::g_Manager->GetStep() == 0) return;
  const uint32_t now = Tmr::g_Manager->GetGameTime();
  ForEachActive<SpawnerElement>([now](SpawnerElement& spawner) { spawner.Update(now); });
}

bool RegisterSpawnerElement() {
  return g_ElementFactory != nullptr &&
         g_ElementFactory->Register({"spawner", &SpawnerElement::s_Create, &CreateManager<SpawnerElementManager>,
                                     SpawnerElementManager::kOrder, sizeof(SpawnerElement),
                                     SpawnerElementManager::kCount, "spawner"});
}

}  // namespace Obj
