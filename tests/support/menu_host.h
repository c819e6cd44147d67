#pragma once
// The menus on the engine's own start-up, for the length of a test: the asset host of
// AssetHostTest, the partition system and the object manager, then the menu manager over
// a 640 x 448 screen. A frame step advances the virtual clock, runs the logic pass (the
// menu update among it), the pad handler on the test's pad and the menu drawing.

#include <cstdint>

#include "core/input.h"
#include "menu/menu.h"
#include "menu/menu_container.h"
#include "tests/support/asset_host.h"

namespace Support {

// A game pad whose published record the test writes.
class ScriptedPad : public Inp::GamePad {
 public:
  ScriptedPad() { input_map_ = Inp::s_input_map; }
  Inp::PadData& Record() { return published_; }
  void Acquire() override {}
  void Unacquire() override {}

 protected:
  void read_data() override {}
};

class MenuHostTest : public AssetHostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static Menu::Manager& Menus() { return *Menu::g_Manager; }
  static Menu::Container& Root() { return *static_cast<Menu::Container*>(Menu::g_Manager->GetRoot()); }
  // A new element of the type named, under nothing (a panel goes under the root).
  static Menu::Element* Make(const char* type, const char* name = nullptr);
  // A handler of the event whose function counts its runs (the thread module's
  // "UpdateThreads", which no frame of these tests runs otherwise).
  static void AddCountingHandler(Menu::Element& element, const char* event);
  static int HandlerRuns();

  // Clock, pad handler, update and drawing, `step` ms after the last frame.
  void Frame(uint32_t step);

  ScriptedPad pad_;
};

}  // namespace Support
