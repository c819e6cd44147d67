#pragma once
// The physics manager's tests: elements of the three stepped categories that log their
// steps into one shared log, a manager whose world step logs too, and the fixture that
// brings up memory, the factory, the object manager and the game clock around them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem.h"
#include "engine/game_timer.h"
#include "obj/element_factory.h"
#include "obj/element_manager.h"
#include "obj/elements/base_physics_element.h"
#include "obj/elements/mover_element.h"
#include "obj/elements/movement_logic_element.h"
#include "obj/elements/trigger_element.h"
#include "obj/manager.h"
#include "obj/simple_physics_manager.h"

namespace ObjTest {

// What the steps of one frame did, in order: "<label>:<ms>".
inline std::vector<std::string> g_step_log;

inline void LogStep(const std::string& label, unsigned int ms) {
  g_step_log.push_back(label + ":" + std::to_string(ms));
}

class LoggedPhysics : public Obj::BasePhysicsElement {
 public:
  Obj::Element* Clone() const override { return nullptr; }
  void Step(unsigned int ms) override { LogStep(label, ms); }
  std::string label = "p";
};

class LoggedMover : public Obj::BaseMoverElement {
 public:
  Obj::Element* Clone() const override { return nullptr; }
  void Step(unsigned int ms) override { LogStep("mover", ms); }
};

class TestMovementLogic : public Obj::MovementLogicElement {
 public:
  Obj::Element* Clone() const override { return nullptr; }
};

class LoggedTrigger : public Obj::TriggerElement {
 public:
  Obj::Element* Clone() const override { return nullptr; }
  void Step(unsigned int ms) override { LogStep("trigger", ms); }
};

// Its world step is logged as "world".
class LoggingPhysicsManager : public Physics::SimpleManager {
 public:
  void Step(unsigned int ms) override { LogStep("world", ms); }
};

// A stepped type's manager: a pool and nothing per frame.
template <class T>
class SteppedManager : public Obj::ElementManager {
 public:
  SteppedManager(uint32_t order, checksum32 name, uint32_t count) : ElementManager(order, sizeof(T), count) {
    CreateElementPool(name, sizeof(T), "SteppedElement");
    Initialize();
  }
  void Update() override {}
};

class PhysicsFixture : public testing::Test {
 protected:
  void SetUp() override {
    Mem::Settings settings;
    settings.main_size = 256 * 1024;
    settings.debug_size = 4096;
    settings.alignment = 16;
    ASSERT_TRUE(Mem::Manager::Setup(&settings));
    Obj::ElementFactory::Setup();
    Obj::Manager::Setup();
    Tmr::Manager::Setup();  // no script host: the clock runs without its natives
    ASSERT_NE(Tmr::g_Manager, nullptr);
    Tmr::Manager::s_locked_framerate = true;
    Tmr::Manager::s_locked_value = 0;
    g_step_log.clear();
  }
  void TearDown() override {
    for (Obj::Element* element : elements_) element->destroy();
    delete physics_;
    Tmr::Manager::s_locked_framerate = false;
    Tmr::Manager::Shutdown();
    Obj::Manager::Shutdown();
    Obj::ElementFactory::Shutdown();
    Mem::Manager::Shutdown();
  }

  // A type of the category, with its manager of the update order.
  template <class T>
  static void RegisterStepped(const char* type, uint32_t order, checksum32 category) {
    auto* manager = new SteppedManager<T>(order, Crc::GenerateCRCFromString(type), 8);
    manager->SetCategory(category);
    ASSERT_TRUE(Obj::g_ElementFactory->RegisterElementManager(type, manager, [] {
      return static_cast<Obj::Element*>(new T);
    }));
  }
  // A new element of the registered type, destroyed by the fixture.
  template <class T>
  T* Make(const char* type) {
    auto* element = static_cast<T*>(Obj::g_ElementFactory->CreateElement(Crc::GenerateCRCFromString(type), {}));
    EXPECT_NE(element, nullptr);
    if (element != nullptr) elements_.push_back(element);
    return element;
  }

  // The physics manager of the test, with a world made at the current game time.
  Physics::Manager& StartPhysics() {
    physics_ = new LoggingPhysicsManager;
    physics_->ResetWorld();
    return *physics_;
  }
  // The game clock moves on by the time, then the physics task runs; what it stepped is
  // left in the log.
  void Frame(int32_t ms) {
    g_step_log.clear();
    Tmr::g_Manager->AddTime(ms);
    Tmr::g_Manager->GetUpdateTask().vCall();
    physics_->GetTask().vCall();
  }
  // The world steps of the last frame, as their lengths.
  static std::vector<unsigned int> WorldSteps() {
    std::vector<unsigned int> steps;
    for (const std::string& entry : g_step_log) {
      if (entry.rfind("world:", 0) == 0) steps.push_back(static_cast<unsigned int>(std::stoul(entry.substr(6))));
    }
    return steps;
  }

  Physics::Manager* physics_ = nullptr;
  std::vector<Obj::Element*> elements_;
};

}  // namespace ObjTest
