/*
 * Tests the object natives for references, lookups, walks over child objects, calls to element
 * functions, messages, destruction, camera modifiers and death elements. Probes builds an elements
 * struct of probes with distinct instance names. Typed gives an object a type and a
 * RecordingElement that counts the messages it hears. The visitor script's Visit sends 'visited'
 * to the child it is handed, so what ProcessChildObjects visits shows in the recorders' counts.
 * DeathNativeTest adds a game timer held at 500 so death times can be checked as exact numbers.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/game_timer.h"
#include "obj/elements/death_element.h"
#include "obj/zone.h"
#include "tests/obj/object_module_fixture.h"
#include "tests/support/checksum_text.h"

namespace ObjTest {
namespace {

// Visit sends 'visited' to the child it is given.
constexpr const char* kVisitorModule = R"(
.function Visit
.param child
  push_str "object"
  import
  dot_s 'ObjectMessage'
  push_param child
  push_ident 'visited'
  push_int 2
  call
  push_nil
  return
.end
)";

int RecordCount(const Ref::ReferenceList& list) {
  int count = 0;
  // Only non-null entries count as records.
  for (Ref::Reference* record : list) count += record != nullptr ? 1 : 0;
  return count;
}

class ObjectRefNativesTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    StartModule({{"scripts/visitor.o", kVisitorModule}});
  }

  // Keys probe1, probe2 and so on, with instance names p1, p2 and so on, let one object hold
  // several probes. A repeated instance name would make the object refuse the later element.
  static Desc Probes(std::initializer_list<int> answers) {
    Desc elements;
    int instance = 0;
    for (int answer : answers) {
      const std::string key = "probe" + std::to_string(++instance);
      // Appended: g++ 12 reports a false overlap for a one-letter literal put before a string.
      std::string name = "p";
      name += std::to_string(instance);
      elements.Struct(key.c_str(), Desc().Int("answer", answer).Ident("instance_name", name.c_str()));
    }
    return Desc().Struct("elements", elements);
  }
  static Desc Typed(const char* type) {
    return Desc().Ident("type", type).Struct("elements", Desc().Struct("recording", Desc()));
  }
  // Returns the object's probes in element-list order, skipping other element types.
  static std::vector<ProbeElement*> AllProbes(const Obj::Object* object) {
    std::vector<ProbeElement*> probes;
    for (Obj::Element* element : object->GetElementList()) {
      if (element != nullptr && element->GetDerivedName() == ProbeElement::s_Type()) {
        probes.push_back(static_cast<ProbeElement*>(element));
      }
    }
    return probes;
  }
  static RecordingElement* Recorder(const Obj::Object* object) {
    return static_cast<RecordingElement*>(object->GetElement(RecordingElement::kType));
  }
};

// References.

TEST_F(ObjectRefNativesTest, TwoReferencesAndOneDeletionLeaveNoLink) {
  // Two MakeReference calls leave two records on each side, yet one DeleteReference clears all of
  // them.
  Obj::Object* maker = Make();
  Obj::Object* target = Make();
  Call("MakeReference", {Ptr(maker), Ptr(target)});
  Call("MakeReference", {Ptr(maker), Ptr(target)});
  EXPECT_EQ(RecordCount(maker->GetReferences()), 2);
  EXPECT_EQ(RecordCount(target->GetDependents()), 2);
  Call("DeleteReference", {Ptr(maker), Ptr(target)});
  EXPECT_EQ(RecordCount(maker->GetReferences()), 0);
  EXPECT_EQ(RecordCount(target->GetDependents()), 0);
}

// Only an identifier, heard as its checksum, and integers outside a refused set reach a dependent.
// 0, strings, floats and 16, 17, 20, 23 and 26 are dropped, while 18, 27, 28, 30 and 0x1234 pass
// through with null data. Every call answers nil.
TEST_F(ObjectRefNativesTest, NotifyDependentObjectsSendsNamesAndFreeNumbers) {
  Obj::Object* object = Make();
  MessageSpy spy;
  ASSERT_NE(spy.MakeReference(object), nullptr);
  // 0 can mark "nothing heard" because 0 is itself one of the dropped messages.
  constexpr int kNothing = 0;  // no case sends 0
  struct Case {
    Qel::Variant message;
    int heard;
  };
  const std::vector<Case> cases = {
      {Id("wake"), static_cast<int>(Crc("wake"))},
      {Int(0), kNothing},
      {Text("wake"), kNothing},
      {Number(40.0f), kNothing},
      {Int(16), kNothing},
      {Int(17), kNothing},
      {Int(20), kNothing},
      {Int(23), kNothing},
      {Int(26), kNothing},
      {Int(18), 18},
      {Int(27), 27},
      {Int(28), 28},
      {Int(30), 30},
      {Int(0x1234), 0x1234},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    spy.heard.clear();
    EXPECT_TRUE(Call("NotifyDependentObjects", {Ptr(object), cases[index].message}).IsNil());
    if (cases[index].heard == kNothing) {
      EXPECT_TRUE(spy.heard.empty()) << index;
    } else {
      ASSERT_EQ(spy.heard.size(), 1u) << index;
      EXPECT_EQ(spy.heard[0].message, cases[index].heard) << index;
      EXPECT_EQ(spy.heard[0].data, nullptr) << index;
    }
  }
}

// A struct third argument arrives as data whose 'value' the spy reads during delivery. A live
// object pointer arrives as itself, and a user pointer of another kind arrives as null.
TEST_F(ObjectRefNativesTest, NotifyDependentObjectsPassesAStructOrALiveObject) {
  Obj::Object* object = Make();
  Obj::Object* other = Make();
  MessageSpy spy;
  ASSERT_NE(spy.MakeReference(object), nullptr);
  Call("NotifyDependentObjects", {Ptr(object), Id("wake"), Of(Desc().Int("value", 7))});
  ASSERT_EQ(spy.heard.size(), 1u);
  EXPECT_EQ(spy.heard[0].params_value, 7);
  EXPECT_EQ(ParamsValue(spy.heard[0].data), -1);  // not after the call
  Call("NotifyDependentObjects", {Ptr(object), Id("wake"), Ptr(other)});
  int stranger = 0;
  Call("NotifyDependentObjects", {Ptr(object), Id("wake"), Desc::Of(Qel::UserPointer{&stranger, -1})});
  ASSERT_EQ(spy.heard.size(), 3u);
  EXPECT_EQ(spy.heard[1].data, other);
  EXPECT_EQ(spy.heard[2].data, nullptr);
}

// Look-ups.

TEST_F(ObjectRefNativesTest, ParentHandleAndNameLookUps) {
  Obj::Object* parent = Make(Desc().Ident("name", "table"));
  Obj::Object* child = Make(Desc().Parent(parent));
  EXPECT_EQ(ObjectOf(Call("GetParent", {Ptr(child)})), parent);
  EXPECT_TRUE(Call("GetParent", {Ptr(parent)}).IsNil());
  int id = 0;
  EXPECT_TRUE(Call("GetObjectHandle", {Ptr(child)}).Get(id));
  EXPECT_EQ(id, static_cast<int>(child->GetId()));
  EXPECT_EQ(ObjectOf(Call("GetObjectByName", {Id("table")})), parent);
  EXPECT_TRUE(Call("GetObjectByName", {Id("chair")}).IsNil());
  // GetObjectByName takes only an identifier; the same checksum passed as an integer answers nil.
  EXPECT_TRUE(Call("GetObjectByName", {Int(static_cast<int>(Crc("table")))}).IsNil());
}

// The handle finds an object in the yard zone even though the current zone is global. An unknown
// handle, or the right handle passed as a float, answers nil.
TEST_F(ObjectRefNativesTest, GetObjectByHandleFindsAnObjectInAnyZone) {
  Obj::g_Manager->CreateNewZone(Crc("yard"), 0);
  Obj::Object* far = Make(Desc().Ident("zone", "yard"));
  ASSERT_EQ(far->GetZoneName(), Crc("yard"));
  ASSERT_EQ(Obj::g_Manager->GetCurrentZone()->GetName(), Obj::Manager::kGlobalZone);
  EXPECT_EQ(ObjectOf(Call("GetObjectByHandle", {Int(static_cast<int>(far->GetId()))})), far);
  EXPECT_TRUE(Call("GetObjectByHandle", {Int(9999)}).IsNil());
  EXPECT_TRUE(Call("GetObjectByHandle", {Number(static_cast<float>(far->GetId()))}).IsNil());
}

// A present type answers the first matching element in list order. A missing type answers the
// integer 0, while a missing type argument answers nil.
TEST_F(ObjectRefNativesTest, GetElementAnswersZeroForAMissingTypeAndNilForAMissingArgument) {
  Obj::Object* object = Make(Probes({1, 2}));
  const Qel::Variant found = Call("GetElement", {Ptr(object), Id("probe")});
  EXPECT_EQ(Obj::ScriptArgs::ElementOf(found), AllProbes(object).at(0));
  const Qel::Variant missing = Call("GetElement", {Ptr(object), Id("wheel")});
  int zero = -1;
  EXPECT_TRUE(missing.Is(Qelvm::VType::Integer));
  EXPECT_TRUE(missing.Get(zero));
  EXPECT_EQ(zero, 0);
  EXPECT_TRUE(Call("GetElement", {Ptr(object)}).IsNil());
}

// With a type, only direct children of that type are visited; without one, every direct child is.
// deep_leg is a grandchild and is never visited.
TEST_F(ObjectRefNativesTest, ProcessChildObjectsWithATypeVisitsOnlyDirectChildrenOfThatType) {
  Obj::Object* parent = Make();
  Obj::Object* leg = Make(Typed("leg").Parent(parent));
  Obj::Object* other_leg = Make(Typed("leg").Parent(parent));
  Obj::Object* arm = Make(Typed("arm").Parent(parent));
  Obj::Object* deep_leg = Make(Typed("leg").Parent(arm));
  const Qel::Variant visit = ScriptFunction("visitor", "Visit");
  Call("ProcessChildObjects", {Ptr(parent), visit, Id("leg")});
  const checksum32 visited = Crc("visited");
  EXPECT_EQ(Recorder(leg)->Count(visited), 1);
  EXPECT_EQ(Recorder(other_leg)->Count(visited), 1);
  EXPECT_EQ(Recorder(arm)->Count(visited), 0);
  EXPECT_EQ(Recorder(deep_leg)->Count(visited), 0);
  Call("ProcessChildObjects", {Ptr(parent), visit});
  EXPECT_EQ(Recorder(arm)->Count(visited), 1);
  EXPECT_EQ(Recorder(deep_leg)->Count(visited), 0);
}

TEST_F(ObjectRefNativesTest, TheChildWalkSurvivesAFunctionThatRemovesTheChildren) {
  Obj::Object* parent = Make();
  std::vector<Obj::Object*> children;
  for (int index = 0; index < 4; ++index) children.push_back(Make(Typed("leg").Parent(parent)));
  // The id is taken before the child is deleted, so the lookup afterwards can show that it is
  // gone.
  const uint32_t freed_id = children[1]->GetId();
  // The first visit frees the second child outright, detaches the third and destroys the
  // fourth; the second visit frees the parent.
  Recorder(children[0])->on_message = [&](Obj::GameMessage& message) {
    if (message.GetId() != Crc("visited")) return;
    delete children[1];
    children[2]->DetachFromParent();
    children[3]->DetachFromParent();
    children[3]->MarkForDelete(true);
  };
  // The walk must not visit the deleted child, the detached one or the one marked for delete,
  // since none remain children of the parent.
  Call("ProcessChildObjects", {Ptr(parent), ScriptFunction("visitor", "Visit")});
  EXPECT_EQ(Recorder(children[0])->Count(Crc("visited")), 1);
  EXPECT_EQ(Recorder(children[2])->Count(Crc("visited")), 0);
  EXPECT_EQ(Recorder(children[3])->Count(Crc("visited")), 0);
  EXPECT_EQ(Find(freed_id), nullptr);

  Obj::Object* second_parent = Make();
  Obj::Object* first = Make(Typed("leg").Parent(second_parent));
  Obj::Object* second = Make(Typed("leg").Parent(second_parent));
  // Deleting the parent in the middle of the walk ends it: the second child is never visited, and
  // deleting the parent detaches the first.
  Recorder(first)->on_message = [&](Obj::GameMessage& message) {
    if (message.GetId() == Crc("visited")) delete second_parent;
  };
  Call("ProcessChildObjects", {Ptr(second_parent), ScriptFunction("visitor", "Visit")});
  EXPECT_EQ(Recorder(second)->Count(Crc("visited")), 0);
  EXPECT_EQ(first->GetParent(), nullptr);
}

// Elements.

TEST_F(ObjectRefNativesTest, DestroyElementTakesTheFirstOfTheTypeOnly) {
  // One DestroyElement removes only the first probe (answer 1), so the one with answer 2 remains.
  // An unknown type changes nothing.
  Obj::Object* object = Make(Probes({1, 2}));
  Call("DestroyElement", {Ptr(object), Id("probe")});
  EXPECT_EQ(ProbesOn(object), 1);
  EXPECT_EQ(Probe(object)->answer, 2);
  Call("DestroyElement", {Ptr(object), Id("wheel")});
  EXPECT_EQ(ProbesOn(object), 1);
}

// Neither "partition" nor "static_partition" removes the shared partition element, and the
// partitionable element still holds it.
TEST_F(ObjectRefNativesTest, DestroyElementLeavesSharedPartitionElementsAlone) {
  Obj::Object* object = Make(Desc().Struct("elements", Desc().Struct("partitionable", Desc())));
  auto* partitionable = static_cast<TestPartitionable*>(object->GetElement(TestPartitionable::kType));
  ASSERT_NE(partitionable, nullptr);
  Obj::BasePartitionElement* shared = partitionable->PartitionElement().Get();
  ASSERT_NE(shared, nullptr);
  Call("DestroyElement", {Ptr(object), Id("partition")});
  Call("DestroyElement", {Ptr(object), Id("static_partition")});
  EXPECT_EQ(object->GetElement(Obj::BasePartitionElement::kBaseName), shared);
  EXPECT_EQ(partitionable->PartitionElement().Get(), shared);
}

// The named function runs on every element and the answer comes from the last one. Probes
// answering 1 and 2 give 2, and 12 with add 10. Each probe has therefore been called twice. An
// unknown function, or the arguments swapped, answers nil.
TEST_F(ObjectRefNativesTest, ObjectFunctionRunsOnEveryElementAndKeepsTheLastResult) {
  Obj::Object* object = Make(Probes({1, 2}));
  int answer = 0;
  EXPECT_TRUE(Call("ObjectFunction", {Id("Answer"), Ptr(object)}).Get(answer));
  EXPECT_EQ(answer, 2);
  EXPECT_TRUE(Call("ObjectFunction", {Id("Answer"), Ptr(object), Of(Desc().Int("add", 10))}).Get(answer));
  EXPECT_EQ(answer, 12);
  for (const ProbeElement* probe : AllProbes(object)) EXPECT_EQ(probe->calls, 2);
  EXPECT_TRUE(Call("ObjectFunction", {Id("Question"), Ptr(object)}).IsNil());
  EXPECT_TRUE(Call("ObjectFunction", {Ptr(object), Id("Answer")}).IsNil());
}

// Only probes run: the answer 4 comes from the second, and each probe runs once. The recording
// element has no Answer and gives nil. A call without the type also answers nil, and neither of
// these calls reaches the probes.
TEST_F(ObjectRefNativesTest, ObjectElementFunctionReachesEveryElementOfTheType) {
  Obj::Object* object = Make(Probes({3, 4}));
  Call("ElementCreate", {Id("recording"), Ptr(object), Of(Desc())});
  const std::vector<ProbeElement*> probes = AllProbes(object);
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_NE(probes[0]->GetInstanceId(), probes[1]->GetInstanceId());
  int answer = 0;
  EXPECT_TRUE(Call("ObjectElementFunction", {Id("probe"), Id("Answer"), Ptr(object)}).Get(answer));
  EXPECT_EQ(answer, 4);
  for (const ProbeElement* probe : probes) EXPECT_EQ(probe->calls, 1);
  EXPECT_TRUE(Call("ObjectElementFunction", {Id("recording"), Id("Answer"), Ptr(object)}).IsNil());
  EXPECT_TRUE(Call("ObjectElementFunction", {Id("Answer"), Ptr(object)}).IsNil());
  for (const ProbeElement* probe : probes) EXPECT_EQ(probe->calls, 1);
}

// Messages.

TEST_F(ObjectRefNativesTest, ObjectMessageCarriesItsStructToTheElementsOnly) {
  // A message with a struct reaches the parent's element with a pointer whose 'value' is 7;
  // without a struct the pointer is null. The child's probe hears nothing, so messages do not pass
  // down to children.
  Obj::Object* parent = Make(Probes({1}));
  Obj::Object* child = Make(Probes({2}).Parent(parent));
  const checksum32 ping = Crc("ping");
  Call("ObjectMessage", {Ptr(parent), Id("ping"), Of(Desc().Int("value", 7))});
  Call("ObjectMessage", {Ptr(parent), Id("ping")});
  const std::vector<ProbeElement::Heard> heard = Probe(parent)->HeardOf(ping);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_NE(heard[0].pointer, nullptr);
  EXPECT_EQ(heard[0].params_value, 7);
  EXPECT_EQ(heard[1].pointer, nullptr);
  EXPECT_TRUE(Probe(child)->HeardOf(ping).empty());
}

// Each call reaches only elements of the named type: the probe hears value 3 once and the recorder
// hears its own call once.
TEST_F(ObjectRefNativesTest, ObjectElementMessageReachesOnlyThatType) {
  Obj::Object* object = Make(Desc().Struct("elements", Desc().Struct("probe", Desc()).Struct("recording", Desc())));
  const checksum32 ping = Crc("ping");
  Call("ObjectElementMessage", {Id("probe"), Ptr(object), Id("ping"), Of(Desc().Int("value", 3))});
  const std::vector<ProbeElement::Heard> heard = Probe(object)->HeardOf(ping);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].params_value, 3);
  EXPECT_EQ(Recorder(object)->Count(ping), 0);
  Call("ObjectElementMessage", {Id("recording"), Ptr(object), Id("ping")});
  EXPECT_EQ(Recorder(object)->Count(ping), 1);
  EXPECT_EQ(Probe(object)->HeardOf(ping).size(), 1u);
}

// TextWithChecksum yields a name whose checksum is the given id. Ids 16, 17 and 20 to 26 never
// reach an element, with or without a struct. 18, 19 and 27 arrive once per native, hence the
// count before plus 2.
TEST_F(ObjectRefNativesTest, TheEngineRecordNumbersReachNoElementByEitherMessageNative) {
  Obj::Object* object = Make(Desc().Struct("elements", Desc().Struct("probe", Desc())));
  for (const checksum32 id : {16u, 17u, 20u, 21u, 22u, 23u, 24u, 25u, 26u}) {
    const std::string name = Support::TextWithChecksum(id);
    Call("ObjectMessage", {Ptr(object), Id(name.c_str())});
    Call("ObjectMessage", {Ptr(object), Id(name.c_str()), Of(Desc().Int("value", 1))});
    Call("ObjectElementMessage", {Id("probe"), Ptr(object), Id(name.c_str())});
    Call("ObjectElementMessage", {Id("probe"), Ptr(object), Id(name.c_str()), Of(Desc().Int("value", 1))});
    EXPECT_TRUE(Probe(object)->HeardOf(id).empty()) << id;
  }
  // Their neighbours still go.
  for (const checksum32 id : {18u, 19u, 27u}) {
    const size_t before = Probe(object)->HeardOf(id).size();
    const std::string name = Support::TextWithChecksum(id);
    Call("ObjectMessage", {Ptr(object), Id(name.c_str())});
    Call("ObjectElementMessage", {Id("probe"), Ptr(object), Id(name.c_str())});
    EXPECT_EQ(Probe(object)->HeardOf(id).size(), before + 2) << id;
  }
}

// Destruction.

TEST_F(ObjectRefNativesTest, ObjectDestroyDetachesAChildBeforeMarkingIt) {
  // ObjectDestroy detaches the child and drops its record among the parent's dependents, then
  // marks the child for delete but not the parent. Update purges the child.
  Obj::Object* parent = Make();
  Obj::Object* child = Make(Desc().Parent(parent));
  const Qel::Variant cell = Ptr(child);
  Call("ObjectDestroy", {cell});
  EXPECT_EQ(parent->GetNumChildObjects(), 0);
  EXPECT_EQ(RecordCount(parent->GetDependents()), 0);
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_TRUE(child->IsMarkedForDelete());
  EXPECT_FALSE(parent->IsMarkedForDelete());
  Obj::g_Manager->Update();
  // The cell of the purged child is retired: the natives take it as missing.
  EXPECT_TRUE(Call("GetObjectHandle", {cell}).IsNil());
  // Destroying again through the retired cell is done for its effect: it must do nothing.
  Call("ObjectDestroy", {cell});
}

// Nothing is created until "camera_shaker" is registered, here as ProbeElement. After that, a
// wrong modifier name, an unknown object or a missing struct still create nothing. Only the full
// call adds a probe with answer 6.
TEST_F(ObjectRefNativesTest, AddCameraModifierMakesAShakerOnlyWhereTheTypeIsRegistered) {
  Obj::Object* camera = Make(Desc().Ident("name", "camera"));
  Call("AddCameraModifier", {Id("shaker"), Id("camera"), Of(Desc())});
  EXPECT_TRUE(camera->GetElementList().IsEmpty());
  Obj::g_ElementFactory->RegisterElement("camera_shaker", &ProbeElement::s_Create, sizeof(ProbeElement), 2);
  Call("AddCameraModifier", {Id("wobble"), Id("camera"), Of(Desc())});
  Call("AddCameraModifier", {Id("shaker"), Id("nobody"), Of(Desc())});
  Call("AddCameraModifier", {Id("shaker"), Id("camera")});
  EXPECT_TRUE(camera->GetElementList().IsEmpty());
  Call("AddCameraModifier", {Id("shaker"), Id("camera"), Of(Desc().Int("answer", 6))});
  ASSERT_NE(Probe(camera), nullptr);
  EXPECT_EQ(Probe(camera)->answer, 6);
}

class DeathNativeTest : public ObjectRefNativesTest {
 protected:
  void SetUp() override {
    ObjectRefNativesTest::SetUp();
    Tmr::Manager::Setup();
    ASSERT_NE(Tmr::g_Manager, nullptr);
    Tmr::Manager::s_locked_framerate = true;
    Tmr::Manager::s_locked_value = 0;
    // Adding 500 and running the update task once brings game time to exactly 500, so death time
    // is 500 plus the lifetime.
    Tmr::g_Manager->AddTime(500);
    Tmr::g_Manager->GetUpdateTask().vCall();
    ASSERT_EQ(Tmr::g_Manager->GetGameTime(), 500u);
    ASSERT_TRUE(Obj::RegisterDeathElement());
  }
  // Undoes SetUp in reverse, unlocking and shutting the timer down before the base fixture tears
  // down.
  void TearDown() override {
    Tmr::Manager::s_locked_framerate = false;
    Tmr::Manager::Shutdown();
    ObjectRefNativesTest::TearDown();
  }
  static Obj::DeathElement* Death(const Obj::Object* object) {
    return static_cast<Obj::DeathElement*>(object->GetElement(Obj::DeathElement::kType));
  }
};

// With only the object given, the lifetime is 0, giving a death time of 500 + 0 = 500. The child
// gets no death element.
TEST_F(DeathNativeTest, WithOnlyTheObjectTheLifetimeIsZeroAndTheChildrenKeepTheirLives) {
  Obj::Object* parent = Make();
  Obj::Object* child = Make(Desc().Parent(parent));
  Call("AddDeathElement", {Ptr(parent)});
  ASSERT_NE(Death(parent), nullptr);
  EXPECT_EQ(Death(parent)->GetDeathTime(), 500u);
  EXPECT_EQ(Death(child), nullptr);
}

// A lifetime of 250 gives 500 + 250 = 750. The true flag gives the child a death element with the
// same time.
TEST_F(DeathNativeTest, ALifetimeAndTheChildrenFlag) {
  Obj::Object* parent = Make();
  Obj::Object* child = Make(Desc().Parent(parent));
  Obj::Object* other = Make();
  Call("AddDeathElement", {Ptr(parent), Int(250), Bool(true)});
  ASSERT_NE(Death(parent), nullptr);
  ASSERT_NE(Death(child), nullptr);
  EXPECT_EQ(Death(parent)->GetDeathTime(), 750u);
  EXPECT_EQ(Death(child)->GetDeathTime(), 750u);
  // A lifetime that is no integer counts as absent.
  Call("AddDeathElement", {Ptr(other), Number(250.0f), Int(1)});
  ASSERT_NE(Death(other), nullptr);
  EXPECT_EQ(Death(other)->GetDeathTime(), 500u);
}

}  // namespace
}  // namespace ObjTest
