#include "game/cooking/game_element_registry.h"

#include <cstdint>

#include "obj/element_factory.h"
#include "obj/dynamic_partition_element.h"
#include "obj/elements/actionable_item_element.h"
#include "obj/elements/bounds_collision_element.h"
#include "obj/elements/death_element.h"
#include "obj/elements/dispatcher_element.h"
#include "obj/elements/gesture_element.h"
#include "obj/elements/gesture_element_manager.h"
#include "obj/elements/input_element.h"
#include "obj/elements/quest_spawn_control_element.h"
#include "obj/elements/random_spawn_control_element.h"
#include "obj/elements/spawner_element.h"
#include "obj/elements/state_machine_element.h"
#include "obj/elements/state_sequence_element.h"
#include "obj/elements/trigger_element.h"
#include "obj/elements/user_data_element.h"
#include "obj/elements/zone_element.h"
#include "obj/static_partition_element.h"

namespace Obj {

namespace {

enum class Owner : uint8_t { kEngine, kGame };

struct Row {
  Owner owner;
  ElementRegistration type;
};

// A type with a manager of its own, whose class is the element class's name followed by
// "Manager"; a null category is none.
template <class TElement, class TManager>
constexpr Row managed(Owner owner, const char* name, uint32_t order, uint32_t count,
                      const char* category = nullptr) {
  return {owner, {name, &TElement::s_Create, &CreateManager<TManager>, order, sizeof(TElement), count, category}};
}

// A type with a plain pool and no manager; only the engine has these.
template <class TElement>
constexpr Row pool_only(const char* name, uint32_t count) {
  return {Owner::kEngine, {name, &TElement::s_Create, nullptr, 0, sizeof(TElement), count, nullptr}};
}

constexpr Owner kEngine = Owner::kEngine;

// Every element type, in registration order: the engine's types, then the game's. A type
// joins at its place once its element class exists.
constexpr Row kRows[] = {
    // The engine's types with a manager.
    managed<DynamicPartitionElement, DynamicPartitionElementManager>(kEngine, "dynamic_partition",
                                                                     DynamicPartitionElementManager::kOrder,
                                                                     DynamicPartitionElementManager::kCount),
    managed<StateMachineElement, StateMachineElementManager>(kEngine, "state_machine",
                                                             StateMachineElementManager::kOrder,
                                                             StateMachineElementManager::kCount),
    managed<StateSequenceElement, StateSequenceElementManager>(kEngine, "state_sequence",
                                                               StateSequenceElementManager::kOrder,
                                                               StateSequenceElementManager::kCount),
    managed<InputElement, InputElementManager>(kEngine, "input", InputElementManager::kOrder,
                                               InputElementManager::kCount),
    managed<BoundsCollisionElement, BoundsCollisionElementManager>(kEngine, "bounds_collision",
                                                                   BoundsCollisionElementManager::kOrder,
                                                                   BoundsCollisionElementManager::kCount),
    managed<TriggerElement, TriggerElementManager>(kEngine, "trigger", TriggerElementManager::kOrder,
                                                   TriggerElement::kCount, "trigger"),
    managed<ActionableItemElement, ActionableItemElementManager>(kEngine, "actionable_item",
                                                                 ActionableItemElementManager::kOrder,
                                                                 ActionableItemElement::kCount, "trigger"),
    managed<DeathElement, DeathElementManager>(kEngine, "death", DeathElementManager::kOrder,
                                               DeathElementManager::kCount),
    managed<SpawnerElement, SpawnerElementManager>(kEngine, "spawner", SpawnerElementManager::kOrder,
                                                   SpawnerElementManager::kCount, "spawner"),
    managed<GestureElement, GestureElementManager>(kEngine, "gesture", GestureElementManager::kOrder,
                                                   GestureElementManager::kCount),
    // The engine's types with a plain pool.
    pool_only<StaticPartitionElement>("static_partition", StaticPartitionElement::kCount),
    pool_only<DispatcherElement>("dispatcher", DispatcherElement::kCount),
    pool_only<UserDataElement>("user_data", UserDataElement::kCount),
    pool_only<ZoneElement>("zone", ZoneElement::kCount),
    pool_only<RandomSpawnControlElement>("random_spawn_control", RandomSpawnControlElement::kCount),
    pool_only<QuestSpawnControlElement>("quest_spawn_control", QuestSpawnControlElement::kCount),
    // The game's types, each with a manager.
};

// A row that cannot be registered (its name is taken, or its manager cannot be made) is
// left out; the others still are.
void register_rows(Owner owner) {
  if (g_ElementFactory == nullptr) return;
  for (const Row& row : kRows) {
    if (row.owner == owner) g_ElementFactory->Register(row.type);
  }
}

}  // namespace

void s_register_zav_elements() { register_rows(Owner::kEngine); }

void RegisterGameElements() {
  s_register_zav_elements();
  register_rows(Owner::kGame);
}

ElementTypeCount CountElementTypes() {
  ElementTypeCount count;
  if (g_ElementFactory == nullptr) return count;
  for (const ElementDesc* desc : g_ElementFactory->GetElementDescs()) {
    ++count.registered;
    if (desc->has_manager != 0) ++count.managed;
  }
  return count;
}

}  // namespace Obj
