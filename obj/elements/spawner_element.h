#pragma once
// The spawner element makes its object a spawn point: it keeps up to a fixed number of
// unit objects alive around its object, topping them up at a set interval of game time,
// and forgets each one when told that it was killed or removed. The units come from the
// unit manager by creature key. Its manager runs every spawner once a frame.

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "obj/element.h"
#include "obj/element_manager.h"
#include "obj/object_handle.h"

namespace Obj {

class SpawnerElement : public Element {
 public:
  // checksum32 of "spawner": both the type and the family.
  static constexpr checksum32 kType = 0x024348F6;
  static constexpr uint32_t kNoNetworkId = 0xFFFFFFFF;
  // Messages.
  static constexpr checksum32 kCreatureKilled = 0x8964F4C6;   // "creature_killed"
  static constexpr checksum32 kCreatureRemoved = 0x957B1560;  // "creature_removed"
  static constexpr checksum32 kCreatureSpawned = 0x227FED45;  // "creature_spawned"
  static constexpr checksum32 kHold = 0x1B46A74F;

  static Element* s_Create() { return new SpawnerElement; }

  SpawnerElement() = default;
  ~SpawnerElement() override;

  // A copy with the defaults only: disabled and without slots.
  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  void HandleMessage(GameMessage& message) override;
  // Reads the keys, restarts the counters and makes the slots. Always true.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  bool Load(SaveData*, uint32_t) override { return true; }

  // A unit at the position in the first open slot, given the network id unless it is
  // kNoNetworkId. False when the spawner is disabled, no slot is open or no unit was made.
  bool Spawn(const Math::Vector& position, uint32_t network_id, bool broadcast);
  // The first slot whose unit is gone, or -1 when every slot holds a live unit (or there
  // are none).
  int32_t get_open_slot();
  // The slot holds the unit, which the spawner's object references from now on.
  void set_slot(int32_t slot, Object* unit);

  // One manager pass: the spawns that are due at the game time.
  void Update(uint32_t now);

  bool IsEnabled() const { return enabled_; }
  bool IsHeld() const { return hold_; }
  int32_t GetMaxSpawn() const { return max_spawn_; }
  int32_t GetLive() const { return live_; }
  uint32_t GetTotalSpawned() const { return total_spawned_; }
  uint32_t GetSpawnInterval() const { return spawn_interval_; }
  uint32_t GetLastSpawnTime() const { return last_spawn_time_; }

 private:
  // "spawn_interval" in seconds; one out of range is refused with a message.
  void read_spawn_interval(const Qel::HBHandle<Qel::StructInterface>& description);
  void free_slots();
  bool make_slots();
  void forget(Object* unit);
  bool total_reached() const;
  bool due(uint32_t now) const { return last_spawn_time_ + spawn_interval_ <= now; }

  checksum32 creature_id_ = 0;
  int32_t min_spawn_ = 1;
  int32_t max_spawn_ = 1;
  uint32_t spawn_interval_ = 600000;
  int32_t max_total_spawned_ = 0;
  bool enabled_ = false;
  uint32_t last_spawn_time_ = 0;
  uint32_t total_spawned_ = 0;
  int32_t live_ = 0;
  // Both hold max_spawn_ entries, or are null when there are no slots.
  uint32_t* network_ids_ = nullptr;
  ObjectHandle* slots_ = nullptr;
  bool hold_ = false;
};

class SpawnerElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 6;
  static constexpr uint32_t kCount = 16;

  SpawnerElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count);

  void Initialize() override;
  void Uninitialize() override;
  // Nothing in a frame whose game time did not move.
  void Update() override;

  static SpawnerElementManager* g_SpawnerManager;
};

// Registers the type "spawner" with the element factory: its manager (order 6, a pool of
// 16 elements, category "spawner") joins the object manager's update list. False, with
// nothing kept, when the type is registered already.
bool RegisterSpawnerElement();

}  // namespace Obj
