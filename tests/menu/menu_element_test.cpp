/*
 * Tests one menu element on its own, with no manager: its starting values, how sizes are
 * truncated, where it is placed by justification and its parent's transition scale, which setters
 * mark it dirty or send messages to whatever references it, how focus and hilite go together, and
 * that the script host knows it only while it lives. Listener stands in for a container so the
 * sent messages can be read back in order.
 */
#include "menu/menu_element.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Menu::Element;
using Math::Vector;

// A container stand-in: references the element and records the messages it sends.
class Listener : public Ref::Maker {
 public:
  explicit Listener(Element& element) { MakeReference(&element); }
  int HandleRefMessage(Ref::ObjRef*, int message, void*) override {
    messages.push_back(message);
    return 0;
  }
  std::vector<int> messages;
};

TEST(MenuElementTest, StartsWhiteCentredUnscaledAndUnkeyed) {
  Element element;
  const Gfx::Color color = element.GetEffectiveColor();
  // The four components are checked through their sum; a white, opaque colour gives 4.
  EXPECT_EQ(color.r + color.g + color.b + color.a, 4.0f);
  EXPECT_EQ(element.GetEffectiveScale().x, 1.0f);
  EXPECT_EQ(element.GetEffectiveScale().y, 1.0f);
  EXPECT_EQ(element.GetBaseWidth(), 0);
  EXPECT_EQ(element.GetHJustification(), Menu::Names::kCenter);
  EXPECT_EQ(element.GetVJustification(), Menu::Names::kCenter);
  EXPECT_EQ(element.GetZPriority(), 1000);
  // The child node key is not yet the z priority of 1000; SetZPriority sets it, as the setter test
  // shows.
  EXPECT_EQ(element.GetChildNode().GetKey(), 0x7fffffffu);
  EXPECT_FALSE(element.IsDynamic() || element.IsHidden() || element.IsInFocus() || element.IsDirty());
}

TEST(MenuElementTest, WidthsTruncateTowardZero) {
  Element element;
  // Truncation is toward zero: 10.6 gives 10 and -3.7 gives -3, not -4, while the effective width
  // is 10.6 × 1.5 = 15.9, giving 15.
  element.SetBaseDimensions(10.6f, -3.7f);
  element.SetBaseScale(Vector(1.5f, 1.0f, 0.0f, 0.0f));
  EXPECT_EQ(element.GetEffectiveWidth(), 15);
  EXPECT_EQ(element.GetBaseWidth(), 10);
  EXPECT_EQ(element.GetBaseHeight(), -3);
  EXPECT_EQ(element.GetEffectiveHeight(), -3);
}

struct Placement {
  Menu::Justification justification;
  float base_width, own_scale, offset, parent_transition_scale, parent_base_scale;
  float expected_x;
};

class MenuElementPlacementTest : public testing::TestWithParam<Placement> {};

// The cases fit x = anchor − share of width × own scale + offset × own scale × parent transition
// scale. Right: 640 − 100 − 20 × 0.5 = 530; centre: 320 − 50 × 2 / 2 + 10 × 2 = 290; left: 0 + 10
// × 0.5 = 5.
TEST_P(MenuElementPlacementTest, PlacesByJustificationAndParentTransitionScale) {
  const Placement& p = GetParam();
  Element parent;
  Vector parent_scale(p.parent_transition_scale, 1.0f, 0.0f, 0.0f);
  parent.SetTransitionScale(parent_scale);
  parent.SetBaseScale(Vector(p.parent_base_scale, 1.0f, 0.0f, 0.0f));
  Element element;
  element.SetParent(&parent);
  element.SetJustification(p.justification, Menu::Names::kTop);
  element.SetBaseDimensions(p.base_width, 10.0f);
  element.SetBaseScale(Vector(p.own_scale, 1.0f, 0.0f, 0.0f));
  element.Move(p.offset, 0.0f);
  // The two vectors give the area to place in, 0 to 640 by 0 to 448, and placement clears the
  // dirty flag.
  element.UpdateEffectivePosition(Vector(0.0f, 0.0f, 0.0f, 1.0f), Vector(640.0f, 448.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(element.GetEffectivePosition().x, p.expected_x);
  EXPECT_FALSE(element.IsDirty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuElementPlacementTest,
    testing::Values(Placement{Menu::Names::kRight, 100.0f, 1.0f, -20.0f, 0.5f, 1.0f, 530.0f},
                    Placement{Menu::Names::kCenter, 50.0f, 2.0f, 10.0f, 1.0f, 1.0f, 290.0f},
                    // The parent's base scale does not enter.
                    Placement{Menu::Names::kCenter, 50.0f, 2.0f, 10.0f, 1.0f, 3.0f, 290.0f},
                    Placement{Menu::Names::kLeft, 50.0f, 1.0f, 10.0f, 0.5f, 1.0f, 5.0f},
                    // An unknown justification leaves the edge of the screen.
                    Placement{Menu::Names::kTop, 50.0f, 1.0f, 10.0f, 1.0f, 1.0f, 0.0f}));

TEST(MenuElementTest, LayoutSettersMarkDirtyAndTellTheContainer) {
  Element element;
  Listener listener(element);
  element.SetBaseAlpha(0.5f);
  element.SetBaseColor(Gfx::g_White);
  Gfx::Color color = Gfx::g_White;
  element.SetTransitionColor(color);
  element.Move(3.0f, 4.0f);
  element.SetJustification(Menu::Names::kLeft, Menu::Names::kTop);
  element.SetZPriority(10);
  // None of the calls above marks the element dirty; of them only SetZPriority sends a message,
  // and it sets the node key to 10.
  EXPECT_FALSE(element.IsDirty());
  EXPECT_EQ(element.GetChildNode().GetKey(), 10u);

  element.SetBaseOffset(Vector(1.0f, 2.0f, 0.0f, 1.0f));
  // A new base offset marks the element dirty and sends its message; Resize sends the third.
  EXPECT_TRUE(element.IsDirty());
  element.Resize();
  EXPECT_EQ(listener.messages, (std::vector<int>{Menu::kMessageZPriorityChanged,
                                                 Menu::kMessageOffsetChanged, Menu::kMessageResized}));
}

TEST(MenuElementTest, TransitionPositionLeavesTheEffectiveOffsetAtThePoint) {
  Element element;
  Vector addend(5.0f, 5.0f, 0.0f, 1.0f);
  element.SetTransitionOffset(addend);
  Vector point(30.0f, 40.0f, 0.0f, 1.0f);
  element.SetTransitionPosition(point);
  // The effective offset ends at the point 30, 40, not 35, 45 with the earlier addend; base
  // position and base offset are one object.
  EXPECT_EQ(&element.GetBasePosition(), &element.GetBaseOffset());
  EXPECT_EQ(element.GetEffectiveOffset().x, 30.0f);
  EXPECT_EQ(element.GetEffectiveOffset().y, 40.0f);
}

TEST(MenuElementTest, IsChildOfWalksTheParentsOnly) {
  Element grandparent, parent, child;
  parent.SetParent(&grandparent);
  child.SetParent(&parent);
  EXPECT_TRUE(child.IsChildOf(&grandparent));
  // The walk starts at the parent, so an element is not its own child, and null never matches.
  EXPECT_FALSE(child.IsChildOf(&child));
  EXPECT_FALSE(child.IsChildOf(nullptr));
  EXPECT_FALSE(grandparent.IsChildOf(&child));
}

TEST(MenuElementTest, FocusStepRunsOnceAndHilites) {
  Element element;
  // SetFocus answers the element itself and sets both focus and hilite; RemoveFocus clears both
  // only on an element in focus.
  EXPECT_EQ(element.SetFocus(), &element);
  EXPECT_TRUE(element.IsInFocus() && element.IsHilited());
  element.RemoveFocus();
  EXPECT_FALSE(element.IsInFocus() || element.IsHilited());
  element.Hilite();
  element.RemoveFocus();  // not in focus: stays hilited
  EXPECT_TRUE(element.IsHilited());
}

TEST(MenuElementTest, IsEnteredForScriptsWhileItLives) {
  const void* address;
  {
    Element element;
    address = &element;
    EXPECT_TRUE(Script::HostObjects::IsLive(Script::HostObjectKind::MenuElement, address));
  }
  // After the element is gone its address is only compared, never read.
  EXPECT_FALSE(Script::HostObjects::IsLive(Script::HostObjectKind::MenuElement, address));
}

}  // namespace
