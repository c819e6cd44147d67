/*
 * Layers the menu system over AssetHostTest. SetUp starts the partition system, the object manager
 * and a 640 x 448 menu manager after the asset host, and TearDown stops them in reverse before the
 * host goes down. Frame runs the host's frame, then feeds the scripted pad to the menu manager and
 * draws the menus.
 */
#include "tests/support/menu_host.h"

#include <gtest/gtest.h>

#include "core/crc.h"
#include "obj/manager.h"
#include "obj/partition.h"
#include "script/host/script_manager.h"

namespace Support {

void MenuHostTest::SetUp() {
  AssetHostTest::SetUp();
  Obj::PartitionSystem::Setup();
  Obj::Manager::Setup();
  Menu::Manager::Setup(640, 448);
  ASSERT_NE(Menu::g_Manager, nullptr);
}

void MenuHostTest::TearDown() {
  Menu::Manager::Shutdown();
  Obj::Manager::Shutdown();
  Obj::PartitionSystem::Shutdown();
  AssetHostTest::TearDown();
}

Menu::Element* MenuHostTest::Make(const char* type, const char* name) {
  // A null name becomes checksum 0.
  return Menus().CreateElement(Crc::GenerateCRCFromString(type),
                               name == nullptr ? 0 : Crc::GenerateCRCFromString(name));
}

void MenuHostTest::AddCountingHandler(Menu::Element& element, const char* event) {
  Qel::HBHandle<Qel::FunctionInterface> code;
  // The test fails here if the thread module has no UpdateThreads; otherwise a new handler is made
  // and given to the element.
  ASSERT_TRUE(Script::g_Manager->FindModule("thread")->Get("UpdateThreads", code));
  auto* handler = new Menu::Handler();
  handler->SetEvent(Crc::GenerateCRCFromString(event));
  handler->SetFunction(code);
  element.AddHandler(handler);
}

// Runs are read from the thread module's "frames" integer.
int MenuHostTest::HandlerRuns() { return ModuleInteger("thread", "frames"); }

void MenuHostTest::Frame(uint32_t step) {
  // The host frame comes first, so the logic pass has run before the pad is handled and the menus
  // are drawn.
  AssetHostTest::Frame(step);
  Menus().HandleGamePad(pad_);
  Menus().RenderMenus();
}

}  // namespace Support
