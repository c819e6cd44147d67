// The natives of the script module "player", over PC::g_Manager. Without the manager they
// answer as a game without players.

#include "engine/pc_manager.h"
#include "obj/elements/dispatcher_element.h"
#include "obj/script_args.h"

namespace PC {

namespace {

using Obj::ScriptArgs;
using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;

// Leaves result untouched when there is no manager, the first argument is not an integer, or any
// of player, dispatcher or dispatched object is null. Each step is checked before the next is
// reached.
void s_get_player_character_by_index(Handle<ThreadInterface>, Params* params, Variant& result) {
  int index = 0;
  if (g_Manager == nullptr || !ScriptArgs(params).Integer(0, index)) return;
  // A negative index wraps in the cast, so -1 arrives as 4294967295.
  Player* player = g_Manager->GetPlayerByIndex(static_cast<uint32_t>(index));
  Obj::DispatcherElement* dispatcher = player != nullptr ? player->GetDispatcher() : nullptr;
  Obj::Object* character = dispatcher != nullptr ? dispatcher->GetObjectToDispatch() : nullptr;
  if (character != nullptr) result = Obj::ScriptPointerTo(character);
}

void s_get_local_player_object(Handle<ThreadInterface>, Params*, Variant& result) {
  // The local player object is passed on without a null check, even when there is no manager.
  result = Obj::ScriptPointerTo(g_Manager != nullptr ? g_Manager->GetLocalPlayerObject() : nullptr);
}

void s_is_local_player_object(Handle<ThreadInterface>, Params* params, Variant& result) {
  const Obj::Object* object = ScriptArgs(params).GetObject(0);
  // Short-circuit order keeps IsLocalPlayerObject from ever seeing a null object or running
  // without a manager.
  result = g_Manager != nullptr && object != nullptr && g_Manager->IsLocalPlayerObject(object);
}

void s_create_player(Handle<ThreadInterface>, Params* params, Variant& result) {
  Qel::HBHandle<Qel::StructInterface> a;
  Qel::HBHandle<Qel::StructInterface> b;
  const ScriptArgs args(params);
  // Both structs must be present and non-empty; otherwise result stays untouched.
  if (!args.Struct(0, a) || !args.Struct(1, b) || !a || !b) return;
  Obj::Object* character = g_Manager != nullptr ? g_Manager->CreatePlayer(a, b, nullptr) : nullptr;
  if (character != nullptr) {
    result = Obj::ScriptPointerTo(character);
  } else {
    result = false;
  }
}

void s_clear(Handle<ThreadInterface>, Params*, Variant&) {
  if (g_Manager != nullptr) g_Manager->Clear();
}

void s_get_object_index(Handle<ThreadInterface>, Params* params, Variant& result) {
  const Obj::Object* object = ScriptArgs(params).GetObject(0);
  Player* player = g_Manager != nullptr && object != nullptr ? g_Manager->GetPlayerByObjectToDispatch(object) : nullptr;
  // -1 covers three cases: no manager, no object argument, and an object that no player
  // dispatches.
  result = player != nullptr ? static_cast<int>(player->GetIndex()) : -1;
}

void s_get_remote_player_ghost(Handle<ThreadInterface>, Params*, Variant& result) {
  result = Obj::ScriptPointerTo(g_Manager != nullptr ? g_Manager->GetRemotePlayerGhost() : nullptr);
}

}  // namespace

// Script names map to the natives above, and an all-null row closes the table.
const Qel::NativeFunctionInfo s_player_function_info[] = {
    {"GetPlayerCharacterByIndex", &s_get_player_character_by_index, 0},
    {"GetLocalPlayerObject", &s_get_local_player_object, 0},
    {"IsLocalPlayerObject", &s_is_local_player_object, 0},
    {"CreatePlayer", &s_create_player, 0},
    {"Clear", &s_clear, 0},
    {"GetObjectIndex", &s_get_object_index, 0},
    {"GetRemotePlayerGhost", &s_get_remote_player_ghost, 0},
    {nullptr, nullptr, 0},
};

// Namespace-scope constant, so it is constructed during static initialisation, before main runs.
const Qel::ModuleInstaller s_player_module_installer("player", s_player_function_info, "player");

}  // namespace PC
