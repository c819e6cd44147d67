// The actionable item: a trigger that "use_actionable" actions, locking it to the actor
// when it locks when used, until the actor is gone and nothing touches it any more.

#include <gtest/gtest.h>

#include "tests/obj/event_fixture.h"

namespace ObjTest {
namespace {

using Support::Desc;

class ActionableItemTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    // Events are started in SetUp so each test can queue actioned events and flush them with Pass.
    StartEvents();
  }
  Obj::ActionableItemElement* MakeItem(bool lock_when_used) {
    // The item responds to the player, queues an event named "a" when actioned, and locks when
    // used only if asked.
    item_object_ = Carrying("actionable_item", Desc()
                                                   .Struct("responds_to", Desc().Bool("player", true))
                                                   .Struct("actioned_event", EventOf({"a"}))
                                                   .Bool("lock_when_used", lock_when_used));
    EXPECT_NE(item_object_, nullptr);
    // The element is found by its type on the carrying object and cast down from the base element
    // type.
    return static_cast<Obj::ActionableItemElement*>(item_object_->GetElement(Obj::ActionableItemElement::kType));
  }
  // A use is a kUseActionable message that carries the actor pointer as its data.
  static void Use(Obj::Element* item, void* actor) {
    Obj::GenericGameMessage message(Obj::ActionableItemElement::kUseActionable, actor);
    item->HandleMessage(message);
  }
  // Asks through the script-callable IsActionable. Both the call and reading the result as a bool
  // must succeed.
  static bool AsksActionable(Obj::Element* item) {
    Qel::Variant result;
    EXPECT_TRUE(item->CallMemberFunction(Crc("IsActionable"), {}, result));
    bool actionable = false;
    EXPECT_TRUE(result.Get(actionable));
    return actionable;
  }

  Obj::Object* item_object_ = nullptr;
};

// The element is also found under the trigger type and reports the actionable type as its derived
// name. Its object carries the trigger group bit, and responding to the player gives 1.
TEST_F(ActionableItemTest, ItIsATriggerToSearchesAndPostAddSetupAddsTheTriggerGroup) {
  Obj::ActionableItemElement* item = MakeItem(false);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item_object_->GetElement(Obj::TriggerElement::kType), item);
  EXPECT_EQ(item->GetDerivedName(), Obj::ActionableItemElement::kType);
  EXPECT_NE(item_object_->GetGroupMask() & Obj::TriggerElement::kTriggerGroup, 0);
  EXPECT_EQ(item->GetRespondsTo(), 1u);
}

// The first use locks the item to its actor. A second actor's use leaves the locker as it is but
// still queues "a", so Pass delivers two events, for the actor and then the second one.
TEST_F(ActionableItemTest, AUseQueuesTheActionedEventForTheActorAndTheFirstUseLocks) {
  Obj::ActionableItemElement* item = MakeItem(true);
  Obj::Object* actor = Body(0x01);
  EXPECT_TRUE(AsksActionable(item));
  Use(item, actor);
  EXPECT_FALSE(AsksActionable(item));
  EXPECT_EQ(item->GetLocker().id, actor->GetHandle().id);
  Obj::Object* second = Body(0x01);
  Use(item, second);
  EXPECT_EQ(item->GetLocker().id, actor->GetHandle().id) << "a locked item keeps its locker";
  Pass();
  ASSERT_EQ(Components(), (std::vector<std::string>{"a", "a"})) << "a use while locked still queues";
  EXPECT_EQ(g_component_calls[0].obj, item_object_);
  EXPECT_EQ(g_component_calls[0].user, actor);
  EXPECT_EQ(g_component_calls[1].user, second);
}

// Deleting the actor alone does not unlock the item while the bystander touches it. The next Step,
// with no new Touch, unlocks it and empties the locker.
TEST_F(ActionableItemTest, TheLockLastsUntilTheActorIsGoneAndAStepFindsNoCollider) {
  Obj::ActionableItemElement* item = MakeItem(true);
  Obj::Object* actor = Body(0x01);
  Obj::Object* bystander = Body(0x01);
  Touch(item, actor);
  Use(item, actor);
  item->Step(16);
  EXPECT_FALSE(item->IsActionable()) << "the actor lives";
  delete actor;
  Touch(item, bystander);
  item->Step(16);
  EXPECT_FALSE(item->IsActionable()) << "something still touches the item";
  item->Step(16);
  EXPECT_TRUE(item->IsActionable());
  EXPECT_TRUE(item->GetLocker().IsEmpty());
}

// Without lock_when_used the item stays actionable after a use. An item that locks when used but
// has no actioned event also stays unlocked and queues nothing, so only the first item's "a"
// arrives.
TEST_F(ActionableItemTest, WithoutLockWhenUsedOrAnActionedEventAUseLocksNothing) {
  Obj::ActionableItemElement* item = MakeItem(false);
  Use(item, Body(0x01));
  EXPECT_TRUE(item->IsActionable());
  Obj::Object* bare = Carrying("actionable_item", Desc().Bool("lock_when_used", true));
  auto* plain = static_cast<Obj::ActionableItemElement*>(bare->GetElement(Obj::ActionableItemElement::kType));
  Use(plain, Body(0x01));
  EXPECT_TRUE(plain->IsActionable());
  Pass();
  EXPECT_EQ(Components(), (std::vector<std::string>{"a"}));
}

// A deleted object and a script struct passed as the actor are both ignored: the item is not
// locked and no event is queued.
TEST_F(ActionableItemTest, AUseCarryingNoLiveObjectIsIgnored) {
  Obj::ActionableItemElement* item = MakeItem(true);
  Obj::Object* gone = Body(0x01);
  delete gone;
  Use(item, gone);
  Qel::HBHandle<Qel::StructInterface> script_struct = EventOf({"a"}).handle;
  Use(item, script_struct.Get());
  EXPECT_TRUE(item->IsActionable());
  Pass();
  EXPECT_TRUE(g_component_calls.empty());
}

// Stopping the item drops its colliders to 0, and later uses and touches neither lock it, add
// colliders nor queue events.
TEST_F(ActionableItemTest, AStoppedItemIgnoresUsesAndTouches) {
  Obj::ActionableItemElement* item = MakeItem(true);
  Obj::Object* actor = Body(0x01);
  Touch(item, actor);
  item->Stop();
  EXPECT_TRUE(item->IsStopped());
  EXPECT_EQ(item->NumColliders(), 0);
  Use(item, actor);
  Touch(item, actor);
  EXPECT_EQ(item->NumColliders(), 0);
  EXPECT_TRUE(item->IsActionable());
  Pass();
  EXPECT_TRUE(g_component_calls.empty());
}

// The clone shares the actioned event's handle and copies the flags, the locked state, the locker
// and responds_to. The original stays locked, and the test frees the clone.
TEST_F(ActionableItemTest, ACloneCopiesTheEventTheFlagsTheLockAndTheLocker) {
  Obj::ActionableItemElement* item = MakeItem(true);
  Obj::Object* actor = Body(0x01);
  Use(item, actor);
  auto* copy = static_cast<Obj::ActionableItemElement*>(item->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetActionedEvent().GetHandle(), item->GetActionedEvent().GetHandle());
  EXPECT_EQ(copy->GetItemFlags(), item->GetItemFlags());
  EXPECT_FALSE(copy->IsActionable());
  EXPECT_EQ(copy->GetLocker().id, actor->GetHandle().id);
  EXPECT_EQ(copy->GetRespondsTo(), item->GetRespondsTo());
  EXPECT_FALSE(item->IsActionable()) << "the item itself is unchanged";
  copy->destroy();
}

}  // namespace
}  // namespace ObjTest
