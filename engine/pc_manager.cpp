/*
 * A Player remembers its object by handle and resolves it through the object manager on every
 * call, so a destroyed object reads as null; its cached dispatcher is handed out only while that
 * object exists. The Manager owns up to 32 players in fixed slots and deletes them on Clear or
 * destruction. CreatePlayer runs the script, wraps its user object in a Player and places it with
 * add_player. Lookups find players through each dispatcher's dispatchable list, and the local
 * player through the network layer's player ID when that layer exists.
 */
#include "engine/pc_manager.h"

#include "engine/game_net.h"
#include "obj/elements/dispatcher_element.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"
#include "script/vm/qelvm_array.h"

namespace PC {

Manager* g_Manager = nullptr;

namespace {

constexpr checksum32 kUserObj = 0x528F4A18;  // "user_obj"
constexpr checksum32 kPcObj = 0xB1C44C8A;    // "pc_obj"

// Null when the struct is empty, lacks the key, or its value names no host object of kind Object.
Obj::Object* object_member(const Qel::HBHandle<Qel::StructInterface>& result, checksum32 key) {
  Qel::Variant value;
  if (!result || !result->GetValueByKeyCRC(key, value)) return nullptr;
  return static_cast<Obj::Object*>(Script::HostObjects::Find(value, Script::HostObjectKind::Object));
}

// The struct "SetupUserObject" of "player" gives for [a, b]; empty without a script host.
Qel::HBHandle<Qel::StructInterface> setup_user_object(const Qel::HBHandle<Qel::StructInterface>& a,
                                                      const Qel::HBHandle<Qel::StructInterface>& b) {
  // The empty handle makes object_member answer null, so CreatePlayer returns null.
  if (Script::g_Manager == nullptr) return {};
  Qel::HBHandle<Qel::ArrayInterface> arguments = Script::g_Manager->NewArray(2);
  if (!arguments) return {};
  Qel::Variant value;
  value = a;
  arguments->SetValueByIndex(0, value);
  value = b;
  arguments->SetValueByIndex(1, value);
  Qel::HBHandle<Qel::StructInterface> result;
  Script::g_Manager->ExecuteScript("player", "SetupUserObject", arguments).Get(result);
  return result;
}

}  // namespace

Player::Player(Obj::Object* object) {
  // A null object leaves the handle empty, so GetObject and GetDispatcher always answer null.
  if (object == nullptr) return;
  dispatcher_ = static_cast<Obj::DispatcherElement*>(object->GetElement(Obj::DispatcherElement::kType));
  if (dispatcher_ != nullptr) {
    Obj::Object* character = dispatcher_->GetObjectToDispatch();
    if (character != nullptr) {
      // Only the character dispatched to at construction is marked; later characters are not
      // marked here.
      character->SetIsPersistent(true, false);
      character->AddToGroupMask(Manager::kPlayerGroup);
    }
  }
  handle_ = object->GetHandle();
}

Obj::Object* Player::GetObject() {
  // An empty handle or a missing object manager answers null without a lookup.
  if (handle_.IsEmpty() || Obj::g_Manager == nullptr) return nullptr;
  return Obj::g_Manager->GetObject(handle_);
}

// The element lives and dies with its object, so it is only reached through the object.
Obj::DispatcherElement* Player::GetDispatcher() { return GetObject() != nullptr ? dispatcher_ : nullptr; }

Obj::Object* Manager::CreatePlayer(const Qel::HBHandle<Qel::StructInterface>& a,
                                   const Qel::HBHandle<Qel::StructInterface>& b, int* slot) {
  const Qel::HBHandle<Qel::StructInterface> result = setup_user_object(a, b);
  Obj::Object* user_object = object_member(result, kUserObj);
  // Checked before the Player exists, so a kept player has a dispatcher at construction.
  if (user_object == nullptr || user_object->GetElement(Obj::DispatcherElement::kType) == nullptr) return nullptr;
  auto* player = new Player(user_object);
  if (player == nullptr) return nullptr;
  // Fails only when no slot is requested and all are taken, or when the requested slot is 32 or
  // more.
  if (!add_player(player, slot)) {
    delete player;
    return nullptr;
  }
  // Read from the same script result; may be null even though the player was kept.
  return object_member(result, kPcObj);
}

Player* Manager::GetPlayerByIndex(uint32_t index) {
  if (index >= kMaxPlayers) return nullptr;
  Player* player = slots_[index];
  // A slot whose object is gone reads as empty here but stays occupied.
  return player != nullptr && player->GetObject() != nullptr ? player : nullptr;
}

Player* Manager::GetPlayerByObjectToDispatch(const Obj::Object* object) {
  for (Player* player : slots_) {
    if (player == nullptr) continue;
    // Null for players whose object is gone, so they never match.
    Obj::DispatcherElement* dispatcher = player->GetDispatcher();
    if (dispatcher != nullptr && dispatcher->IsInDispatchableList(object)) return player;
  }
  return nullptr;
}

Player* Manager::GetLocalPlayer() {
  if (GameNet::g_Manager != nullptr) {
    const int32_t id = GameNet::g_Manager->GetLocalPlayerID();
    // A negative ID or an empty slot falls through to the slot scan.
    Player* player = id >= 0 ? GetPlayerByIndex(static_cast<uint32_t>(id)) : nullptr;
    if (player != nullptr) return player;
  }
  // Unlike GetPlayerByIndex, this scan takes the first non-null slot without checking its object.
  for (Player* player : slots_) {
    if (player != nullptr) return player;
  }
  return nullptr;
}

Obj::Object* Manager::GetLocalPlayerObject() {
  Player* player = GetLocalPlayer();
  Obj::DispatcherElement* dispatcher = player != nullptr ? player->GetDispatcher() : nullptr;
  return dispatcher != nullptr ? dispatcher->GetObjectToDispatch() : nullptr;
}

// Slot 1 is fixed; who sits there depends only on placement order and requested slots.
Obj::Object* Manager::GetRemotePlayerGhost() { return slots_[1] != nullptr ? slots_[1]->GetObject() : nullptr; }

bool Manager::IsPlayerObject(const Obj::Object* object) { return GetPlayerByObjectToDispatch(object) != nullptr; }

bool Manager::IsLocalPlayerObject(const Obj::Object* object) {
  // Without the network layer every player's object counts as local.
  if (GameNet::g_Manager == nullptr) return IsPlayerObject(object);
  const int32_t id = GameNet::g_Manager->GetLocalPlayerID();
  // No fallback here: a negative ID or an empty slot answers false.
  Player* player = id >= 0 ? GetPlayerByIndex(static_cast<uint32_t>(id)) : nullptr;
  Obj::DispatcherElement* dispatcher = player != nullptr ? player->GetDispatcher() : nullptr;
  return dispatcher != nullptr && dispatcher->IsInDispatchableList(object);
}

void Manager::Clear() {
  for (Player*& player : slots_) {
    // Deleting null does nothing, so empty slots need no check; every slot is null afterwards.
    delete player;
    player = nullptr;
  }
}

int Manager::first_empty_slot() const {
  for (int index = 0; index < kMaxPlayers; ++index) {
    if (slots_[index] == nullptr) return index;
  }
  // -1 when all 32 slots are taken.
  return -1;
}

bool Manager::add_player(Player* player, int* slot) {
  if (player == nullptr) return false;
  // A null pointer or a negative *slot asks for the lowest free slot.
  if (slot != nullptr && *slot >= 0) {
    if (*slot >= kMaxPlayers) return false;
    Player* earlier = slots_[*slot];
    slots_[*slot] = player;
    player->index_ = *slot;
    // Example: A in slot 0, B in slot 1; adding C at slot 0 puts C there and moves A to slot 2, or
    // deletes A when no slot is free. Re-adding a player to its own slot moves nobody.
    if (earlier != nullptr && earlier != player) {
      const int empty = first_empty_slot();
      if (empty < 0) {
        delete earlier;
      } else {
        slots_[empty] = earlier;
        earlier->index_ = empty;
      }
    }
    return true;
  }
  const int empty = first_empty_slot();
  if (empty < 0) return false;
  slots_[empty] = player;
  player->index_ = empty;
  // Tells the caller which slot was chosen.
  if (slot != nullptr) *slot = empty;
  return true;
}

}  // namespace PC
