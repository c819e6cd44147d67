/*
 * Brings up memory, the element factory, the object manager and the game timer before each test
 * and shuts them down after it. The framerate is locked while the test runs.
 */
#include "tests/support/element_world.h"

#include "core/mem.h"
#include "engine/game_timer.h"
#include "obj/element_factory.h"
#include "obj/manager.h"

namespace Support {

void ElementWorldTest::SetUp() {
  Mem::Settings settings;
  settings.main_size = main_size_;
  settings.debug_size = 4096;
  settings.alignment = 16;
  ASSERT_TRUE(Mem::Manager::Setup(&settings));
  Obj::ElementFactory::Setup();
  Obj::Manager::Setup();
  Tmr::Manager::Setup();  // without a script host: the clock runs without its natives
  ASSERT_NE(Tmr::g_Manager, nullptr);
  Tmr::Manager::s_locked_framerate = true;
  Tmr::Manager::s_locked_value = 0;
}

void ElementWorldTest::TearDown() {
  // The pools and the timer are shut down before the memory manager they were set up in.
  Obj::Manager::Shutdown();
  Obj::ElementFactory::Shutdown();
  Tmr::Manager::s_locked_framerate = false;
  Tmr::Manager::Shutdown();
  Mem::Manager::Shutdown();
}

Obj::Element* ElementWorldTest::Create(const char* type) {
  return Obj::g_ElementFactory->CreateElement(Crc::GenerateCRCFromString(type), {});
}

void ElementWorldTest::AdvanceClock(int32_t ms) {
  Tmr::g_Manager->AddTime(ms);
  // Runs the timer's update task once after adding the time, so each call is exactly one update.
  Tmr::g_Manager->GetUpdateTask().vCall();
}

}  // namespace Support
