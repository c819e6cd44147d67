/*
 * Boots the script host with a counting thread module and, when given, an object module, then sets
 * up the element factory and the object manager. It checks what the manager takes from that
 * start-up: the node-creation function, the death element template, the global zone and the purge
 * run by the main loop's logic pass. TearDown shuts down the manager, then the factory, then the
 * host, the reverse of the order Start sets them up in.
 */
#include <gtest/gtest.h>

#include "obj/element_factory.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/zone.h"
#include "tests/support/script_host.h"

namespace ObjTest {
namespace {

// Both the body and CreateObjectsFromNodes only push nil and return; the tests need the function
// to exist, not any result from it.
constexpr const char* kObjectModule = R"(
.body
  push_nil
  return
.end
.function CreateObjectsFromNodes
  push_nil
  return
.end
)";

constexpr checksum32 kLifetime = 0xC218CF77;  // "lifetime"

// The object manager on the engine's start-up, with the script host up.
class ManagerStartTest : public Support::ScriptHostTest {
 protected:
  void TearDown() override {
    Obj::Manager::Shutdown();
    Obj::ElementFactory::Shutdown();
    Support::ScriptHostTest::TearDown();
  }

  void Start(const char* object_module) {
    if (object_module != nullptr) {
      WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}, {"scripts/object.o", object_module}});
    } else {
      WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
    }
    ASSERT_TRUE(Boot());
    // The factory is set up before the manager here and shut down after it in TearDown.
    Obj::ElementFactory::Setup();
    Obj::Manager::Setup();
    ASSERT_NE(Obj::g_Manager, nullptr);
  }
};

TEST_F(ManagerStartTest, KeepsTheNodeFunctionOfTheObjectModuleAndTheDeathTemplate) {
  Start(kObjectModule);
  EXPECT_TRUE(Host().FindModule("object"));
  EXPECT_TRUE(Obj::g_Manager->GetCreateObjectFromNodesFunc());
  const Qel::HBHandle<Qel::StructInterface>& description = Obj::g_Manager->GetDeathElementTemplate();
  ASSERT_TRUE(description);
  Qel::Variant value;
  ASSERT_TRUE(description->GetValueByKeyCRC(kLifetime, value));
  // Starting at -1 means a Get that fails leaves a value the check on 0 cannot mistake for
  // success.
  int lifetime = -1;
  EXPECT_TRUE(value.Get(lifetime));
  EXPECT_EQ(lifetime, 0);
}

TEST_F(ManagerStartTest, WithoutTheObjectModuleTheManagerStillComesUp) {
  Start(nullptr);
  EXPECT_FALSE(Obj::g_Manager->GetCreateObjectFromNodesFunc());
  EXPECT_TRUE(Obj::g_Manager->ZoneExists(Obj::Manager::kGlobalZone));
}

TEST_F(ManagerStartTest, TheMainLoopsLogicPassPurgesMarkedObjects) {
  Start(kObjectModule);
  auto* object = new Obj::Object;
  object->SetId(Obj::g_Manager->TakeNextObjectId());
  ASSERT_TRUE(Obj::g_Manager->AddObject(object));
  int deaths = 0;
  Obj::g_Manager->RegisterObjectDeathCallback(
      [](Obj::Object*, void* data) {
        ++*static_cast<int*>(data);
        return Tsk::ProcessFuncResult::Continue;
      },
      &deaths);
  // This call only marks the object. The single death counted after RunLogic shows that the main
  // loop's logic pass does the purge.
  object->MarkForDelete(false);
  RunLogic();
  EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace ObjTest
