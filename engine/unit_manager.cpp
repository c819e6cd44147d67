/*
 * Spawns units: the stored script description for a key gets a "pos" array for the spawn point,
 * and the object manager builds the object with the zone's contexts pushed. The object is then
 * added to the partition system if it has both partition elements. SpawnByKey either spawns
 * locally or, only on a network host, spawns and broadcasts a fixed-size big-endian payload to the
 * other players. AddDefinition stores under the key as given, but lookups fold in the current name
 * record, so with records set a definition must be stored under the folded key. The manager owns
 * every Definition and deletes them when it is destroyed.
 */
#include "engine/unit_manager.h"

#include "core/bytes.h"
#include "engine/assetman.h"
#include "engine/game_net.h"
#include "engine/game_net_id.h"
#include "obj/base_partition_element.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/partition.h"
#include "obj/partitionable_element.h"
#include "script/host/script_manager.h"
#include "script/vm/qelvm_array.h"

namespace Unit {

Manager* g_Manager = nullptr;

namespace {

// Pushes the zone on the asset manager, the partition system and the object manager, in
// that order, and pops what it pushed in reverse order.
class ZoneContexts {
 public:
  // Each push is tried only when its manager exists, and each flag records whether that push
  // succeeded, so the destructor pops only what was pushed.
  explicit ZoneContexts(checksum32 zone) {
    assets_ = Asset::g_Manager != nullptr && Asset::g_Manager->PushZoneContext(zone);
    partitions_ = Obj::g_PartitionSystem != nullptr && Obj::g_PartitionSystem->PushZoneContext(zone);
    objects_ = Obj::g_Manager != nullptr && Obj::g_Manager->PushZoneContext(zone);
  }
  // The pops run in the reverse of the pushes, so the three contexts unwind like a stack.
  ~ZoneContexts() {
    if (objects_) Obj::g_Manager->PopZoneContext();
    if (partitions_) Obj::g_PartitionSystem->PopZoneContext();
    if (assets_) Asset::g_Manager->PopZoneContext();
  }
  // A copy would pop the same contexts a second time.
  ZoneContexts(const ZoneContexts&) = delete;
  ZoneContexts& operator=(const ZoneContexts&) = delete;

 private:
  bool assets_;
  bool partitions_;
  bool objects_;
};

}  // namespace

Manager::Manager() = default;

// Every Definition that AddDefinition inserted is still in the table, so this loop frees them all.
Manager::~Manager() {
  Link::HashTable<Definition>::Iterator iterator;
  for (Definition* definition = iterator.GetFirst(definitions_); definition != nullptr;
       definition = iterator.GetNext()) {
    delete definition;
  }
}

// If Insert fails, the new Definition is freed and false is returned, so nothing new stays in the
// table.
bool Manager::AddDefinition(uint32_t key, const Qel::HBHandle<Qel::StructInterface>& description) {
  auto* definition = new Definition;
  if (definition == nullptr) return false;
  definition->description = description;
  if (!definitions_.Insert(&definition->node, key)) {
    delete definition;
    return false;
  }
  return true;
}

// The current record's name folded into the key, when there is a current record.
uint32_t Manager::definition_key(uint32_t key) const {
  // An index past the records falls back to the raw key. For example, with count 2 and current 2,
  // the key is returned unchanged, and so is any key when the count is 0.
  if (records_ == nullptr || current_record_ >= record_count_) return key;
  return Crc::GenerateCRCFromString(records_[current_record_].name, key);
}

// A local spawn skips the host check and sends nothing. Otherwise, without a network manager that
// has a host bit, nothing is spawned and null is returned.
Obj::Object* Manager::SpawnByKey(Math::Vector position, uint32_t key, checksum32 zone, bool local) {
  if (local) return spawn_unit(position, key, zone);
  if (GameNet::g_Manager == nullptr || (GameNet::g_Manager->GetFlags() & GameNet::Manager::kHostBits) == 0) {
    return nullptr;
  }
  Obj::Object* object = spawn_unit(position, key, zone);
  if (object != nullptr) announce(*object, position, key, zone);
  return object;
}

// Position x, y, z, w, the unit key, the object's network id and the zone, to every player.
void Manager::announce(const Obj::Object& object, const Math::Vector& position, uint32_t key, checksum32 zone) {
  // The layout is bytes 0–15 for the four position floats, 16 for the key, 20 for the network id
  // and 24 for the zone, which adds up to the 28 bytes of kSpawnPayloadSize.
  uint8_t payload[kSpawnPayloadSize];
  for (int i = 0; i < 4; ++i) Bytes::StoreBEF32(payload + 4 * i, position[i]);
  Bytes::StoreBE32(payload + 16, key);
  Bytes::StoreBE32(payload + 20, static_cast<uint32_t>(GameNetId::GetID(&object)));
  Bytes::StoreBE32(payload + 24, zone);
  Net::Message message(kSpawnMessage);
  message.data = payload;
  message.length = kSpawnPayloadSize;
  GameNet::g_Manager->PlayerBroadcastMessage(message, GameNet::Manager::kSkipLocal, 0);
}

// {"pos" = [x, y, z]} with the definition merged in, so the spawn position wins.
Qel::HBHandle<Qel::StructInterface> Manager::placed_description(const Math::Vector& position, uint32_t key) const {
  // The lookup uses the folded key. An unknown key, or a missing script manager, yields an empty
  // handle, which spawn_unit treats as nothing to spawn.
  const Definition* definition = definitions_.Find(definition_key(key));
  if (definition == nullptr || Script::g_Manager == nullptr) return {};
  Qel::HBHandle<Qel::StructInterface> description = Script::g_Manager->NewStruct(4);
  Qel::HBHandle<Qel::ArrayInterface> pos = Script::g_Manager->NewArray(3);
  // If either allocation fails, no description is built.
  if (!description || !pos) return {};
  for (int i = 0; i < 3; ++i) {
    Qel::Variant component;
    component = position[i];
    pos->SetValueByIndex(i, component);
  }
  Qel::Variant pos_value;
  pos_value = pos;
  description->AddValueByIdentString("pos", pos_value, false, false);
  // A definition with an empty description still spawns, with only "pos" in it.
  if (definition->description) description->Merge(definition->description, false, false);
  return description;
}

Obj::Object* Manager::spawn_unit(const Math::Vector& position, uint32_t key, checksum32 zone) {
  // The description is built before the zone contexts are pushed, so only object creation and what
  // follows run inside them.
  const Qel::HBHandle<Qel::StructInterface> description = placed_description(position, key);
  if (!description || Obj::g_Manager == nullptr) return nullptr;
  // The contexts stay pushed until return, which covers CreateObject, the partition add and
  // SetWorldPos, and they are popped on the failure path too.
  const ZoneContexts contexts(zone);
  Obj::Object* object = Obj::g_Manager->CreateObject(description);
  if (object == nullptr) return nullptr;
  if (object->GetElement(Obj::PartitionableElement::kInstanceClass) != nullptr &&
      object->GetElement(Obj::BasePartitionElement::kBaseName) != nullptr && Obj::g_PartitionSystem != nullptr) {
    Obj::g_PartitionSystem->AddObject(object);
  }
  object->SetWorldPos(position, true, true);
  // This is the key as the caller gave it, not the folded lookup key.
  object->SetUnitKey(key);
  return object;
}

}  // namespace Unit
