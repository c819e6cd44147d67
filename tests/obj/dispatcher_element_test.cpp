/*
 * Tests the dispatcher element, which keeps a list of objects added by message, targets the most
 * recently added one and forwards other messages to that target. The fixture gives an owner object
 * a dispatcher, and gives the owner and every other object a recording element. List messages are
 * sent the way a script sends them, with the value pointing at a parameter struct whose "pointer"
 * field names the object, or bare with any value. Each test then checks the list, the target, the
 * owner's references and what each object heard.
 */
#include "obj/elements/dispatcher_element.h"

#include <gtest/gtest.h>

#include "obj/script_args.h"
#include "obj/script_message_params.h"
#include "script/host/host_objects.h"
#include "tests/obj/creation_fixture.h"

namespace ObjTest {
namespace {

using Obj::DispatcherElement;

constexpr checksum32 kPing = 0xDA2AC202;  // "ping", a message the dispatcher does not manage

// A player object with a dispatcher, and characters that record what they hear.
class DispatcherElementTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    Start();
    // The dispatcher type is registered before the owner asks for an element by its base name.
    Obj::RegisterDispatcherElement();
    owner = NewObject();
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs with a null
    // dispatcher.
    dispatcher = static_cast<DispatcherElement*>(owner->CreateElement(DispatcherElement::kBaseName, {}));
    ASSERT_NE(dispatcher, nullptr);
  }

  static Obj::Object* NewObject() {
    // ASSERT cannot be used in a function that returns a value, so failures here are recorded with
    // EXPECT and ADD_FAILURE, and the object is returned anyway.
    Obj::Object* object = Create(Desc());
    EXPECT_NE(object, nullptr);
    if (object != nullptr && object->CreateElement(RecordingElement::kType, {}) == nullptr) ADD_FAILURE();
    return object;
  }
  static int Heard(const Obj::Object* object, checksum32 id) {
    // Relies on the object having a recording element, which NewObject gives every object, the
    // owner included.
    return static_cast<RecordingElement*>(object->GetElement(RecordingElement::kType))->Count(id);
  }
  // The message as a script sends it: its value is the address of a parameter struct.
  static void SendWith(Obj::Object* to, checksum32 id, const Desc& params) {
    // held lives until this function returns, so the address in the message stays valid throughout
    // Notify.
    Obj::ScriptMessageParams held(params.handle);
    Obj::GenericGameMessage message(id, held.Address());
    to->Notify(message, false);
  }
  static void SendPointer(Obj::Object* to, checksum32 id, const Obj::Object* pointer) {
    // The object is wrapped as a host pointer value under the key "pointer", the field the add and
    // remove messages read.
    SendWith(to, id, Desc().Value("pointer", Desc::Of(Script::HostObjects::PointerTo(pointer))));
  }
  static void SendBare(Obj::Object* to, checksum32 id, void* value = nullptr) {
    // The value is passed as it stands, null or any raw pointer, with no parameter struct around
    // it.
    Obj::GenericGameMessage message(id, value);
    to->Notify(message, false);
  }
  void Add(const Obj::Object* object) { SendPointer(owner, DispatcherElement::kObjectAdd, object); }
  // References the owner holds to the object.
  int OwnerReferences(const Obj::Object* object) const {
    int count = 0;
    // Counts every reference on the owner whose object is this one; the tests expect 1 for the
    // current target and 0 for listed objects that are not the target.
    for (Ref::Reference* reference : owner->GetReferences()) {
      count += reference->GetObjectRef() == static_cast<const Ref::ObjRef*>(object) ? 1 : 0;
    }
    return count;
  }
  Obj::Object* MemberTarget() {
    Qel::Variant result;
    // The script-facing way to read the target: the call takes no arguments, and ObjectOf turns
    // the result back into an object, null when there is no target.
    EXPECT_TRUE(dispatcher->CallMemberFunction(DispatcherElement::kGetObjectToDispatch, {}, result));
    return Obj::ScriptArgs::ObjectOf(result);
  }

  Obj::Object* owner = nullptr;
  DispatcherElement* dispatcher = nullptr;
};

TEST_F(DispatcherElementTest, TheLastAddedObjectIsTheTargetAndAloneHearsForwardedMessages) {
  Obj::Object* a = NewObject();
  Obj::Object* b = NewObject();
  Add(a);
  Add(b);
  EXPECT_TRUE(dispatcher->IsInDispatchableList(a));
  EXPECT_TRUE(dispatcher->IsInDispatchableList(b));
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), b);
  EXPECT_EQ(MemberTarget(), b);
  // Listing alone takes no reference; only the target is held by the owner.
  EXPECT_EQ(OwnerReferences(a), 0);
  EXPECT_EQ(OwnerReferences(b), 1);
  // kPing is not a list message, so the owner receives it and forwards it to the target alone.
  SendBare(owner, kPing);
  EXPECT_EQ(Heard(b, kPing), 1);
  EXPECT_EQ(Heard(a, kPing), 0);
  EXPECT_EQ(Heard(owner, kPing), 1);
  // The list's own messages stay with the dispatcher.
  EXPECT_EQ(Heard(b, DispatcherElement::kObjectAdd), 0);
}

TEST_F(DispatcherElementTest, EightEntriesHoldEachObjectOnceAndANinthIsTargetedUnlisted) {
  Obj::Object* first = NewObject();
  // Adding an object that is already listed neither adds a second entry nor a second reference.
  Add(first);
  Add(first);
  EXPECT_EQ(OwnerReferences(first), 1);
  std::vector<Obj::Object*> more;
  // The first object plus these seven fill the list's eight entries.
  for (int i = 0; i < 7; ++i) {
    more.push_back(NewObject());
    Add(more.back());
  }
  for (Obj::Object* object : more) EXPECT_TRUE(dispatcher->IsInDispatchableList(object));
  Obj::Object* ninth = NewObject();
  // With every entry taken, the ninth object still becomes the target but gets no entry.
  Add(ninth);
  EXPECT_FALSE(dispatcher->IsInDispatchableList(ninth));
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), ninth);
  // A deleted object's entry is free again.
  delete more[3];
  // Deleting more[3] frees its entry, so adding the ninth again lists it.
  Add(ninth);
  EXPECT_TRUE(dispatcher->IsInDispatchableList(ninth));
}

TEST_F(DispatcherElementTest, RemoveTakesThePointerOrElseTheTarget) {
  Obj::Object* a = NewObject();
  Obj::Object* b = NewObject();
  Add(a);
  Add(b);
  // A pointer names the object to remove; a is not the target, so b stays targeted.
  SendPointer(owner, DispatcherElement::kObjectRemove, a);
  EXPECT_FALSE(dispatcher->IsInDispatchableList(a));
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), b);
  // A struct with no "pointer" field removes the current target, and nothing takes its place even
  // though the list has been walked.
  SendWith(owner, DispatcherElement::kObjectRemove, Desc());
  EXPECT_FALSE(dispatcher->IsInDispatchableList(b));
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), nullptr);
  EXPECT_EQ(OwnerReferences(b), 0);
  EXPECT_EQ(MemberTarget(), nullptr);
}

TEST_F(DispatcherElementTest, ClearEmptiesTheListAndTheDropMessageOnlyTheTarget) {
  Obj::Object* a = NewObject();
  Obj::Object* b = NewObject();
  // Clearing an empty list is harmless.
  SendBare(owner, DispatcherElement::kObjectClear);
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), nullptr);
  Add(a);
  Add(b);
  // The drop message clears only the target and its reference; every listed entry stays.
  SendBare(owner, DispatcherElement::kDropTarget);
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), nullptr);
  EXPECT_EQ(OwnerReferences(b), 0);
  EXPECT_TRUE(dispatcher->IsInDispatchableList(a));
  EXPECT_TRUE(dispatcher->IsInDispatchableList(b));
  // Re-adding a, which is already listed, makes it the target again before the clear.
  Add(a);
  SendBare(owner, DispatcherElement::kObjectClear);
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), nullptr);
  EXPECT_EQ(OwnerReferences(a), 0);
  EXPECT_FALSE(dispatcher->IsInDispatchableList(a));
  EXPECT_FALSE(dispatcher->IsInDispatchableList(b));
}

TEST_F(DispatcherElementTest, ValuesThatAreNoParameterStructAddNothingAndRemoveTheTarget) {
  Obj::Object* a = NewObject();
  Obj::Object* b = NewObject();
  // A null value and a raw object pointer are both not parameter structs, so neither adds
  // anything.
  SendBare(owner, DispatcherElement::kObjectAdd);
  SendBare(owner, DispatcherElement::kObjectAdd, a);  // an object, not a parameter struct
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), nullptr);
  EXPECT_FALSE(dispatcher->IsInDispatchableList(a));
  // A "pointer" that names no live object adds nothing.
  SendWith(owner, DispatcherElement::kObjectAdd, Desc().Int("pointer", 5));
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), nullptr);
  Add(a);
  Add(b);
  // A bare remove takes the target b off the list and leaves a listed but untargeted.
  SendBare(owner, DispatcherElement::kObjectRemove);
  EXPECT_EQ(dispatcher->GetObjectToDispatch(), nullptr);
  EXPECT_FALSE(dispatcher->IsInDispatchableList(b));
  EXPECT_TRUE(dispatcher->IsInDispatchableList(a));
}

TEST_F(DispatcherElementTest, MessagesAreNeverForwardedToTheOwnObjectNorRoundAChainForEver) {
  // The owner lists and targets itself, yet the ping is heard only once, by its own delivery.
  Add(owner);
  SendBare(owner, kPing);
  EXPECT_EQ(Heard(owner, kPing), 1);

  // Two dispatchers targeting each other's objects.
  Obj::Object* other = NewObject();
  auto* back = static_cast<DispatcherElement*>(other->CreateElement(DispatcherElement::kBaseName, {}));
  ASSERT_NE(back, nullptr);
  Add(other);
  // The second dispatcher now targets the owner, so forwards bounce between the two objects.
  SendPointer(other, DispatcherElement::kObjectAdd, owner);
  SendBare(owner, kPing);
  // The first delivery and at most eight forwards.
  EXPECT_EQ(Heard(owner, kPing) - 1 + Heard(other, kPing), 1 + DispatcherElement::kMaxForwardDepth);
}

TEST_F(DispatcherElementTest, EveryMemberFunctionNameIsAnsweredAndACloneStartsEmpty) {
  Qel::Variant result;
  // Any name is answered true, even one no dispatcher function has.
  EXPECT_TRUE(dispatcher->CallMemberFunction(Crc("anything"), {}, result));
  EXPECT_TRUE(dispatcher->HasMemberFunctions());
  Add(NewObject());
  auto* copy = static_cast<DispatcherElement*>(dispatcher->Clone());
  ASSERT_NE(copy, nullptr);
  // The clone has no target although the original has one.
  EXPECT_EQ(copy->GetObjectToDispatch(), nullptr);
  // A clone reports kType, not kBaseName, as its derived name.
  EXPECT_EQ(copy->GetDerivedName(), DispatcherElement::kType);
  // The clone was made outside any object, so the test destroys it itself.
  copy->destroy();
}

}  // namespace
}  // namespace ObjTest
