/*
 * Tests the element factory: the state it leaves after each creation, its pools and managers, the
 * registration of types, and the folding of an instance name into an id. Fixture helpers register
 * counting types, create elements by name and read the factory's state, and the counting element's
 * statics count destructors and initializations and can make an element refuse creation. Footprint
 * compares the pool ranges and free main memory before and after a registration, which shows that
 * a refused registration leaves nothing behind.
 */
#include "obj/element_factory.h"

#include <gtest/gtest.h>

#include <vector>

#include "obj/element_registry.h"
#include "obj/elements/death_element.h"
#include "tests/obj/counting_element.h"
#include "tests/support/vm_machine.h"

namespace ObjTest {
namespace {

using ElementFactoryTest = ObjFixture;

TEST_F(ElementFactoryTest, AnUnregisteredTypeGivesNullAndLeavesTheStateAtOne) {
  // An unknown name gives null and leaves the state at kCreating rather than going back to kIdle.
  EXPECT_EQ(Create("nothing"), nullptr);
  EXPECT_EQ(State(), Obj::ElementFactory::kCreating);
}

TEST_F(ElementFactoryTest, AFullPoolGivesNullWithStateTwo) {
  Register("one", 5, 1);
  CountingElement* first = Create("one");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(State(), Obj::ElementFactory::kIdle);
  // The one-slot pool is taken, so a second creation is refused with kPoolFull.
  EXPECT_EQ(Create("one"), nullptr);
  EXPECT_EQ(State(), Obj::ElementFactory::kPoolFull);
  first->RemoveAndDestroy();
  // The one-shot allocator was used up by the refused allocation: the next allocation comes
  // from the heap again.
  void* block = Mem::Alloc(16);
  EXPECT_NE(block, nullptr);
  Mem::Free(block);
}

TEST_F(ElementFactoryTest, ARefusedElementIsDestroyedAndItsSlotTakesTheNextElement) {
  CountingManager* manager = Register("one", 5, 1);
  // s_refuse makes the new element refuse itself; the factory runs its destructor once, frees the
  // slot and returns to kIdle.
  CountingElement::s_refuse = true;
  EXPECT_EQ(Create("one"), nullptr);
  EXPECT_EQ(State(), Obj::ElementFactory::kIdle);
  EXPECT_EQ(CountingElement::s_destructed, 1);
  EXPECT_EQ(manager->GetPool()->NumUsedBlocks(), 0u);

  CountingElement::s_refuse = false;
  // The freed slot serves the next creation; the element is live and belongs to no object until
  // one takes it.
  CountingElement* element = Create("one");
  ASSERT_NE(element, nullptr);
  EXPECT_TRUE(Obj::is_live_element(element));
  EXPECT_EQ(element->GetOwner(), nullptr);
  element->RemoveAndDestroy();
  EXPECT_FALSE(Obj::is_live_element(element));
}

// A pool-only type created from its plain pool, and its pool gone with the factory.
TEST_F(ElementFactoryTest, PoolOnlyTypesComeFromTheirPoolWhichShutdownDestroys) {
  const checksum32 light = Crc::GenerateCRCFromString("light");
  // A type registered with no manager gets a plain pool of its own, keyed by the name's checksum,
  // with room for two.
  Obj::g_ElementFactory->RegisterElement("light", &CountingElement::s_Create, sizeof(CountingElement), 2);
  auto* pool = dynamic_cast<Mem::Pool*>(Mem::g_Manager->GetAllocator(light));
  ASSERT_NE(pool, nullptr);
  EXPECT_NE(pool->GetType(), Mem::kTypeLinkedPool);
  CountingElement* element = Create("light");
  ASSERT_NE(element, nullptr);
  EXPECT_TRUE(pool->Owns(element));
  element->destroy();
  EXPECT_EQ(pool->NumUsedBlocks(), 0u);

  Register("managed", 3);
  // Shutdown clears the global factory and removes the plain pool, but leaves the pool that
  // belongs to a manager.
  Obj::ElementFactory::Shutdown();
  EXPECT_EQ(Obj::g_ElementFactory, nullptr);
  EXPECT_EQ(Mem::g_Manager->GetAllocator(light), nullptr);
  // A managed type's pool belongs to its manager.
  EXPECT_NE(Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString("managed")), nullptr);
}

TEST_F(ElementFactoryTest, AManagerWhosePoolCouldNotBeMadeWalksNothingAndItsTypeGivesStateTwo) {
  // A pool of 100000 cannot be made, so the manager exists without one.
  CountingManager* manager = Register("huge", 5, 100000);
  EXPECT_EQ(manager->GetPool(), nullptr);
  EXPECT_EQ(Create("huge"), nullptr);
  EXPECT_EQ(State(), Obj::ElementFactory::kPoolFull);
  // The manager without a pool is still updated, and its log names it, but it walks no elements.
  Obj::g_Manager->Update();
  manager->Reset();
  EXPECT_EQ(CountingManager::s_update_log, (std::vector<std::string>{"huge"}));
}

// What a registration could leave behind in memory.
struct Footprint {
  int pool_ranges;
  size_t main_free;
  // The defaulted comparison needs both the pool range count and the free byte count to match.
  bool operator==(const Footprint&) const = default;
};
Footprint footprint() {
  return {Mem::g_Manager->GetNumPoolRanges(), Mem::g_Manager->GetRegion(Mem::region_main)->FreeBytes()};
}

int g_managers_made = 0;
Obj::ElementManager* counted_manager(uint32_t order, checksum32 type, uint32_t size, uint32_t count) {
  // Counts how often a manager is made, so the test can show a duplicate name makes none.
  ++g_managers_made;
  return Obj::CreateManager<CountingManager>(order, type, size, count);
}
// Always gives null, standing for a manager that cannot be made.
Obj::ElementManager* no_manager(uint32_t, checksum32, uint32_t, uint32_t) { return nullptr; }

Obj::ElementRegistration registration(const char* name, Obj::CreateManagerFunction create_manager,
                                      const char* category = nullptr) {
  // A null create_manager registers a type with no manager, which gets a plain pool.
  return {name, &CountingElement::s_Create, create_manager, 5, sizeof(CountingElement), 4, category};
}

TEST_F(ElementFactoryTest, RegisteringATakenNameMakesNoManagerAndNoPool) {
  ASSERT_TRUE(Obj::g_ElementFactory->Register(registration("a", &counted_manager)));
  ASSERT_TRUE(Obj::g_ElementFactory->Register(registration("plain", nullptr)));
  g_managers_made = 0;
  const Footprint before = footprint();
  for (const char* name : {"a", "plain"}) {
    // Each taken name is refused whether or not the new registration brings a manager.
    EXPECT_FALSE(Obj::g_ElementFactory->Register(registration(name, &counted_manager))) << name;
    EXPECT_FALSE(Obj::g_ElementFactory->Register(registration(name, nullptr))) << name;
  }
  EXPECT_EQ(g_managers_made, 0);
  EXPECT_EQ(footprint(), before);
  Obj::g_Manager->Update();
  // Only the manager of "a" exists, so one update is logged.
  EXPECT_EQ(CountingManager::s_update_log.size(), 1u);
}

// An element type's own helper goes through the same registration.
TEST_F(ElementFactoryTest, ASecondRegistrationByATypesHelperLeavesNoSecondPool) {
  ASSERT_TRUE(Obj::RegisterDeathElement());
  const Footprint before = footprint();
  // The helper's second call is refused and leaves memory exactly as it was.
  EXPECT_FALSE(Obj::RegisterDeathElement());
  EXPECT_EQ(footprint(), before);
}

TEST_F(ElementFactoryTest, AManagerThatCannotBeMadeRecordsNothingAndLaterRegistrationsGoOn) {
  // The failed registration records no description for "a", so the name stays free for the retry
  // below.
  EXPECT_FALSE(Obj::g_ElementFactory->Register(registration("a", &no_manager)));
  EXPECT_EQ(Obj::g_ElementFactory->FindElementDesc(Crc::GenerateCRCFromString("a")), nullptr);
  EXPECT_TRUE(Obj::g_ElementFactory->Register(registration("b", &counted_manager)));
  EXPECT_TRUE(Obj::g_ElementFactory->Register(registration("a", &counted_manager)));
  EXPECT_NE(Create("a"), nullptr);
}

TEST_F(ElementFactoryTest, ARegisteredManagerCarriesItsCategoryAndNoneIsAllOnes) {
  ASSERT_TRUE(Obj::g_ElementFactory->Register(registration("a", &counted_manager, "trigger")));
  ASSERT_TRUE(Obj::g_ElementFactory->Register(registration("b", &counted_manager)));
  // The manager registered second comes first in the walk.
  std::vector<checksum32> categories;  // the later of equal orders first
  for (const Obj::ElementManager* manager : Obj::g_Manager->GetElementManagers()) {
    categories.push_back(manager->GetCategory());
  }
  EXPECT_EQ(categories, (std::vector<checksum32>{Obj::ElementManager::kNoCategory, Crc::GenerateCRCFromString("trigger")}));
}

TEST(InstanceIdTest, FoldsTheNameChecksumToEightBits) {
  // Folding the name's checksum gives an 8-bit id; "wr" folds to 0.
  EXPECT_EQ(Obj::FoldInstanceId(Crc::GenerateCRCFromString("left_hand")), 0x9E);
  EXPECT_EQ(Obj::FoldInstanceId(Crc::GenerateCRCFromString("wr")), 0);
}

// Descriptions made by a script machine.
class ElementDescriptionTest : public ObjFixture {
 protected:
  void SetUp() override {
    ObjFixture::SetUp();
    Register("counting", 5);
  }

  Qel::HBHandle<Qel::StructInterface> Describe(const char* key, const Qel::Variant& value) {
    // A one-entry struct mapping the key, as an identifier, to the value.
    Qel::HBHandle<Qel::StructInterface> description = machine_->NewStruct(1);
    Qel::Variant name;
    name = machine_->GetIdent(key);
    EXPECT_TRUE(description->AddValueByKey(name, value, false, false));
    return description;
  }
  Qel::Variant Ident(const char* text) {
    Qel::Variant value;
    value = machine_->GetIdent(text);
    return value;
  }

  Support::VmMachine machine_;
};

TEST_F(ElementDescriptionTest, TheInstanceNameGivesTheInstanceId) {
  struct Case {
    const char* key;
    Qel::Variant value;
    uint8_t id;
  };
  Qel::Variant integer;
  integer = 0x1234;
  const Case cases[] = {
      {"instance_name", Ident("left_hand"), 0x9E},
      {"instance_name", Ident("wr"), 0},  // folds to 0, the same as none
      {"instance_name", integer, 0},      // not an identifier
      {"other_key", Ident("left_hand"), 0},
  };
  for (const Case& c : cases) {
    // Only the "instance_name" key with an identifier value sets the id; an integer value or
    // another key gives 0.
    CountingElement* element = Create("counting", Describe(c.key, c.value));
    ASSERT_NE(element, nullptr) << c.key;
    EXPECT_EQ(element->GetInstanceId(), c.id) << c.key;
    element->RemoveAndDestroy();
  }
}

TEST_F(ElementDescriptionTest, ANullDescriptionGivesIdZeroAndStillInitializes) {
  CountingElement* element = Create("counting");
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetInstanceId(), 0);
  // Initialization still runs once when there is no description.
  EXPECT_EQ(CountingElement::s_initialized, 1);
  element->RemoveAndDestroy();
}

}  // namespace
}  // namespace ObjTest
