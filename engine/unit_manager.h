#pragma once
// Unit spawning: a unit is a game object built from a stored script description, found
// by key, placed at a position in a zone. In a networked game the host tells the other
// players of each unit it spawns. The game never makes the manager: g_Manager stays null
// and callers treat that as spawning nothing.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {
class Object;
}

namespace Unit {

// Folded into definition keys: the second word names the record.
struct NameRecord {
  uint32_t word;
  const char* name;
};

class Manager : public Mem::Allocated {
 public:
  // The network message that announces a spawned unit, and its payload's size.
  static constexpr uint8_t kSpawnMessage = 0x20;
  static constexpr int32_t kSpawnPayloadSize = 28;

  Manager();
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The description of the unit with that definition key; false when no memory was left.
  bool AddDefinition(uint32_t key, const Qel::HBHandle<Qel::StructInterface>& description);
  // The records and which of them is current; none (null or count 0) leaves keys as they are.
  void SetNameRecords(const NameRecord* records, uint32_t count) {
    records_ = records;
    record_count_ = count;
  }
  void SetCurrentRecord(uint32_t index) { current_record_ = index; }

  // With local true the unit is spawned here. Otherwise only a network host spawns it,
  // and then tells every player. Null when nothing was spawned.
  Obj::Object* SpawnByKey(Math::Vector position, uint32_t key, checksum32 zone, bool local);
  // The unit's object in the zone at the position; null for an unknown key or when the
  // object cannot be made.
  Obj::Object* spawn_unit(const Math::Vector& position, uint32_t key, checksum32 zone);

 private:
  struct Definition : public Mem::Allocated {
    Link::KeyedNode<Definition> node{this};
    Qel::HBHandle<Qel::StructInterface> description;
  };

  uint32_t definition_key(uint32_t key) const;
  Qel::HBHandle<Qel::StructInterface> placed_description(const Math::Vector& position, uint32_t key) const;
  static void announce(const Obj::Object& object, const Math::Vector& position, uint32_t key, checksum32 zone);

  Link::HashTable<Definition> definitions_{8};
  const NameRecord* records_ = nullptr;
  uint32_t record_count_ = 0;
  uint32_t current_record_ = 0;
};

// Never made by this game.
extern Manager* g_Manager;

}  // namespace Unit
