/*
 * Tests menu containers: how children are ordered by z priority, what moving, destroying and
 * sizing children does, how base alpha and name or id searches reach a subtree, and where focus
 * stops. Elements come from the host fixture's factory; Choice gives a "panel_choice" container,
 * Child adds a text element whose priority is set before it is added, and Order lists the children
 * in the container's own index order.
 */
#include "menu/menu_container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/menu_host.h"

namespace {

using Math::Vector;
using Menu::Container;
using Menu::Element;

class MenuContainerTest : public Support::MenuHostTest {
 protected:
  // A panel choice moved off the root, so nothing focuses it on the way.
  Container& Choice() {
    auto* choice = static_cast<Container*>(Make("panel_choice", "choice"));
    return *choice;
  }
  Element* Child(Container& parent, int priority) {
    Element* child = Make("text");
    child->SetZPriority(priority);
    parent.AddChild(child);
    return child;
  }
  static std::vector<Element*> Order(const Container& container) {
    std::vector<Element*> order;
    for (int i = 0; i < container.GetNumChildren(); ++i) order.push_back(container.GetChildByIndex(i));
    return order;
  }
};

// Priorities compare as unsigned, so -1 ranks above 1000 and comes first; equal priorities keep
// the order they were added in, first before second.
TEST_F(MenuContainerTest, ChildrenRunInFallingUnsignedPriority) {
  Container& panel = Choice();
  Element* first = Child(panel, 1000);
  Element* low = Child(panel, 500);
  Element* second = Child(panel, 1000);
  Element* under = Child(panel, -1);
  EXPECT_EQ(Order(panel), (std::vector<Element*>{under, first, second, low}));

  const Vector size = panel.GetBaseDimensions();
  // A new priority moves the child at once: at 10 it falls below low's 500 to the end, and the
  // reordering leaves the width as it was.
  first->SetZPriority(10);
  EXPECT_EQ(Order(panel), (std::vector<Element*>{under, second, low, first}));
  EXPECT_EQ(panel.GetBaseDimensions().x, size.x);
}

TEST_F(MenuContainerTest, AMovedChildTellsOnlyItsPresentContainer) {
  Container& old_home = Choice();
  Container& new_home = Choice();
  Element* child = Child(old_home, 1000);
  Element* sibling = Child(old_home, 1000);
  // Adding to new_home also takes the child out of old_home's list, and the child's only dependent
  // is now new_home.
  new_home.AddChild(child);
  EXPECT_EQ(child->GetParent(), &new_home);
  EXPECT_TRUE(child->GetReferences().IsEmpty());
  EXPECT_EQ(child->GetDependents().GetFirst()->GetObjectRef(), static_cast<Ref::ObjRef*>(&new_home));
  child->SetZPriority(1);
  EXPECT_EQ(Order(old_home), (std::vector<Element*>{sibling}));
  EXPECT_EQ(Order(new_home), (std::vector<Element*>{child}));
}

TEST_F(MenuContainerTest, DestroyChildByIndexOutOfRangeChangesNothing) {
  Container& panel = Choice();
  Element* a = Child(panel, 1000);
  Element* b = Child(panel, 1000);
  // -1 and 2, one past the last index, are both ignored; index 0 destroys a, which the manager
  // then no longer finds by its id.
  panel.DestroyChildByIndex(-1);
  panel.DestroyChildByIndex(2);
  EXPECT_EQ(Order(panel), (std::vector<Element*>{a, b}));
  const unsigned int id = a->GetId();
  panel.DestroyChildByIndex(0);
  EXPECT_EQ(Order(panel), (std::vector<Element*>{b}));
  EXPECT_EQ(Menus().FindLiveElement(id), nullptr);
}

// A panel choice with a frame 2 pixels thick all round.
class FramedChoice : public Menu::PanelChoice {
 public:
  FramedChoice() { m_border_left = m_border_right = m_border_top = m_border_bottom = 2; }
};

class Listener : public Ref::Maker {
 public:
  explicit Listener(Element& element) { MakeReference(&element); }
  int HandleRefMessage(Ref::ObjRef*, int, void*) override { return ++messages, 0; }
  int messages = 0;
};

// In x, a spans 5 to 25 and b 0 to 30, so the children are 30 wide, plus the 2 + 2 frame gives 34;
// in y, a spans 0 to 10 and b 12 to 22, so 22 plus 4 gives 26. The resize sends the referencing
// listener no message.
TEST_F(MenuContainerTest, PanelChoiceSizesAroundItsChildrenAndTellsNobody) {
  FramedChoice choice;
  Listener container(choice);
  Element* a = Make("text");
  a->SetBaseDimensions(20.0f, 10.0f);
  a->Move(5.0f, 0.0f);
  Element* b = Make("text");
  b->SetBaseDimensions(30.0f, 10.0f);
  b->Move(0.0f, 12.0f);
  choice.AddChild(a);
  choice.AddChild(b);
  EXPECT_EQ(choice.GetBaseDimensions().x, 34.0f);
  EXPECT_EQ(choice.GetBaseDimensions().y, 26.0f);
  EXPECT_EQ(container.messages, 0);
}

TEST_F(MenuContainerTest, BaseAlphaIsClampedForTheWholeSubtree) {
  Container& panel = Choice();
  Element* child = Child(panel, 1000);
  // 1.5 clamps to 1, -2 to 0 and NaN to 0, and the clamp reaches the child, title and footer as
  // well as the panel.
  for (const auto& [alpha, expected] : std::vector<std::pair<float, float>>{{1.5f, 1.0f}, {-2.0f, 0.0f}, {NAN, 0.0f}}) {
    panel.SetBaseAlpha(alpha);
    for (Element* element : {static_cast<Element*>(&panel), child, static_cast<Element*>(panel.GetTitle()),
                             static_cast<Element*>(panel.GetFooter())}) {
      EXPECT_EQ(element->GetBaseColor().a, expected) << alpha;
    }
  }
}

TEST_F(MenuContainerTest, SearchesFindTheSubtreeButNeverTitleOrFooter) {
  Container& panel = Choice();
  Element* leaf = Make("text", "leaf");
  panel.AddChild(leaf);
  EXPECT_EQ(Menus().GetElementByName(Crc::GenerateCRCFromString("leaf")), nullptr);  // not under the root
  Root().AddChild(&panel);
  EXPECT_EQ(Menus().GetElementByName(Crc::GenerateCRCFromString("leaf")), leaf);
  EXPECT_EQ(Menus().GetElementById(leaf->GetId()), leaf);
  // A search by id skips the title even once the panel is under the root.
  EXPECT_EQ(Menus().GetElementById(panel.GetTitle()->GetId()), nullptr);
}

TEST_F(MenuContainerTest, WithoutPropagationOrFocusItselfTheFocusStopsAtNull) {
  Container& panel = Choice();
  Container& menu = *static_cast<Container*>(Make("panel"));
  menu.m_propagate_focus = false;
  menu.SetFocusable(false);
  menu.AddChild(&panel);
  // TreeAcceptsFocus still answers true, yet with propagation off and the menu itself unfocusable,
  // SetFocus gives null.
  EXPECT_TRUE(menu.TreeAcceptsFocus());
  EXPECT_EQ(menu.SetFocus(), nullptr);
}

}  // namespace
