/*
 * Tests the menu manager that the host fixture sets up: the root screen panel, the ids the factory
 * hands out, how focus moves when elements are hidden, shown or destroyed, how events pass upward
 * and take input, the menu clock, and shutdown. Menus(), Root() and Make() reach the one manager,
 * while pad_ and Frame feed pad input through whole frames.
 */
#include "menu/menu.h"

#include <gtest/gtest.h>

#include "engine/assetman.h"
#include "menu/live_elements.h"
#include "menu/menu_input.h"
#include "script/host/host_objects.h"
#include "tests/support/menu_host.h"

namespace {

using Math::Vector;
using Menu::Container;
using Menu::Element;

class MenuManagerTest : public Support::MenuHostTest {};

TEST_F(MenuManagerTest, SetupMakesTheFocusedScreenPanel) {
  Element& root = Root();
  EXPECT_EQ(root.GetName(), Menu::Names::kScreen);
  // The root is id 2 after its title's 0, the same pattern as a panel's title 3, footer 4 and
  // panel 5 below; neither 0 nor 1 is found by id.
  EXPECT_EQ(root.GetId(), 2u);
  EXPECT_EQ(Root().GetTitle()->GetId(), 0u);
  EXPECT_EQ(Menus().GetElementById(0), nullptr);
  EXPECT_EQ(Menus().GetElementById(1), nullptr);
  EXPECT_EQ(root.GetBaseWidth(), 640);
  EXPECT_EQ(root.GetBaseHeight(), 448);
  EXPECT_EQ(root.GetHJustification(), Menu::Names::kLeft);
  EXPECT_EQ(root.GetVJustification(), Menu::Names::kTop);
  EXPECT_EQ(Menus().GetFocusElement(), &root);
  EXPECT_TRUE(Assets().ZoneExists(Menu::Names::kMenu));

  Vector half(0.5f, 0.5f, 0.0f, 0.0f);
  // A transition scale of 0.5 does not shrink the screen size, which stays 640 by 448 with w at 1.
  root.SetTransitionScale(half);
  const Vector size = Menus().GetScreenSize();
  EXPECT_EQ(size.x, 640.0f);
  EXPECT_EQ(size.y, 448.0f);
  EXPECT_EQ(size.z, 0.0f);
  EXPECT_EQ(size.w, 1.0f);

  Menu::Manager::Setup(320, 200);  // a second Setup does nothing
  EXPECT_EQ(&Root(), &root);
}

TEST_F(MenuManagerTest, FactoryPlacesPanelsUnderTheRootAndNumbersOnlyWhatItMakes) {
  Element* panel = Make("panel");
  EXPECT_EQ(panel->GetParent(), &Root());
  EXPECT_EQ(panel->GetId(), 5u);  // after its title 3 and footer 4
  Element* text = Make("text");
  EXPECT_EQ(text->GetParent(), nullptr);
  EXPECT_EQ(Make("no_such_type"), nullptr);
  // The failed make used no id, so the next text's id is one above the last.
  EXPECT_EQ(Make("text")->GetId(), text->GetId() + 1);
  EXPECT_TRUE(Script::HostObjects::IsLive(Script::HostObjectKind::MenuElement, text));
}

TEST_F(MenuManagerTest, FocusFollowsHideUnhideAndDestroy) {
  auto& menu = *static_cast<Container*>(Make("panel_choice"));
  auto& other = *static_cast<Container*>(Make("panel_choice"));
  Root().AddChild(&menu);
  Root().AddChild(&other);
  ASSERT_TRUE(Menus().SetFocus(&menu));
  EXPECT_TRUE(menu.IsInFocus());

  other.Hide();
  // Focus on a hidden element answers true but moves nothing; unhiding it then gives it the focus
  // and takes it from menu.
  EXPECT_TRUE(Menus().SetFocus(&other));  // hidden: true, unchanged
  EXPECT_EQ(Menus().GetFocusElement(), &menu);
  Menus().UnhideElement(&other);
  EXPECT_EQ(Menus().GetFocusElement(), &other);
  EXPECT_FALSE(menu.IsInFocus());

  Menus().HideElement(&other);  // the root picks its first focusable child again
  EXPECT_EQ(Menus().GetFocusElement(), &menu);

  // A null request answers true and leaves menu focused and hilited.
  EXPECT_TRUE(Menus().SetFocus(nullptr));
  EXPECT_TRUE(menu.IsInFocus() && menu.IsHilited());
  EXPECT_TRUE(Menus().SetFocus(&menu));  // still flagged: no "focus" handler runs again
  // Destroying the focused element returns the focus to the root.
  Menus().DestroyElement(&menu);
  EXPECT_EQ(Menus().GetFocusElement(), &Root());
  Menus().UnhideElement(&other);
  Menus().DestroyElement(&other);
  EXPECT_EQ(Menus().GetFocusElement(), &Root());
}

TEST_F(MenuManagerTest, DestroyChildrenOverTheFocusRunsUnfocusAndLeavesNoFocus) {
  auto& menu = *static_cast<Container*>(Make("panel"));
  menu.SetBaseDimensions(100.0f, 50.0f);
  auto& item = *static_cast<Container*>(Make("panel_choice"));
  AddCountingHandler(item, "focus");
  menu.AddChild(&item);  // the first child takes the focus inside its container
  EXPECT_EQ(HandlerRuns(), 1);
  // That first-child focus runs the handler but leaves the manager's focus on the root.
  EXPECT_EQ(Menus().GetFocusElement(), &Root());
  ASSERT_TRUE(Menus().SetFocus(&item));
  EXPECT_EQ(HandlerRuns(), 1);  // already flagged: no second "focus"
  item.RemoveHandlers();
  AddCountingHandler(item, "unfocus");
  const unsigned int id = item.GetId();
  // Destroying the focused child runs its unfocus handler and leaves the manager with no focus at
  // all, not the root; menu itself lives on with its width of 100.
  menu.DestroyChildren();
  EXPECT_EQ(HandlerRuns(), 2);
  EXPECT_EQ(Menus().FindLiveElement(id), nullptr);
  EXPECT_EQ(Menus().GetFocusElement(), nullptr);
  EXPECT_FALSE(menu.IsDying());
  EXPECT_EQ(menu.GetBaseWidth(), 100);
}

TEST_F(MenuManagerTest, PropagationEndsAtADyingElementAndOtherwisePassesTheRoot) {
  // 0 means nothing took the event; with the root dying, propagation ends there and answers 1.
  EXPECT_EQ(Menus().PropagateEvent(Menu::Names::kSelected, 0), 0);
  Root().SetState(Element::kDying);
  EXPECT_EQ(Menus().PropagateEvent(Menu::Names::kSelected, 0), 1);
  Root().SetState(Element::kLive);
  Menus().SetFocus(nullptr);
  EXPECT_EQ(Menus().PropagateEvent(Menu::Names::kSelected, 0), 0);
}

TEST_F(MenuManagerTest, OnePadEventAFrameAndATakenOneMasksThePad) {
  Inp::PadData& pad = pad_.Record();
  pad.typomatic_makes = 1u << Inp::kPadUp;
  pad.makes = 1u << Inp::kPadX;  // logical button 0
  Menu::Event event = 0;
  // The typomatic direction wins over the button make; the event number is checked as it stands.
  ASSERT_TRUE(Menu::ChoosePadEvent(pad_, event));
  EXPECT_EQ(event, 0xbc6b118fu);  // "up" only

  Frame(16);
  // A live root takes no event, so the frame leaves the pad untouched; a dying root takes it, and
  // both bit sets are cleared.
  EXPECT_NE(pad.makes, 0u);  // nobody took it
  Root().SetState(Element::kDying);
  Frame(16);
  EXPECT_EQ(pad.makes, 0u);
  EXPECT_EQ(pad.typomatic_makes, 0u);
  Root().SetState(Element::kLive);
}

TEST_F(MenuManagerTest, KeysBecomeEventsWithTheInputLayersModifierBits) {
  Inp::KeyboardData keyboard;
  Menu::Event event = 0;
  int data = -1;
  EXPECT_FALSE(Menu::ChooseKeyEvent(keyboard, event, data));
  keyboard.pending_key = 0x1e;
  keyboard.shift = 1;
  keyboard.caps_lock = 1;
  ASSERT_TRUE(Menu::ChooseKeyEvent(keyboard, event, data));
  EXPECT_EQ(event, Menu::kEventKey);
  // Shift and caps lock are ORed into the scan code as flags; without the capital flag the code
  // still maps to 'A'.
  EXPECT_EQ(data, 0x1e | Inp::kShiftFlag | Inp::kCapitalFlag);
  EXPECT_EQ(Inp::Manager::GetAsciiCodeFromScanCode(data & ~Inp::kCapitalFlag), 'A');
  keyboard.pressed[156] = 1;  // keypad Enter
  ASSERT_TRUE(Menu::ChooseKeyEvent(keyboard, event, data));
  // A pressed keypad Enter wins over the pending key, giving selected with data 0.
  EXPECT_EQ(event, Menu::Names::kSelected);
  EXPECT_EQ(data, 0);

  Menus().HandleKeyboard(keyboard);
  // The key stays pressed while nothing takes the event, and is cleared once a dying root does.
  EXPECT_EQ(keyboard.pressed[156], 1);  // not taken
  Root().SetState(Element::kDying);
  Menus().HandleKeyboard(keyboard);
  EXPECT_EQ(keyboard.pressed[156], 0);
  Root().SetState(Element::kLive);
}

TEST_F(MenuManagerTest, TheClockStepsAtMost66AndStandsStillWhilePaused) {
  Menus().UpdateMenus(1000);
  const uint32_t start = Menus().GetTime();
  Menus().UpdateMenus(1250);
  // Steps are capped: 1000 to 1250 is 250, but the clock moves 66; paused calls move nothing yet
  // still track the time, so unpausing at 1280 adds only the 10 from 1270.
  EXPECT_EQ(Menus().GetTime(), start + 66);
  Menus().SetPaused(true);
  Menus().UpdateMenus(1260);
  Menus().UpdateMenus(1270);
  EXPECT_EQ(Menus().GetTime(), start + 66);
  Menus().SetPaused(false);
  Menus().UpdateMenus(1280);
  EXPECT_EQ(Menus().GetTime(), start + 76);
}

TEST_F(MenuManagerTest, ShutdownLeavesNoManagerZoneOrElement) {
  Make("text");  // never attached
  Make("panel");
  Menu::Manager::Shutdown();
  EXPECT_EQ(Menu::g_Manager, nullptr);
  // The text element that was never attached is gone too.
  EXPECT_EQ(Menu::LiveElements::Count(), 0u);
  EXPECT_FALSE(Assets().ZoneExists(Menu::Names::kMenu));
}

}  // namespace
