/*
 * Checks what Obj::RegisterGameElements leaves behind in the element factory, the memory manager
 * and the object manager. It compares each type's pool, descriptor, manager order, count and
 * category against the table kRegistered. It also checks the order in which descriptors and
 * managers are listed, and where a newly registered manager is placed. Finally it checks that
 * registering again changes nothing and that a full pool refuses to make more elements. The
 * fixture registers the game types on top of the element world, and manager_of finds a type's
 * manager by matching its pool's id to the CRC of the type name.
 */
#include "game/cooking/game_element_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem.h"
#include "game/cooking/elements/game_element.h"
#include "game/cooking/elements/game_element_manager.h"
#include "obj/element_factory.h"
#include "obj/element_manager.h"
#include "obj/elements/gesture_element_manager.h"
#include "obj/manager.h"
#include "tests/support/element_world.h"

namespace {

// The category a manager reports when its row in kRegistered has a null category, as compared in
// the first test.
constexpr checksum32 kNone = 0xFFFFFFFF;

// One expected registration: managed matches the descriptor's has_manager flag, and order is 0 for
// pool-only rows. Count is both the pool's capacity and the manager's count, and pool_name is the
// name the pool reports.
struct Registered {
  const char* name;
  bool managed;
  uint32_t order;
  uint32_t count;
  const char* pool_name;
  const char* category;  // null: none
};

// Every type registered today, in registration order, with the numbers it must carry. A
// pool-only type's pool is named by the type name.
constexpr Registered kRegistered[] = {
    {"dynamic_partition", true, 0, 400, "DynamicPartitionElement", nullptr},
    {"state_machine", true, 68, 500, "StateMachineElement", nullptr},
    {"state_sequence", true, 19, 64, "StateSequenceElement", nullptr},
    {"input", true, 88, 16, "InputElement", nullptr},
    {"bounds_collision", true, 61, 100, "BoundsCollisionElement", nullptr},
    {"trigger", true, 70, 128, "TriggerElement", "trigger"},
    {"actionable_item", true, 71, 16, "ActionableItemElement", "trigger"},
    {"death", true, 113, 200, "DeathElement", nullptr},
    {"spawner", true, 6, 16, "SpawnerElement", "spawner"},
    {"gesture", true, 89, 32, "GestureElement", nullptr},
    {"static_partition", false, 0, 1000, "static_partition", nullptr},
    {"dispatcher", false, 0, 64, "dispatcher", nullptr},
    {"user_data", false, 0, 64, "user_data", nullptr},
    {"zone", false, 0, 16, "zone", nullptr},
    {"random_spawn_control", false, 0, 64, "random_spawn_control", nullptr},
    {"quest_spawn_control", false, 0, 128, "quest_spawn_control", nullptr},
};

// Types, pools and categories are all looked up by the CRC of their name, so every comparison with
// the table goes through this.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// The manager whose pool serves the type, or null.
Obj::ElementManager* manager_of(const char* type) {
  // Managers without a pool are skipped before GetId is called, and the first manager whose pool
  // id equals the type's CRC wins.
  for (Obj::ElementManager* manager : Obj::g_Manager->GetElementManagers()) {
    if (manager->GetPool() != nullptr && manager->GetPool()->GetId() == crc(type)) return manager;
  }
  return nullptr;
}

// A copy in the object manager's own list order, so tests can index it and compare two snapshots
// element by element.
std::vector<Obj::ElementManager*> listed_managers() {
  std::vector<Obj::ElementManager*> managers;
  for (Obj::ElementManager* manager : Obj::g_Manager->GetElementManagers()) managers.push_back(manager);
  return managers;
}

// What a registration could leave behind.
struct MemoryState {
  std::vector<Obj::ElementManager*> managers;
  int descriptors = 0;
  int pool_ranges = 0;
  size_t main_free = 0;
  uint32_t heap_blocks = 0;

  // Defaulted equality compares every field, so a reordered or added manager counts as a change,
  // just as a leaked block or range does.
  bool operator==(const MemoryState&) const = default;
};

MemoryState memory_state() {
  MemoryState state;
  state.managers = listed_managers();
  state.descriptors = Obj::CountElementTypes().registered;
  state.pool_ranges = Mem::g_Manager->GetNumPoolRanges();
  state.main_free = Mem::g_Manager->GetRegion(Mem::region_main)->FreeBytes();
  // Used blocks of the current allocator catch heap allocations that would not show in the main
  // region's free bytes.
  state.heap_blocks = Mem::g_Manager->GetCurrentAllocator()->NumUsedBlocks();
  return state;
}

class GameElementRegistryTest : public Support::ElementWorldTest {
 protected:
  // Registration follows the base set-up, so every test starts with all 16 table types already
  // registered.
  void SetUp() override {
    Support::ElementWorldTest::SetUp();
    Obj::RegisterGameElements();
  }
};

TEST_F(GameElementRegistryTest, EveryTypeHasItsOrderPoolAndCategory) {
  for (const Registered& type : kRegistered) {
    SCOPED_TRACE(type.name);
    // The pool is found through the allocator registered under the type's CRC; the cast fails, and
    // the assertion stops, if that allocator is not a Mem::Pool.
    auto* pool = dynamic_cast<Mem::Pool*>(Mem::g_Manager->GetAllocator(crc(type.name)));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetCount(), type.count);
    EXPECT_EQ(std::string(pool->GetName()), type.pool_name);
    const Obj::ElementDesc* desc = Obj::g_ElementFactory->FindElementDesc(crc(type.name));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->has_manager != 0, type.managed);
    Obj::ElementManager* manager = manager_of(type.name);
    // Pool-only types must have no manager serving their pool, and their pool must not be a linked
    // pool.
    if (!type.managed) {
      EXPECT_EQ(manager, nullptr);
      EXPECT_NE(pool->GetType(), Mem::kTypeLinkedPool);
      continue;
    }
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetPool(), pool);
    EXPECT_EQ(pool->GetType(), Mem::kTypeLinkedPool);
    EXPECT_EQ(manager->GetOrder(), type.order);
    EXPECT_EQ(manager->GetCount(), type.count);
    // A row with a category expects the CRC of its name; for example "actionable_item" expects
    // crc("trigger"), and "death" expects kNone.
    EXPECT_EQ(manager->GetCategory(), type.category != nullptr ? crc(type.category) : kNone);
  }
}

TEST_F(GameElementRegistryTest, TypesAreKeptInTableOrderAndManagersRunHighestOrderFirst) {
  std::vector<checksum32> registered;
  // Descriptors must come back in registration order, which is the table's row order.
  for (const Obj::ElementDesc* desc : Obj::g_ElementFactory->GetElementDescs()) registered.push_back(desc->type);
  std::vector<checksum32> expected;
  for (const Registered& type : kRegistered) expected.push_back(crc(type.name));
  EXPECT_EQ(registered, expected);

  std::vector<uint32_t> orders;
  for (const Obj::ElementManager* manager : listed_managers()) orders.push_back(manager->GetOrder());
  // The ten managed rows sorted by descending order, with dynamic_partition's 0 last, since
  // pool-only types add no manager.
  EXPECT_EQ(orders, (std::vector<uint32_t>{113, 89, 88, 71, 70, 68, 61, 19, 6, 0}));

  const Obj::ElementTypeCount count = Obj::CountElementTypes();
  // Sixteen rows in the table, ten of them managed.
  EXPECT_EQ(count.registered, 16);
  EXPECT_EQ(count.managed, 10);
}

// A type of the game's shape, to place among the registered managers.
class LadleElement : public Obj::GameElement<LadleElement> {
 public:
  static constexpr const char* kTypeName = "test_ladle";
  static constexpr const char* kDerivedName = "test_ladle";
  static constexpr const char* kClassName = "LadleElement";
};
using LadleElementManager = Obj::GameElementManager<LadleElement, Obj::ElementWalk::kStepped>;

// Each case registers one extra type with its own name. A tie goes in front: at 113 the new
// manager stands before death and so first, at 70 it lands between actionable_item (71) and
// trigger (70), and at 0 between spawner (6) and dynamic_partition.
TEST_F(GameElementRegistryTest, ANewManagerStandsBeforeTheFirstOfAnOrderNoHigherThanItsOwn) {
  struct Case {
    uint32_t order;
    const char* after;   // the type listed just before it; null: it stands first
    const char* before;  // the type listed just after it; null: it stands last
  };
  const Case cases[] = {
      {120, nullptr, "death"},  {113, nullptr, "death"},   {90, "death", "gesture"},
      {70, "actionable_item", "trigger"}, {69, "trigger", "state_machine"}, {0, "spawner", "dynamic_partition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    const std::string name = "test_ladle_" + std::to_string(c.order);
    // Registration must succeed each time, so the name is unique per case.
    ASSERT_TRUE(Obj::g_ElementFactory->Register({name.c_str(), &LadleElement::s_Create,
                                                 &Obj::CreateManager<LadleElementManager>, c.order,
                                                 sizeof(LadleElement), 1, nullptr}));
    Obj::ElementManager* ladle = manager_of(name.c_str());
    ASSERT_NE(ladle, nullptr);
    const std::vector<Obj::ElementManager*> managers = listed_managers();
    size_t at = 0;
    while (managers[at] != ladle) ++at;
    // At either end of the list the neighbour is compared as null, which is what a null after or
    // before expects.
    EXPECT_EQ(at == 0 ? nullptr : managers[at - 1], c.after != nullptr ? manager_of(c.after) : nullptr);
    EXPECT_EQ(at + 1 == managers.size() ? nullptr : managers[at + 1],
              c.before != nullptr ? manager_of(c.before) : nullptr);
    delete ladle;  // leaves the list, so the next case sees the registered managers only
  }
}

// Snapshots the memory state and the gesture manager's global before registering a second time;
// both must be unchanged afterwards.
TEST_F(GameElementRegistryTest, ASecondRegistrationChangesAndLeaksNothing) {
  const MemoryState before = memory_state();
  Obj::GestureElementManager* gestures = Obj::GestureElementManager::g_GestureManager;
  ASSERT_NE(gestures, nullptr);

  Obj::RegisterGameElements();
  // A repeated gesture registration reports false.
  EXPECT_FALSE(Obj::RegisterGestureElement());

  EXPECT_EQ(memory_state(), before);
  EXPECT_EQ(Obj::GestureElementManager::g_GestureManager, gestures);
  for (const Registered& type : kRegistered) {
    if (!type.managed) continue;
    // Each managed type's allocator is still the very pool its manager holds, not a second pool
    // made by the repeat.
    EXPECT_EQ(Mem::g_Manager->GetAllocator(crc(type.name)), manager_of(type.name)->GetPool()) << type.name;
  }
}

TEST_F(GameElementRegistryTest, AFullPoolMakesNoMoreElementsOfItsType) {
  // Both types have a count of 16 in the table: zone is pool-only and input is managed, so both
  // kinds of pool are tested.
  for (const char* type : {"zone", "input"}) {
    SCOPED_TRACE(type);
    std::vector<Obj::Element*> elements;
    for (int i = 0; i < 16; ++i) elements.push_back(Create(type));
    for (const Obj::Element* element : elements) EXPECT_NE(element, nullptr);
    // The seventeenth creation returns null, and the factory records that the pool was full.
    EXPECT_EQ(Create(type), nullptr);
    EXPECT_EQ(Obj::g_ElementFactory->GetCreationState(), Obj::ElementFactory::kPoolFull);
    for (Obj::Element* element : elements) {
      // Elements are destroyed so the pool is empty again; null entries were already reported
      // above.
      if (element != nullptr) element->RemoveAndDestroy();
    }
  }
}

}  // namespace
