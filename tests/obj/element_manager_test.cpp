/*
 * Tests the walk an element manager makes over its pool slots on each Update. The fixture creates
 * four counting elements, each numbered by its value. Walk installs a step hook that records each
 * stepped value, chains to any hook a test has already set, runs one Update and then puts the
 * earlier hook back. Destroy nulls the fixture's pointer, so TearDown destroys only the elements
 * still standing.
 */
#include "obj/element_manager.h"

#include <gtest/gtest.h>

#include "obj/element_registry.h"
#include "obj/game_message.h"
#include "tests/obj/counting_element.h"

namespace ObjTest {
namespace {

// Four elements of one counting type in slots 0 to 3, numbered by their value.
class ElementManagerTest : public ObjFixture {
 protected:
  void SetUp() override {
    ObjFixture::SetUp();
    manager_ = Register("counting", 5);
    for (int i = 0; i < 4; ++i) {
      elements_[i] = Create("counting");
      ASSERT_NE(elements_[i], nullptr);
      elements_[i]->value = i;
    }
  }
  void TearDown() override {
    for (CountingElement* element : elements_) {
      if (element != nullptr) element->destroy();
    }
    ObjFixture::TearDown();
  }

  // Runs one walk and answers the values stepped, in order.
  std::vector<int> Walk() {
    std::vector<int> stepped;
    // Keeping the earlier hook lets a test's own step hook run inside the walk and survive it.
    auto previous = CountingElement::s_on_step;
    CountingElement::s_on_step = [&](CountingElement& element) {
      stepped.push_back(element.value);
      if (previous) previous(element);
    };
    manager_->Update();
    CountingElement::s_on_step = previous;
    return stepped;
  }
  void Destroy(int i) {
    elements_[i]->destroy();
    elements_[i] = nullptr;
  }

  CountingManager* manager_ = nullptr;
  CountingElement* elements_[4] = {};
};

TEST_F(ElementManagerTest, TheWalkVisitsUsedSlotsInSlotOrderPastAFreedSlot) {
  Destroy(1);
  // The freed slot 1 is skipped and the walk goes on in slot order.
  EXPECT_EQ(Walk(), (std::vector<int>{0, 2, 3}));
  // The freed slot is taken again and visited in its place.
  CountingElement* refill = Create("counting");
  ASSERT_NE(refill, nullptr);
  refill->value = 9;
  elements_[1] = refill;
  EXPECT_EQ(Walk(), (std::vector<int>{0, 9, 2, 3}));
}

TEST_F(ElementManagerTest, PausedAndDyingElementsAreSkippedButStillReachedDirectly) {
  elements_[1]->Pause();
  elements_[2]->SetFlags(Obj::Element::kDying);
  // Paused and dying elements are left out of the walk.
  EXPECT_EQ(Walk(), (std::vector<int>{0, 3}));

  Obj::NullGameMessage message(0x1234);
  Qel::Variant result;
  for (int i : {1, 2}) {
    // A message and a member function call still reach them directly, while their step count stays
    // 0.
    elements_[i]->HandleMessage(message);
    EXPECT_TRUE(elements_[i]->CallMemberFunction(0x99, {}, result));
    EXPECT_EQ(elements_[i]->messages, 1);
    EXPECT_EQ(elements_[i]->calls, 1);
    EXPECT_EQ(elements_[i]->steps, 0);
  }
  elements_[1]->Unpause();
  EXPECT_EQ(Walk(), (std::vector<int>{0, 1, 3}));
}

TEST_F(ElementManagerTest, AStepMayDestroyItsOwnElement) {
  CountingElement::s_on_step = [this](CountingElement& element) {
    // The step that destroys its own element is still recorded, because the value is pushed before
    // the test's hook runs.
    if (element.value == 1) Destroy(1);
  };
  EXPECT_EQ(Walk(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Walk(), (std::vector<int>{0, 2, 3}));
}

TEST_F(ElementManagerTest, AStepThatDestroysTheNextElementDoesNotReachIt) {
  CountingElement::s_on_step = [this](CountingElement& element) {
    // Destroying element 2 during element 1's step keeps the walk from reaching it.
    if (element.value == 1) Destroy(2);
  };
  EXPECT_EQ(Walk(), (std::vector<int>{0, 1, 3}));
}

TEST_F(ElementManagerTest, ResetFreesEveryElementWithoutDestructorsAndTheyAreNoLongerLive) {
  // Reset frees every block without running any destructor.
  manager_->Reset();
  EXPECT_EQ(manager_->GetPool()->NumUsedBlocks(), 0u);
  EXPECT_EQ(CountingElement::s_destructed, 0);
  for (CountingElement*& element : elements_) {
    EXPECT_FALSE(Obj::is_live_element(element));
    // The pointers are nulled so TearDown does not destroy freed elements.
    element = nullptr;
  }
  EXPECT_EQ(Walk(), std::vector<int>{});
}

}  // namespace
}  // namespace ObjTest
