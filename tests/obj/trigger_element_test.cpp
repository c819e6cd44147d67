// The trigger element: colliders counted from "collision_trigger" and kept only while they
// are reported before every step, the activation messages, and the enter, stay and exit
// events, stepped directly and through the physics manager.

#include <gtest/gtest.h>

#include <random>

#include "engine/game_net.h"
#include "tests/obj/event_fixture.h"

namespace ObjTest {
namespace {

using Support::Desc;

constexpr uint8_t kPlayer = 0x01;  // "player", bit 0 of the group table
// A group bit the triggers made by MakeTrigger don't respond to, since their responds_to struct
// names only player.
constexpr uint8_t kOtherGroup = 0x02;

class TriggerElementTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    // The event system is started for every test, so each one can check the queue and run the
    // enter, exit and stay events with Pass.
    StartEvents();
  }
  // A trigger of players: its enter event runs "a", its exit event "b".
  Obj::Object* MakeTrigger(Desc description = Desc()) {
    // The caller's keys are kept, and responds_to, enter_event and exit_event are added on top. A
    // responds_to struct replaces any groups given as top-level keys, as the narrowed trigger in
    // the first test shows.
    description.Struct("responds_to", Desc().Bool("player", true))
        .Struct("enter_event", EventOf({"a"}))
        .Struct("exit_event", EventOf({"b"}));
    Obj::Object* object = Carrying("trigger", description);
    // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value.
    EXPECT_NE(object, nullptr);
    return object;
  }
  // Heard counts how many times the object's recorder got the checksum of the message.
  static int Heard(Obj::Object* object, const char* message) { return RecorderOf(object)->Count(Crc(message)); }
  static bool Activated(Obj::TriggerElement* trigger) {
    return (trigger->GetTriggerFlags() & Obj::TriggerElement::kActivated) != 0;
  }
};

TEST_F(TriggerElementTest, InitializeReadsGroupsFlagsEventsAndTheStayFrequency) {
  Obj::Object* object = Carrying("trigger", Desc()
                                                .Bool("enemy", true)
                                                .Bool("one_sided", true)
                                                .Bool("local_only", false)
                                                .Ident("enter_event", "door_opened")
                                                .Ident("exit_event", "no_such_event")
                                                .Number("stay_event_frequency", 0.25f));
  ASSERT_NE(object, nullptr);
  Obj::TriggerElement* trigger = TriggerOf(object);
  // "enemy" sets bit 7 of the responded groups.
  EXPECT_EQ(trigger->GetRespondsTo(), 1u << 7);
  // Only kOneSided is set: local_only false adds nothing, and kActivated stays clear before any
  // step.
  EXPECT_EQ(trigger->GetTriggerFlags(), Obj::TriggerElement::kOneSided);
  // A frequency of 0.25 seconds becomes an interval of 250 milliseconds.
  EXPECT_EQ(trigger->GetStayInterval(), 250u);
  ASSERT_TRUE(trigger->GetEnterEvent());
  EXPECT_FALSE(trigger->GetExitEvent()) << "a name of no struct leaves the event unset";
  Qel::HBHandle<Qel::StructInterface> listed;
  ASSERT_TRUE(Script::g_Manager->FindModule("event_list")->Get("door_opened", listed));
  EXPECT_NE(trigger->GetEnterEvent().GetHandle(), listed.GetHandle()) << "the element keeps its own copy";
  // Adding the element puts its owner in the trigger group.
  EXPECT_NE(object->GetGroupMask() & Obj::TriggerElement::kTriggerGroup, 0) << "PostAddSetup";

  Obj::Object* narrowed =
      Carrying("trigger", Desc().Bool("enemy", true).Struct("responds_to", Desc().Bool("player", true)));
  EXPECT_EQ(TriggerOf(narrowed)->GetRespondsTo(), 1u);
}

TEST_F(TriggerElementTest, AColliderReportedBeforeEveryStepKeepsItActivatedAndOneMissedStepDeactivates) {
  Obj::Object* object = MakeTrigger();
  Obj::TriggerElement* trigger = TriggerOf(object);
  Obj::Object* player = Body(kPlayer);
  for (int step = 0; step < 5; ++step) {
    // The collider is reported before each step, so it is kept as the only collider and the
    // trigger stays activated.
    Touch(trigger, player);
    trigger->Step(16);
    EXPECT_TRUE(Activated(trigger)) << step;
    EXPECT_EQ(trigger->NumColliders(), 1) << step;
  }
  // The activated message is sent once, when the trigger turns on, not on each of the five steps.
  EXPECT_EQ(Heard(object, "trigger_activated"), 1);
  Pass();
  // Without per-object events the enter event runs once, for the trigger's owner.
  EXPECT_EQ(Components(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(g_component_calls[0].obj, object);
  EXPECT_EQ(g_component_calls[0].user, nullptr) << "one enter event, without an object";

  // This step comes with no report, so the collider is dropped. The trigger deactivates, and the
  // exit event "b" is queued.
  trigger->Step(16);
  EXPECT_FALSE(Activated(trigger));
  EXPECT_EQ(trigger->NumColliders(), 0);
  EXPECT_EQ(Heard(object, "trigger_deactivated"), 1);
  Pass();
  EXPECT_EQ(Components(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TriggerElementTest, OnlyLiveObjectsOfTheRespondedGroupsAreCounted) {
  Obj::Object* object = MakeTrigger();
  Obj::TriggerElement* trigger = TriggerOf(object);
  // Group 0x02 is not among the responded groups.
  Obj::Object* outsider = Body(kOtherGroup);
  Obj::Object* gone = Body(kPlayer);
  // The body is deleted before it is reported, so a collider that is no longer alive must not be
  // counted.
  delete gone;
  Qel::HBHandle<Qel::StructInterface> not_an_object = EventOf({"a"}).handle;
  for (int step = 0; step < 3; ++step) {
    Touch(trigger, outsider);
    Touch(trigger, gone);
    // The message is built by hand so that its payload is a script struct rather than an object.
    Obj::GenericGameMessage script_struct(Obj::TriggerElement::kCollisionTrigger, not_an_object.Get());
    trigger->HandleMessage(script_struct);
    trigger->Step(16);
  }
  // Nothing was counted, so there is no activation, no message and no event.
  EXPECT_FALSE(Activated(trigger));
  EXPECT_EQ(Heard(object, "trigger_activated"), 0);
  Pass();
  EXPECT_TRUE(g_component_calls.empty());
}

TEST_F(TriggerElementTest, PerObjectEnterEventsAreQueuedWhenFirstReportedEachWithItsOwnObject) {
  Obj::Object* object = MakeTrigger();
  Obj::TriggerElement* trigger = TriggerOf(object);
  // With per-object flags, an enter event is queued for each object at its first report, and an
  // exit event for each object as it leaves.
  trigger->SetTriggerFlags(Obj::TriggerElement::kEnterPerObject | Obj::TriggerElement::kExitPerObject);
  Obj::Object* first = Body(kPlayer);
  Obj::Object* second = Body(kPlayer);
  Touch(trigger, first);
  EXPECT_FALSE(Events().GetQueue().IsEmpty()) << "queued at the first report";
  Touch(trigger, second);
  // Reporting first again within the same step queues nothing more, so two enter events run.
  Touch(trigger, first);
  trigger->Step(16);
  Pass();
  ASSERT_EQ(Components(), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(g_component_calls[0].on_enter, first);
  EXPECT_EQ(g_component_calls[0].user, first);
  EXPECT_EQ(g_component_calls[1].on_enter, second);
  EXPECT_EQ(g_component_calls[1].user, second);
  // Each enter event gets a params struct of its own.
  EXPECT_NE(g_component_calls[0].params, g_component_calls[1].params);

  // Only second is reported before the next step, so first leaves at that step and second at the
  // step after.
  Touch(trigger, second);
  trigger->Step(16);  // first leaves
  trigger->Step(16);  // second leaves
  Pass();
  ASSERT_EQ(g_component_calls.size(), 4u);
  EXPECT_EQ(g_component_calls[2].component, "b");
  EXPECT_EQ(g_component_calls[2].on_exit, first);
  EXPECT_EQ(g_component_calls[3].on_exit, second);
  // The deactivated message is sent once, when the last collider has left.
  EXPECT_EQ(Heard(object, "trigger_deactivated"), 1);
}

TEST_F(TriggerElementTest, TwoObjectsEnteringInOneStepGiveOneEnterEventWithoutPerObjectEvents) {
  Obj::Object* object = MakeTrigger();
  Obj::TriggerElement* trigger = TriggerOf(object);
  Touch(trigger, Body(kPlayer));
  Touch(trigger, Body(kPlayer));
  // Without per-object enter events nothing is queued at report time. The single enter event waits
  // for the step.
  EXPECT_TRUE(Events().GetQueue().IsEmpty());
  trigger->Step(16);
  EXPECT_EQ(trigger->NumColliders(), 2);
  Pass();
  ASSERT_EQ(Components(), (std::vector<std::string>{"a"}));
  // The shared enter event carries no object.
  EXPECT_EQ(g_component_calls[0].on_enter, nullptr);
}

TEST_F(TriggerElementTest, ThroughThePhysicsAnOccupiedTriggerQueuesAStayEventAboutEveryInterval) {
  // A stay frequency of 0.5 seconds gives an interval of 500 milliseconds.
  Obj::Object* object = MakeTrigger(Desc().Struct("stay_event", EventOf({"b"})).Number("stay_event_frequency", 0.5f));
  Obj::TriggerElement* trigger = TriggerOf(object);
  Obj::Object* player = Body(kPlayer);
  StartPhysics();
  std::vector<uint32_t> stays;
  // 125 frames of 16 ms cover 2000 ms, and the collider is reported before each frame.
  for (int frame = 0; frame < 125; ++frame) {
    Touch(trigger, player);
    const size_t before = g_component_calls.size();
    Frame(16);
    for (size_t i = before; i < g_component_calls.size(); ++i) {
      // Now is read after the frame that ran the stay event.
      if (g_component_calls[i].component == "b") stays.push_back(Now());
    }
  }
  ASSERT_EQ(stays.size(), 4u);
  for (size_t i = 1; i < stays.size(); ++i) {
    // Each gap is at least the 500 ms interval and at most 32 ms longer, that is, within two
    // frames.
    EXPECT_GE(stays[i] - stays[i - 1], 500u);
    EXPECT_LE(stays[i] - stays[i - 1], 532u);
  }
  EXPECT_TRUE(Activated(trigger));
}

TEST_F(TriggerElementTest, ClearingActivatedOnAnOccupiedTriggerActivatesItAgainAtTheNextStep) {
  Obj::Object* object = MakeTrigger();
  Obj::TriggerElement* trigger = TriggerOf(object);
  Obj::Object* player = Body(kPlayer);
  Touch(trigger, player);
  trigger->Step(16);
  Qel::Variant result;
  // The scripted call clears kActivated even though the collider is still present.
  EXPECT_TRUE(trigger->CallMemberFunction(Crc("SetTriggerFlags"), Desc().Bool("activated", false), result));
  EXPECT_FALSE(Activated(trigger));
  Touch(trigger, player);
  trigger->Step(16);
  // The next step with the collider still reported activates the trigger again. This sends a
  // second activated message and queues a second enter event.
  EXPECT_EQ(Heard(object, "trigger_activated"), 2);
  Pass();
  EXPECT_EQ(Components(), (std::vector<std::string>{"a", "a"}));
}

TEST_F(TriggerElementTest, GetCollidersListGivesTheCollidersInOrderAndNothingWhenEmpty) {
  Obj::TriggerElement* trigger = TriggerOf(MakeTrigger());
  Qel::Variant result;
  EXPECT_TRUE(trigger->CallMemberFunction(Crc("GetCollidersList"), {}, result));
  // With no colliders the call answers nil, not an empty array.
  EXPECT_TRUE(result.IsNil());
  Obj::Object* first = Body(kPlayer);
  Obj::Object* second = Body(kPlayer);
  // Reports alone fill the list, with no step needed.
  Touch(trigger, first);
  Touch(trigger, second);
  EXPECT_TRUE(trigger->CallMemberFunction(Crc("GetCollidersList"), {}, result));
  Qel::HBHandle<Qel::ArrayInterface> list;
  ASSERT_TRUE(result.Get(list) && list);
  ASSERT_EQ(list->Entries(), 2);
  Qel::Variant entry;
  ASSERT_TRUE(list->GetValueByIndex(0, entry));
  // The list keeps the order of the first reports.
  EXPECT_EQ(Obj::ScriptArgs::ObjectOf(entry), first);
  ASSERT_TRUE(list->GetValueByIndex(1, entry));
  EXPECT_EQ(Obj::ScriptArgs::ObjectOf(entry), second);
  // An unknown function name also returns true here.
  EXPECT_TRUE(trigger->CallMemberFunction(Crc("Anything"), {}, result));
}

TEST_F(TriggerElementTest, StopDropsTheCollidersSilentlyAndTheNextStepDeactivates) {
  Obj::Object* object = MakeTrigger();
  Obj::TriggerElement* trigger = TriggerOf(object);
  Touch(trigger, Body(kPlayer));
  trigger->Step(16);
  Pass();
  // Stop empties the colliders without sending the deactivated message.
  trigger->Stop();
  EXPECT_EQ(trigger->NumColliders(), 0);
  EXPECT_EQ(Heard(object, "trigger_deactivated"), 0);
  trigger->Step(16);
  // The deactivated message and the exit event come at the next step, which finds no colliders.
  EXPECT_EQ(Heard(object, "trigger_deactivated"), 1);
  Pass();
  EXPECT_EQ(Components(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TriggerElementTest, ACloneCopiesTheSettingsButNoColliders) {
  Obj::TriggerElement* trigger =
      TriggerOf(MakeTrigger(Desc().Bool("one_sided", true).Number("stay_event_frequency", 2.0f)));
  // The original has a collider, but the clone starts with none.
  Touch(trigger, Body(kPlayer));
  auto* copy = static_cast<Obj::TriggerElement*>(trigger->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRespondsTo(), trigger->GetRespondsTo());
  EXPECT_EQ(copy->GetTriggerFlags(), trigger->GetTriggerFlags());
  // A frequency of 2.0 seconds gives 2000 ms.
  EXPECT_EQ(copy->GetStayInterval(), 2000u);
  // The clone shares the original's enter event handle.
  EXPECT_EQ(copy->GetEnterEvent().GetHandle(), trigger->GetEnterEvent().GetHandle());
  EXPECT_EQ(copy->NumColliders(), 0);
  // The copy belongs to the test, which destroys it.
  copy->destroy();
}

TEST_F(TriggerElementTest, HostOnlyCountsWithoutANetworkAndOnlyOnTheHostOfOne) {
  Obj::TriggerElement* trigger = TriggerOf(MakeTrigger(Desc().Bool("host_only", true)));
  Obj::Object* player = Body(kPlayer);
  Touch(trigger, player);
  EXPECT_EQ(trigger->NumColliders(), 1) << "no network game: this machine is the host";
  // Stop drops the collider, so the counts below start from zero.
  trigger->Stop();
  // Once a network manager is installed but not in host mode, reports are ignored.
  GameNet::Manager network;
  GameNet::g_Manager = &network;
  Touch(trigger, player);
  EXPECT_EQ(trigger->NumColliders(), 0);
  network.SetFlags(GameNet::Manager::kModeHost);
  Touch(trigger, player);
  EXPECT_EQ(trigger->NumColliders(), 1);
  // The pointer is reset because network is a local and would dangle in later tests.
  GameNet::g_Manager = nullptr;
}

TEST_F(TriggerElementTest, ObjectsEnteringLeavingAndDyingAcrossManyStepsStayConsistent) {
  constexpr int kTriggers = 4;
  constexpr int kBodies = 24;
  std::vector<Obj::TriggerElement*> triggers;
  for (int i = 0; i < kTriggers; ++i) {
    // Every trigger has a stay event that runs "a".
    Obj::TriggerElement* trigger = TriggerOf(MakeTrigger(Desc().Struct("stay_event", EventOf({"a"}))));
    // Even-indexed triggers use per-object enter and exit events, and the odd ones use the shared
    // events.
    trigger->SetTriggerFlags(i % 2 == 0 ? Obj::TriggerElement::kEnterPerObject | Obj::TriggerElement::kExitPerObject
                                        : 0);
    triggers.push_back(trigger);
  }
  std::vector<Obj::Object*> bodies;
  for (int i = 0; i < kBodies; ++i) bodies.push_back(Body(kPlayer));
  StartPhysics();
  // The fixed seed of 7 makes every run the same.
  std::mt19937 random(7);
  for (int frame = 0; frame < 300; ++frame) {
    for (Obj::Object*& body : bodies) {
      if (body == nullptr) {
        // An empty slot gets a new body with a chance of 1 in 8 per frame.
        if (random() % 8 == 0) body = Body(kPlayer);
        continue;
      }
      // A body is deleted, with a chance of 1 in 40, before any report in this frame.
      if (random() % 40 == 0) {
        delete body;
        body = nullptr;
        continue;
      }
      for (Obj::TriggerElement* trigger : triggers) {
        // Each trigger hears about the body with a chance of 2 in 3, so bodies enter and leave
        // from frame to frame.
        if (random() % 3 != 0) Touch(trigger, body);
      }
    }
    Frame(16);
  }
  for (Obj::TriggerElement* trigger : triggers) {
    EXPECT_LE(trigger->NumColliders(), kBodies);
    // The trigger must be activated exactly when it holds colliders.
    EXPECT_EQ(Activated(trigger), trigger->HasColliders());
  }
  // Deleting a null pointer does nothing, so empty slots can be passed too.
  for (Obj::Object* body : bodies) delete body;
  // After two frames with no reports, no trigger may stay activated and no event may be left
  // queued.
  Frame(16);
  Frame(16);
  for (Obj::TriggerElement* trigger : triggers) EXPECT_FALSE(Activated(trigger));
  EXPECT_TRUE(Events().GetQueue().IsEmpty());
}

}  // namespace
}  // namespace ObjTest
