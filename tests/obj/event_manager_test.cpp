// The component events: the table read from "component_list", passes that run what was
// queued before them, the parameter structs completed for each component, and the
// "EventMan" module's AddEvent.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/script_sequence.h"
#include "obj/event_data.h"
#include "obj/event_module.h"
#include "tests/obj/event_fixture.h"
#include "tests/support/math_expect.h"

namespace ObjTest {
namespace {

using Support::Desc;

// Every test here starts with the component list loaded, so the table holds the four struct
// components of ComponentList.
class EventManagerTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    StartEvents();
  }
  // Checks all four components to within 1e-5, which absorbs the rounding from turning matrices
  // built with float pi into quaternions.
  static void ExpectVector(const Math::Vector& got, float x, float y, float z, float w) {
    EXPECT_NEAR(got.x, x, 1e-5f);
    EXPECT_NEAR(got.y, y, 1e-5f);
    EXPECT_NEAR(got.z, z, 1e-5f);
    EXPECT_NEAR(got.w, w, 1e-5f);
  }
  // Runs "EventMan"'s AddEvent with the arguments.
  static void AddEventWith(std::vector<Qel::Variant> arguments) {
    // params points into the caller's vector, so the vector must outlive the call; an empty vector
    // gives a count of zero.
    Qel::Params params;
    params.args = arguments.data();
    params.count = static_cast<int>(arguments.size());
    Qel::Variant result;
    // AddEvent is called directly as a native with no thread; it only queues an event and leaves
    // the result nil.
    Obj::AddEvent({}, &params, result);
    EXPECT_TRUE(result.IsNil());
  }
};

TEST_F(EventManagerTest, TheTableKeepsEveryStructFieldInOrderAndLeavesTheOthersOut) {
  // "not_a_component" holds an int, so only four of the list's five fields become components, and
  // they keep their declaration order.
  ASSERT_EQ(Events().GetComponentCount(), 4);
  const char* const names[] = {"a", "b", "requeue", "CallScriptFunction"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Events().GetComponent(i)->name, Crc(names[i])) << names[i];
  // Index 4 is past the end and gives null.
  EXPECT_EQ(Events().GetComponent(4), nullptr);
  EXPECT_EQ(Obj::g_EventManager->GetTask().GetPriority(), Obj::EventManager::kTaskPriority);
}

// Add only queues; the pass runs each event in order and removes it, so a second pass runs nothing
// more.
TEST_F(EventManagerTest, EventsQueuedInAFrameRunOnceEachInQueueOrderAtTheNextPassAndAreDeleted) {
  Queue(nullptr, EventOf({"a"}));
  Queue(nullptr, EventOf({"b"}));
  Queue(nullptr, EventOf({"a"}));
  EXPECT_TRUE(g_component_calls.empty()) << "nothing runs when queued";
  Pass();
  EXPECT_EQ(Components(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(Events().GetQueue().IsEmpty());
  Pass();
  EXPECT_EQ(g_component_calls.size(), 3u);
}

TEST_F(EventManagerTest, AnEventQueuedByAComponentRunsAtTheNextFramesPass) {
  // The requeue component adds an event during the pass; that event is not run in the same pass
  // but stays queued for the next one.
  Queue(nullptr, EventOf({"requeue"}));
  Pass();
  EXPECT_EQ(Components(), (std::vector<std::string>{"requeue"}));
  EXPECT_FALSE(Events().GetQueue().IsEmpty());
  Pass();
  EXPECT_EQ(Components(), (std::vector<std::string>{"requeue", "a"}));
}

TEST_F(EventManagerTest, EachComponentGetsItsOwnStructCompletedWithTheEvent) {
  Obj::Object* owner = Body(0);
  Obj::Object* other = Body(0);
  // Queue places the event at (1, 2, 3, 1); only three components of parent_pos are read, so the w
  // that arrives is 0.
  Queue(owner, EventOf({"a", "b"}), Math::Matrix(), Crc("hand"), other);
  Pass();
  ASSERT_EQ(Components(), (std::vector<std::string>{"a", "b"}));
  // Different handles show that each component gets a struct of its own rather than a shared one.
  EXPECT_NE(g_component_calls[0].params, g_component_calls[1].params);
  for (const ComponentCall& call : g_component_calls) {
    ExpectVector(call.pos, 1, 2, 3, 0);
    // The identity matrix arrives as the quaternion (0, 0, 0, 1).
    ExpectVector(call.rot, 0, 0, 0, 1);
    EXPECT_EQ(call.time, 0) << "no creator sets a time";
    EXPECT_TRUE(call.from_event);
    EXPECT_EQ(call.bone, static_cast<int>(Crc("hand")));
    EXPECT_EQ(call.obj, owner);
    EXPECT_EQ(call.user, other);
  }
}

TEST_F(EventManagerTest, AHalfTurnAboutXGivesTheXQuaternion) {
  // A turn of pi about x gives the quaternion (sin(pi/2), 0, 0, cos(pi/2)) = (1, 0, 0, 0).
  Queue(nullptr, EventOf({"a"}), Math::Matrix(Math::Vector(1, 0, 0, 0), static_cast<float>(M_PI)));
  Pass();
  ASSERT_EQ(g_component_calls.size(), 1u);
  ExpectVector(g_component_calls[0].rot, 1, 0, 0, 0);
  EXPECT_EQ(g_component_calls[0].obj, nullptr) << "no object: the component still runs";
}

TEST_F(EventManagerTest, AnEventWhoseObjectWasDeletedRunsNoComponent) {
  Obj::Object* owner = Body(0);
  Queue(owner, EventOf({"a", "b"}));
  // The owner is deleted while its event is still queued, so the pass drops the event without
  // running either component.
  delete owner;
  Pass();
  EXPECT_TRUE(g_component_calls.empty());
  EXPECT_TRUE(Events().GetQueue().IsEmpty());
}

TEST_F(EventManagerTest, FieldsNamingNoComponentOrHoldingNoStructAreSkipped) {
  Support::Desc list;
  // "nobody" names no component and "b" holds an int, so only "a" runs; the second event has no
  // "components" field and runs nothing.
  list.Struct("nobody", Desc()).Int("b", 3).Struct("a", Desc());
  Support::Desc event;
  event.Struct("components", list);
  Queue(nullptr, event);
  Queue(nullptr, Desc());
  Pass();
  EXPECT_EQ(Components(), (std::vector<std::string>{"a"}));
}

TEST_F(EventManagerTest, AddEventTakesThePositionFromTheArrayAndTheMatrixFromTheObject) {
  Obj::Object* owner = Body(0);
  Math::Matrix turned(Math::Vector(0, 0, 1, 0), static_cast<float>(M_PI));
  // A half turn about z; AddEvent takes the rotation from the object's matrix, giving the
  // quaternion (0, 0, 1, 0).
  owner->SetWorldMatrix(turned, true, false);
  Qel::HBHandle<Qel::ArrayInterface> position = Script::g_Manager->NewArray(3);
  const float xyz[] = {4, 5, 6};
  for (int i = 0; i < 3; ++i) position->SetValueByIndex(i, Desc::Of(xyz[i]));
  // The arguments are the event struct, the object and the position array; with no bone argument
  // the bone is 0.
  AddEventWith({Desc::Of(EventOf({"a"}).handle), Desc::Of(Obj::ScriptPointerTo(owner)), Desc::Of(position)});
  Pass();
  ASSERT_EQ(g_component_calls.size(), 1u);
  ExpectVector(g_component_calls[0].pos, 4, 5, 6, 0);
  ExpectVector(g_component_calls[0].rot, 0, 0, 1, 0);
  EXPECT_EQ(g_component_calls[0].obj, owner);
  EXPECT_EQ(g_component_calls[0].bone, 0);
}

TEST_F(EventManagerTest, AddEventWithAnglesTurnsTheEventAndWithoutParamsQueuesNothing) {
  Qel::HBHandle<Qel::ArrayInterface> angles = Script::g_Manager->NewArray(3);
  angles->SetValueByIndex(0, Desc::Of(static_cast<float>(M_PI)));
  // The arguments are the event, a nil object, a nil position and the angles. The first angle is
  // pi about x, and the rotation that arrives is (1, 0, 0, 0) even though the second angle holds
  // an ident and the third is unset.
  angles->SetValueByIndex(1, Desc::Of(Script::g_Manager->GetIdent("not_a_number")));
  AddEventWith({Desc::Of(EventOf({"a"}).handle), Qel::Variant(), Qel::Variant(), Desc::Of(angles)});
  // A nil event, or no arguments at all, queues nothing, so only one component call is seen.
  AddEventWith({Qel::Variant(), Qel::Variant()});
  AddEventWith({});
  Pass();
  ASSERT_EQ(g_component_calls.size(), 1u);
  // With neither an object nor a position array the event sits at the origin.
  ExpectVector(g_component_calls[0].pos, 0, 0, 0, 0);
  ExpectVector(g_component_calls[0].rot, 1, 0, 0, 0);
}

TEST_F(EventManagerTest, AnEventDescriptionTakesTheObjectThenThePositionAndAngles) {
  Obj::Object* owner = Body(0);
  owner->SetWorldPos(Math::Vector(7, 8, 9, 1), true, false);
  Obj::EventData empty;
  // A default EventData sits at (0, 0, 0, 1) and has no object.
  ExpectVector(empty.GetPosition(), 0, 0, 0, 1);
  EXPECT_EQ(empty.GetObject(), nullptr);

  Obj::EventData data;
  const Desc event = EventOf({"a"});
  // "pos" has only two numbers, so z comes from the object's world position (9); "mat" gives
  // angles, here a quarter turn about z.
  data.Init(Desc()
                .Value("object", Desc::Of(Obj::ScriptPointerTo(owner)))
                .Numbers("pos", {1, 2})
                .Numbers("mat", {0, 0, static_cast<float>(M_PI / 2)})
                .Struct("event", event));
  EXPECT_EQ(data.GetObject(), owner);
  ExpectVector(data.GetPosition(), 1, 2, 9, 1);
  // The quarter turn about z gives a first row of (0, -1, 0) and a second of (1, 0, 0).
  ExpectVector(data.GetMatrix()[0], 0, -1, 0, 0);
  ExpectVector(data.GetMatrix()[1], 1, 0, 0, 0);
  EXPECT_EQ(data.GetEventTable().GetHandle(), event.handle.GetHandle());
}

TEST_F(EventManagerTest, ShuttingDownDeletesTheQueuedEvents) {
  Queue(nullptr, EventOf({"a"}));
  // Shutdown deletes the queued event and clears g_EventManager, so the fresh manager's pass has
  // nothing to run.
  ASSERT_TRUE(Obj::EventManager::Shutdown());
  EXPECT_EQ(Obj::g_EventManager, nullptr);
  ASSERT_TRUE(Obj::EventManager::Setup());
  Pass();
  EXPECT_TRUE(g_component_calls.empty());
}

TEST_F(EventManagerTest, ASequencesActionFunctionRunsAtTheNextPass) {
  ASSERT_TRUE(Obj::ScriptSequenceManager::Setup());
  Qel::Variant act;
  ASSERT_TRUE(Script::g_Manager->FindModule("component_list")->GetMember("act", act));
  Obj::ScriptSequence* sequence = Obj::g_ScriptSequenceManager->AddScriptSequence(
      Desc()
          .Ident("id", "supper")
          .Value("events", Desc::Of(Script::g_Manager->NewArray(0)))
          .Value("action_function", act),
      nullptr);
  ASSERT_NE(sequence, nullptr);
  // Triggering the sequence queues its action function as an event; the function runs at the next
  // pass, not when the sequence is triggered.
  Obj::g_ScriptSequenceManager->TriggerScriptSequence(Crc("supper"), true);
  EXPECT_TRUE(g_component_calls.empty()) << "queued, not run";
  Pass();
  ASSERT_EQ(Components(), (std::vector<std::string>{"act"}));
  Obj::ScriptSequenceManager::Shutdown();
}

// Its tests call StartEvents themselves, so they can start without the component list.
class EventManagerWithoutTable : public EventTest {};

TEST_F(EventManagerWithoutTable, WithoutAComponentListEventsRunNothing) {
  StartEvents(false);
  // Without the list the table is empty; queued events still leave the queue at the pass but run
  // nothing.
  EXPECT_EQ(Events().GetComponentCount(), 0);
  Queue(nullptr, EventOf({"a"}));
  Pass();
  EXPECT_TRUE(g_component_calls.empty());
  EXPECT_TRUE(Events().GetQueue().IsEmpty());
}

}  // namespace
}  // namespace ObjTest
