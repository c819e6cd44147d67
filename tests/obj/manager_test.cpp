/*
 * Drives the object manager's list of element managers through CountingManager, which logs each
 * Update by name and counts uninitializations. ObjFixture's Register adds such a manager under a
 * name and an order. The tests then check update order, duplicate registrations, the main-loop
 * update task, self-deletion during the walk, walks by category, a new manager's defaults and
 * shutdown.
 */
#include "obj/manager.h"

#include <gtest/gtest.h>

#include "core/mainloop.h"
#include "tests/obj/counting_element.h"

namespace ObjTest {
namespace {

using ManagerTest = ObjFixture;

// Orders 9, 5 and 5 put b first; of the two managers at 5, c was registered after a and updates
// before it.
TEST_F(ManagerTest, ManagersUpdateInDescendingOrderAndTheLaterOfEqualOrdersFirst) {
  Register("a", 5);
  Register("b", 9);
  Register("c", 5);
  Obj::g_Manager->Update();
  EXPECT_EQ(CountingManager::s_update_log, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(ManagerTest, ASecondRegistrationOfANameInEitherFormChangesNothing) {
  Register("a", 5);
  auto* late = new CountingManager(100, Crc::GenerateCRCFromString("a"), sizeof(CountingElement), 4, "late");
  // A name that already has a manager refuses a second one. The refused managers stay the
  // caller's, so the test deletes late and shadow itself.
  EXPECT_FALSE(Obj::g_ElementFactory->RegisterElementManager("a", late, &CountingElement::s_Create));
  Obj::g_ElementFactory->RegisterElement("a", &CountingElement::s_Create, sizeof(CountingElement), 4);

  Obj::g_ElementFactory->RegisterElement("plain", &CountingElement::s_Create, sizeof(CountingElement), 4);
  auto* shadow = new CountingManager("plain", 50);
  // A name registered as a plain element type also refuses a later manager. Plain has no updating
  // manager, so only a appears in the log.
  EXPECT_FALSE(Obj::g_ElementFactory->RegisterElementManager("plain", shadow, &CountingElement::s_Create));

  Obj::g_Manager->Update();
  EXPECT_EQ(CountingManager::s_update_log, (std::vector<std::string>{"a"}));
  // The first manager's pool still serves the type.
  CountingElement* element = Create("a");
  ASSERT_NE(element, nullptr);
  const auto* first_pool = Obj::g_Manager->GetElementManagers().GetFirst()->GetPool();
  EXPECT_TRUE(first_pool->Owns(element));
  element->destroy();
  delete late;
  delete shadow;
}

TEST_F(ManagerTest, TheUpdateTaskRunsWithTheMainLoopsLogic) {
  // The object manager is restarted after the main-loop manager exists. DoGameLogic alone then
  // produces a's update, through the task at kUpdatePriority.
  Obj::Manager::Shutdown();
  ASSERT_NE(Mlp::Manager::Setup(), nullptr);
  Obj::Manager::Setup();
  EXPECT_EQ(Obj::g_Manager->GetUpdateTask().GetPriority(), Obj::Manager::kUpdatePriority);
  Register("a", 5);
  Mlp::g_Manager->DoGameLogic();
  EXPECT_EQ(CountingManager::s_update_log, (std::vector<std::string>{"a"}));
  Obj::Manager::Shutdown();
  Mlp::Manager::Shutdown();
}

TEST_F(ManagerTest, AManagerMayDeleteItselfFromItsOwnUpdate) {
  // The walk fetches the next manager before updating the current one; a manager that
  // deletes itself from its own update is safe.
  class SelfDeleting : public CountingManager {
   public:
    using CountingManager::CountingManager;
    void Update() override {
      CountingManager::Update();
      delete this;
    }
  };
  auto* self = new SelfDeleting("self", 10);
  ASSERT_TRUE(Obj::g_ElementFactory->RegisterElementManager("self", self, &CountingElement::s_Create));
  Register("after", 1);
  Obj::g_Manager->Update();
  EXPECT_EQ(CountingManager::s_update_log, (std::vector<std::string>{"self", "after"}));
}

TEST_F(ManagerTest, TheCategoryWalkReturnsOneCategoryInUpdateOrder) {
  const checksum32 physics = 0x27CE181C;
  struct Entry {
    const char* name;
    uint32_t order;
    const char* category;
  };
  const Entry entries[] = {{"linear_projectile", 36, "physics"}, {"trigger", 70, "trigger"},
                           {"physics", 109, "physics"},          {"death", 113, nullptr},
                           {"rudo_physics", 94, "physics"},      {"spinning", 37, "spinning"}};
  for (const Entry& entry : entries) Register(entry.name, entry.order)->SetCategory(entry.category);

  Link::Iterator<Obj::ElementManager> iterator;
  std::vector<uint32_t> orders;
  // The walk yields only the managers whose category matches physics, highest order first: 109,
  // then 94, then 36.
  for (Obj::ElementManager* manager = Obj::g_Manager->GetFirstElementManagerByCategory(iterator, physics);
       manager != nullptr; manager = Obj::g_Manager->GetNextElementManagerByCategory(iterator, physics)) {
    orders.push_back(manager->GetOrder());
  }
  EXPECT_EQ(orders, (std::vector<uint32_t>{109, 94, 36}));
  // A checksum that no manager carries makes the walk start at nullptr.
  EXPECT_EQ(Obj::g_Manager->GetFirstElementManagerByCategory(iterator, 0x12345678), nullptr);
  // The first manager is death, at the highest order 113; its null category gave kNoCategory.
  EXPECT_EQ(Obj::g_Manager->GetElementManagers().GetFirst()->GetCategory(), Obj::ElementManager::kNoCategory);
}

TEST_F(ManagerTest, ANewManagerHasCategoryZeroUntilTheRegisteringCodeSetsIt) {
  CountingManager* manager = Register("a", 5);
  // Register leaves the category at 0, since setting it is the registering code's own step. The
  // manager has been initialized once.
  EXPECT_EQ(manager->GetCategory(), 0u);
  EXPECT_EQ(manager->initialized, 1);
  EXPECT_EQ(manager->GetCount(), 8u);
}

TEST_F(ManagerTest, DestroyingTheObjectManagerUninitializesAndDeletesEveryManagerWithItsPool) {
  Register("a", 5);
  Register("b", 9);
  ASSERT_NE(Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString("a")), nullptr);
  // Shutdown uninitializes each of the two managers once and clears g_Manager. It also removes
  // each manager's pool from the memory manager, so the allocators for a and b are gone.
  Obj::Manager::Shutdown();
  EXPECT_EQ(Obj::g_Manager, nullptr);
  EXPECT_EQ(CountingManager::s_uninitialized, 2);
  EXPECT_EQ(Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString("a")), nullptr);
  EXPECT_EQ(Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString("b")), nullptr);
}

}  // namespace
}  // namespace ObjTest
