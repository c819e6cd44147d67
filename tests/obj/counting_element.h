/*
 * Gives the object tests an element type that records what reaches it and a manager that steps it;
 * both keep their counts in statics that the fixture resets. The fixture brings memory up before
 * the factory and the object manager, and tears them down in reverse order. A test calls Register
 * to hand the factory a manager paired with CountingElement::s_Create, then calls Create to build
 * elements by the CRC of the label. Each manager's Update appends its label to one shared log
 * before stepping its active elements, so tests can read the order in which managers ran.
 */
#pragma once
// A test element type that counts what reaches it, and its manager, which logs its updates
// and steps its elements; with the fixture that sets up memory, the factory and the object
// manager around each test.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem.h"
#include "obj/element.h"
#include "obj/element_factory.h"
#include "obj/element_manager.h"
#include "obj/manager.h"

namespace ObjTest {

class CountingElement : public Obj::Element {
 public:
  static checksum32 s_Type() {
    // The CRC is computed on the first call and kept in a function-local static.
    static const checksum32 type = Crc::GenerateCRCFromString("counting");
    return type;
  }
  static Obj::Element* s_Create() { return new CountingElement; }

  ~CountingElement() override { ++s_destructed; }

  Obj::Element* Clone() const override { return Obj::CloneInPool(*this, s_Type()); }
  // BaseCopy copies only value, not the step, message or call counters.
  void BaseCopy(Obj::Element* target) const override { static_cast<CountingElement*>(target)->value = value; }
  checksum32 GetDerivedName() const override { return s_Type(); }
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>&) override {
    ++s_initialized;
    // Every call is counted, including those refused while s_refuse is set.
    return !s_refuse;
  }
  void HandleMessage(Obj::GameMessage&) override { ++messages; }
  bool CallMemberFunction(checksum32, const Qel::HBHandle<Qel::StructInterface>&, Qel::Variant&) override {
    ++calls;
    return true;
  }

  // The manager's per-frame step.
  void Step() {
    ++steps;
    // The hook is empty by default, so only a test that sets it acts inside a step.
    if (s_on_step) s_on_step(*this);
  }

  int value = 0;
  int steps = 0;
  int messages = 0;
  int calls = 0;

  static inline int s_destructed = 0;
  static inline int s_initialized = 0;
  static inline bool s_refuse = false;
  static inline std::function<void(CountingElement&)> s_on_step;
};

class CountingManager : public Obj::ElementManager {
 public:
  CountingManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count, std::string label = "")
      : ElementManager(order, size, count), label_(std::move(label)) {
    // The pool is created and Initialize is called from the constructor, where this class's
    // override runs, so initialized is 1 once the manager is built.
    CreateElementPool(name, size, "CountingElement");
    Initialize();
  }
  CountingManager(std::string label, uint32_t order, uint32_t count = 8)
      : CountingManager(order, Crc::GenerateCRCFromString(label.c_str()), sizeof(CountingElement), count, label) {}

  void Initialize() override { ++initialized; }
  void Uninitialize() override { ++s_uninitialized; }
  void Update() override {
    s_update_log.push_back(label_);
    // Only active elements are stepped, after the label is logged.
    ForEachActive<CountingElement>([](CountingElement& element) { element.Step(); });
  }

  int initialized = 0;
  static inline int s_uninitialized = 0;
  static inline std::vector<std::string> s_update_log;

 private:
  std::string label_;
};

// Memory (256 KiB of main memory), the factory and the object manager for each test.
class ObjFixture : public testing::Test {
 protected:
  void SetUp() override {
    Mem::Settings settings;
    settings.main_size = 256 * 1024;
    settings.debug_size = 4096;
    settings.alignment = 16;
    // Memory comes up before the factory and the object manager, and the statics are reset so no
    // count carries over between tests.
    ASSERT_TRUE(Mem::Manager::Setup(&settings));
    Obj::ElementFactory::Setup();
    Obj::Manager::Setup();
    CountingElement::s_destructed = 0;
    CountingElement::s_initialized = 0;
    CountingElement::s_refuse = false;
    CountingElement::s_on_step = nullptr;
    CountingManager::s_uninitialized = 0;
    CountingManager::s_update_log.clear();
  }
  void TearDown() override {
    // Shutdown runs in the reverse order of setup.
    Obj::Manager::Shutdown();
    Obj::ElementFactory::Shutdown();
    Mem::Manager::Shutdown();
    // The hook is cleared again so one set by a test does not outlast it.
    CountingElement::s_on_step = nullptr;
  }

  // A manager for `label` registered with the counting element's create function.
  static CountingManager* Register(const std::string& label, uint32_t order, uint32_t count = 8) {
    auto* manager = new CountingManager(label, order, count);
    // A failed registration is reported through EXPECT, but the manager is still returned.
    EXPECT_TRUE(Obj::g_ElementFactory->RegisterElementManager(label.c_str(), manager, &CountingElement::s_Create));
    return manager;
  }
  static CountingElement* Create(const std::string& label,
                                 const Qel::HBHandle<Qel::StructInterface>& description = {}) {
    return static_cast<CountingElement*>(
        Obj::g_ElementFactory->CreateElement(Crc::GenerateCRCFromString(label.c_str()), description));
  }
  static uint32_t State() { return Obj::g_ElementFactory->GetCreationState(); }
};

}  // namespace ObjTest
