#pragma once
// Player characters: up to 32 players, each standing for one player's object, an object
// whose dispatcher element dispatches to the character the player controls now. The
// manager tells which player an object belongs to and which player is local, and creates
// players from script descriptions through the script module "player". The game never
// makes the manager (g_Manager stays null) nor registers the module's natives.
//
// Main thread only.

#include <array>
#include <cstdint>

#include "core/mem.h"
#include "obj/object_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {
class DispatcherElement;
class Object;
}  // namespace Obj

namespace PC {

class Player : public Mem::Allocated {
 public:
  // Takes the object's dispatcher element; the character it dispatches to becomes
  // persistent and joins the player group.
  explicit Player(Obj::Object* object);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The player's object, or null when it is gone.
  Obj::Object* GetObject();
  // The object's dispatcher, or null when the object has none or is gone.
  Obj::DispatcherElement* GetDispatcher();
  int32_t GetIndex() const { return index_; }

 private:
  Obj::ObjectHandle handle_;
  Obj::DispatcherElement* dispatcher_ = nullptr;
  int32_t index_ = -1;

  friend class Manager;
};

class Manager : public Mem::Allocated {
 public:
  static constexpr int kMaxPlayers = 32;
  // The object group bit that marks player characters.
  static constexpr uint8_t kPlayerGroup = 0x01;

  Manager() = default;
  ~Manager() { Clear(); }
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Runs "SetupUserObject" of the module "player" with [a, b]; its result's "user_obj"
  // becomes the player, which goes into *slot (or the first free slot), and its "pc_obj"
  // is returned. Null, with nothing kept, when the script gives no player object with a
  // dispatcher or the player finds no slot.
  Obj::Object* CreatePlayer(const Qel::HBHandle<Qel::StructInterface>& a, const Qel::HBHandle<Qel::StructInterface>& b,
                            int* slot);
  // Null past the last slot, for an empty slot, or when the player's object is gone.
  Player* GetPlayerByIndex(uint32_t index);
  // The first player, by slot, whose dispatcher may dispatch to the object.
  Player* GetPlayerByObjectToDispatch(const Obj::Object* object);
  // The network layer's local player when there is one; otherwise the lowest occupied slot.
  Player* GetLocalPlayer();
  // The local player's character.
  Obj::Object* GetLocalPlayerObject();
  // The object of the player in slot 1.
  Obj::Object* GetRemotePlayerGhost();
  bool IsPlayerObject(const Obj::Object* object);
  bool IsLocalPlayerObject(const Obj::Object* object);
  void Clear();

  // With *slot at 0 or above the player takes that slot, and its former holder the lowest
  // empty one (or is deleted when none is empty). Otherwise the lowest empty slot, written
  // to *slot when given; false when all are taken or *slot lies past the last slot.
  bool add_player(Player* player, int* slot);

 private:
  int first_empty_slot() const;

  std::array<Player*, kMaxPlayers> slots_{};
};

// Never made by this game.
extern Manager* g_Manager;

// "GetPlayerCharacterByIndex", "GetLocalPlayerObject", "IsLocalPlayerObject",
// "CreatePlayer", "Clear", "GetObjectIndex", "GetRemotePlayerGhost".
extern const Qel::NativeFunctionInfo s_player_function_info[];
// Module and file "player"; never registered by this game.
extern const Qel::ModuleInstaller s_player_module_installer;

}  // namespace PC
