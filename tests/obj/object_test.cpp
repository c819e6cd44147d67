/*
 * Exercises Obj::Object through the ObjectFixture helpers. It covers deferred deletion through
 * MarkForDelete and Manager::Update, parenting and the messages it sends, id numbering and
 * cloning, element and partition element bookkeeping, hiding, persistence, and birth and death
 * callbacks. MakeObject supplies objects, and AddRecorder or AddPartitionable supplies elements.
 * RecordingElement counts the messages its object passes on, and record_death appends each
 * object's id to a vector, serving as both birth and death callback.
 */
#include "obj/object.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mem_manager.h"
#include "core/mem_pool.h"

#include "tests/obj/object_fixture.h"

namespace ObjTest {
namespace {

using ObjectTest = ObjectFixture;

// Callback with the manager's signature. data must point to a std::vector<uint32_t>. Returning
// Continue lets processing go on to the next object.
Tsk::ProcessFuncResult record_death(Obj::Object* object, void* data) {
  static_cast<std::vector<uint32_t>*>(data)->push_back(object->GetId());
  return Tsk::ProcessFuncResult::Continue;
}

TEST_F(ObjectTest, AMarkedObjectIsHiddenFromLookupsAndGoesAtTheEndOfTheUpdate) {
  Obj::Object* object = MakeObject(0x1234);
  object->SetType(0x5678);
  RecordingElement* element = AddRecorder(*object);
  ASSERT_NE(element, nullptr);
  const uint32_t id = object->GetId();

  // Marking renames and retypes the object to 0xFFFFFFFF. It pauses its elements and flags them
  // dying, and drops the object from id and name lookups and from ObjectCount before Update frees
  // it.
  object->MarkForDelete(false);
  EXPECT_EQ(object->GetName(), 0xFFFFFFFFu);
  EXPECT_EQ(object->GetType(), 0xFFFFFFFFu);
  EXPECT_TRUE(element->IsPaused());
  EXPECT_TRUE(element->IsDying());
  EXPECT_EQ(Find(id), nullptr);
  EXPECT_EQ(Obj::g_Manager->GetObjectByName(0x1234), nullptr);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 0);

  std::vector<uint32_t> deaths;
  // Registered after the marking, yet it still hears the death, because deaths are announced
  // during Update.
  Obj::g_Manager->RegisterObjectDeathCallback(&record_death, &deaths);
  Obj::g_Manager->Update();
  EXPECT_EQ(deaths, std::vector<uint32_t>{id});
}

TEST_F(ObjectTest, MarkingTwiceOnlyMovesTheObjectToTheEndOfTheDeadList) {
  Obj::Object* first = MakeObject();
  Obj::Object* second = MakeObject();
  first->MarkForDelete(false);
  second->MarkForDelete(false);
  // Marking first a second time moves it behind second on the dead list. Update therefore
  // announces id 2 before id 1.
  first->MarkForDelete(false);
  std::vector<uint32_t> deaths;
  Obj::g_Manager->RegisterObjectDeathCallback(&record_death, &deaths);
  Obj::g_Manager->Update();
  EXPECT_EQ(deaths, (std::vector<uint32_t>{2, 1}));
}

TEST_F(ObjectTest, MarkingWithNotifyTakesEveryDescendant) {
  Obj::Object* parent = MakeObject();
  Obj::Object* child = MakeObject();
  Obj::Object* grandchild = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  ASSERT_TRUE(grandchild->AttachToParent(child, 0));
  // With notify true the marking passes down the whole tree, so all three objects are gone after
  // one Update.
  parent->MarkForDelete(true);
  EXPECT_TRUE(child->IsMarkedForDelete());
  EXPECT_TRUE(grandchild->IsMarkedForDelete());
  Obj::g_Manager->Update();
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 0);
}

TEST_F(ObjectTest, WithoutNotifyTheChildrenSurviveAndKeepTheirWorldPlacement) {
  Obj::Object* parent = MakeObject();
  parent->SetWorldPos(Math::Vector(5.0f, 0.0f, 0.0f, 1.0f), true, false);
  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  // With the parent at x = 5, the child's world x is 6.
  child->SetLocalPos(Math::Vector(1.0f, 2.0f, 3.0f, 1.0f), false);
  const uint32_t child_id = child->GetId();

  // Without notify the child is detached when its parent dies. Its local position becomes its old
  // world one: x = 5 + 1 = 6 and z = 3, since the parent was not turned.
  parent->MarkForDelete(false);
  Obj::g_Manager->Update();
  ASSERT_EQ(Find(child_id), child);
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_FLOAT_EQ(child->GetWorldPos().x, 6.0f);
  EXPECT_FLOAT_EQ(child->GetLocalPos().x, 6.0f);
  EXPECT_FLOAT_EQ(child->GetLocalPos().z, 3.0f);
}

TEST_F(ObjectTest, AReferenceCycleEndsWhenMarkingReachesAMarkedObject) {
  Obj::Object* a = MakeObject();
  Obj::Object* b = MakeObject();
  ASSERT_NE(a->MakeReference(b), nullptr);
  ASSERT_NE(b->MakeReference(a), nullptr);
  // a marks b through its reference, and b's reference back to a stops at the already marked a.
  // Both then go in one Update.
  a->MarkForDelete(true);
  EXPECT_TRUE(b->IsMarkedForDelete());
  Obj::g_Manager->Update();
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 0);
}

TEST_F(ObjectTest, IdsCountFromOneAndClonesTakeTheNextOnes) {
  Obj::Object* source = MakeObject(0x77);
  EXPECT_EQ(source->GetId(), 1u);
  Obj::Object* parent = MakeObject();
  ASSERT_TRUE(source->AttachToParent(parent, 0));
  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(source, 0));
  ASSERT_NE(AddRecorder(*source), nullptr);

  // Only the translation row is set. The clone's local and world positions both become (4, 5, 6)
  // because clones take no parent.
  Math::Matrix at;
  at[3] = Math::Vector(4.0f, 5.0f, 6.0f, 1.0f);
  Obj::Object* first = source->Clone(at);
  Obj::Object* second = source->Clone(at);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Ids so far are source 1, parent 2 and child 3, so the two clones get 4 and 5. The clone keeps
  // the name and elements, but not the parent or children.
  EXPECT_EQ(first->GetId(), 4u);
  EXPECT_EQ(second->GetId(), 5u);
  EXPECT_EQ(first->GetName(), 0x77u);
  EXPECT_EQ(first->GetParent(), nullptr);
  EXPECT_EQ(first->GetNumChildObjects(), 0);
  EXPECT_FLOAT_EQ(first->GetLocalPos().y, 5.0f);
  EXPECT_FLOAT_EQ(first->GetWorldPos().z, 6.0f);
  EXPECT_NE(first->GetElement(RecordingElement::kType), nullptr);
  EXPECT_EQ(Find(5), second);

  // Deleted ids are not given again.
  second->MarkForDelete(false);
  Obj::g_Manager->Update();
  // Id 5 is freed by the Update, but the next object gets 6.
  EXPECT_EQ(MakeObject()->GetId(), 6u);
}

TEST_F(ObjectTest, AClonesPartitionElementsAreItsOwn) {
  Obj::Object* source = MakeObject();
  TestPartitionable* owner = AddPartitionable(*source, true, false);
  TestPartitionable* sharer = AddPartitionable(*source, false, false);
  ASSERT_NE(owner, nullptr);
  ASSERT_NE(sharer, nullptr);
  // sharer now points at owner's partition element instead of one of its own.
  sharer->PartitionElement() = owner->PartitionElement().Get();

  Obj::Object* copy = source->Clone(Math::Matrix());
  ASSERT_NE(copy, nullptr);
  Obj::BasePartitionElement* own = copy->GetPartitionElement(Obj::PartitionableElement::kInstanceClass);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, owner->PartitionElement().Get());
  EXPECT_EQ(own->GetOwner(), copy);
  Obj::PartitionableElement* filed[4];
  // Both partitionables of the copy are filed under the copy's own partition element, each
  // initialised once. filed starts uninitialised, so the null at index 2 was written by the call
  // just after the last entry found.
  EXPECT_EQ(copy->GetPartitionableElements(own, filed, 4), 2);
  EXPECT_EQ(static_cast<TestPartitionable*>(filed[0])->initialized, 1);
  EXPECT_EQ(filed[2], nullptr);
  EXPECT_NE(filed[0]->GetFlags() & Obj::Element::kPostInitDone, 0);
  EXPECT_NE(filed[0]->GetFlags() & Obj::Element::kPostAddDone, 0);
}

TEST_F(ObjectTest, WithoutACurrentZoneAddingFailsAndCloneGivesNull) {
  Obj::Object* source = MakeObject();
  ASSERT_NE(AddRecorder(*source), nullptr);
  // A context naming no zone leaves the manager without a current zone until the global zone is
  // restored below.
  Obj::g_Manager->SetZoneContext(0xDEAD);
  // A clone joins its source's zone; one of no zone joins the current one, and there is none.
  source->SetZoneName(0);
  // With zone name 0 the clone falls back to the current zone. There is none, so Clone returns
  // null and AddObject refuses the loose object, which the test must delete itself.
  EXPECT_EQ(source->Clone(Math::Matrix()), nullptr);
  auto* loose = new Obj::Object;
  EXPECT_FALSE(Obj::g_Manager->AddObject(loose));
  delete loose;
  Obj::g_Manager->SetZoneContext(Obj::Manager::kGlobalZone);
  // Only the source remains, so the failed clone left nothing behind.
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 1);
}

TEST_F(ObjectTest, AddingElements) {
  Obj::Object* object = MakeObject();
  // Two of one type with instance 0 are fine; a repeated non-zero instance is refused.
  ASSERT_NE(AddRecorder(*object), nullptr);
  ASSERT_NE(AddRecorder(*object), nullptr);
  auto* tagged = Obj::g_ElementFactory->CreateElement(RecordingElement::kType, {});
  tagged->SetInstanceId(7);
  ASSERT_TRUE(object->AddElement(tagged));
  auto* again = Obj::g_ElementFactory->CreateElement(RecordingElement::kType, {});
  again->SetInstanceId(7);
  // A refused element gets no owner, and the caller must destroy it.
  EXPECT_FALSE(object->AddElement(again));
  EXPECT_EQ(again->GetOwner(), nullptr);
  again->destroy();
  EXPECT_EQ(object->GetElement(RecordingElement::kType, 7), tagged);
  // A lookup with instance 0 returns the first element of that type in the list.
  EXPECT_EQ(object->GetElement(RecordingElement::kType, 0), object->GetElementList().GetFirst());

  Tsk::ProcessList<Obj::Element> two(2);
  // Three recorders match, but the list holds two. GetElements stops at that capacity, taking them
  // in element list order.
  object->GetElements(RecordingElement::kType, two);
  EXPECT_EQ(two.GetCount(), 2);
  EXPECT_EQ(two.Get(0), object->GetElementList().GetFirst());
}

TEST_F(ObjectTest, APartitionableElementGetsAPartitionElementOfTheKindItNeeds) {
  Obj::Object* object = MakeObject();
  // The second argument gives the element its own partition element, static or dynamic by the
  // third argument. false leaves it without one.
  TestPartitionable* still = AddPartitionable(*object, true, false);
  TestPartitionable* moving = AddPartitionable(*object, true, true);
  TestPartitionable* sharing = AddPartitionable(*object, false, false);
  ASSERT_NE(still, nullptr);
  ASSERT_NE(moving, nullptr);
  ASSERT_NE(sharing, nullptr);
  EXPECT_EQ(still->PartitionElement()->GetDerivedName(), Obj::StaticPartitionElement::kType);
  EXPECT_EQ(moving->PartitionElement()->GetDerivedName(), Obj::DynamicPartitionElement::kType);
  EXPECT_FALSE(sharing->PartitionElement());
  EXPECT_EQ(still->PartitionElement()->GetPartitionClassKey(), 0xF3EE);
  EXPECT_EQ(still->PartitionElement()->GetOwner(), object);
  // The object's lookup by instance class finds the first partition element added.
  EXPECT_EQ(object->GetPartitionElement(Obj::PartitionableElement::kInstanceClass), still->PartitionElement().Get());
}

TEST_F(ObjectTest, APartitionElementThatCannotBeMadeUndoesTheAddition) {
  Obj::Object* object = MakeObject();
  // The static partition pool holds 16: fifteen for the object, one held here.
  for (int i = 0; i < 15; ++i) ASSERT_NE(AddPartitionable(*object, true, false), nullptr);
  // Taking the sixteenth block leaves the pool empty for extra's partition element.
  Obj::Element* filler = Obj::g_ElementFactory->CreateElement(Obj::StaticPartitionElement::kType, {});
  ASSERT_NE(filler, nullptr);
  auto* extra = static_cast<TestPartitionable*>(Obj::g_ElementFactory->CreateElement(TestPartitionable::kType, {}));
  ASSERT_NE(extra, nullptr);
  // When no partition element can be made, the addition is undone: extra has no owner or partition
  // element, the object keeps its fifteen, and both loose elements must be destroyed here.
  EXPECT_FALSE(object->AddElement(extra));
  EXPECT_EQ(extra->GetOwner(), nullptr);
  EXPECT_FALSE(extra->PartitionElement());
  Tsk::ProcessList<Obj::Element> all(64);
  object->GetElements(TestPartitionable::kType, all);
  EXPECT_EQ(all.GetCount(), 15);
  extra->destroy();
  filler->destroy();
}

TEST_F(ObjectTest, PartitionableElementsAreListedWithinTheCapacity) {
  Obj::Object* object = MakeObject();
  TestPartitionable* owner = AddPartitionable(*object, true, false);
  Obj::BasePartitionElement* shared = owner->PartitionElement().Get();
  for (int i = 0; i < 2; ++i) AddPartitionable(*object, false, false)->PartitionElement() = shared;
  Obj::PartitionableElement* out[3] = {nullptr, nullptr, nullptr};
  // Three partitionables share the element, but with capacity 3 only two are listed and the last
  // slot gets null. A capacity of 0 lists nothing.
  EXPECT_EQ(object->GetPartitionableElements(shared, out, 3), 2);
  EXPECT_EQ(out[0], owner);
  EXPECT_EQ(out[2], nullptr);
  EXPECT_EQ(object->GetPartitionableElements(shared, out, 0), 0);
}

TEST_F(ObjectTest, DestroyingAnObjectFreesItsElementsAndSharedPartitionElements) {
  Obj::Object* object = MakeObject();
  TestPartitionable* owner = AddPartitionable(*object, true, true);
  AddPartitionable(*object, false, false)->PartitionElement() = owner->PartitionElement().Get();
  ASSERT_NE(AddRecorder(*object), nullptr);
  delete object;
  // Each pool is found through the CRC of its name. dynamic_cast gives null if that allocator is
  // not a Mem::Pool.
  for (const char* type : {"partitionable", "dynamic_partition", "recording"}) {
    auto* pool = dynamic_cast<Mem::Pool*>(Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString(type)));
    ASSERT_NE(pool, nullptr) << type;
    // No blocks in use means deleting the object returned every element, including the shared
    // dynamic partition element, to its pool.
    EXPECT_EQ(pool->NumUsedBlocks(), 0u) << type;
  }
}

TEST_F(ObjectTest, AttachingToItselfOrADescendantIsRefused) {
  Obj::Object* a = MakeObject();
  Obj::Object* b = MakeObject();
  Obj::Object* c = MakeObject();
  ASSERT_TRUE(b->AttachToParent(a, 0));
  ASSERT_TRUE(c->AttachToParent(b, 0));
  EXPECT_FALSE(a->AttachToParent(a, 0));
  // c is a's grandchild, so this would close a loop. Both refusals leave a's parent and children
  // as they were.
  EXPECT_FALSE(a->AttachToParent(c, 0));
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(a->GetNumChildObjects(), 1);
  EXPECT_EQ(a->GetChildObjectByName(Obj::Object::kUnnamed), b);
}

TEST_F(ObjectTest, Message18ReachesEachChildOnceThroughTheRefLinks) {
  Obj::Object* parent = MakeObject();
  RecordingElement* parent_element = AddRecorder(*parent);
  std::vector<RecordingElement*> children;
  for (int i = 0; i < 2; ++i) {
    Obj::Object* child = MakeObject();
    children.push_back(AddRecorder(*child));
    ASSERT_TRUE(child->AttachToParent(parent, 0));
    // Clears the messages heard while attaching, so only the notification below is counted.
    children.back()->heard.clear();
  }
  Obj::NullGameMessage moved(Obj::Message::kTransformChanged);
  // With true the message goes down to the children as well, and each element hears it exactly
  // once.
  parent->Notify(moved, true);
  EXPECT_EQ(parent_element->Count(Obj::Message::kTransformChanged), 1);
  for (RecordingElement* element : children) EXPECT_EQ(element->Count(Obj::Message::kTransformChanged), 1);
}

TEST_F(ObjectTest, ADummyParentPassesTheNewParentMessageToItsChildren) {
  Obj::Object* top = MakeObject();
  Obj::Object* dummy = MakeObject();
  dummy->SetDummyParent(true);
  RecordingElement* dummy_element = AddRecorder(*dummy);
  Obj::Object* child = MakeObject();
  RecordingElement* child_element = AddRecorder(*child);
  ASSERT_TRUE(child->AttachToParent(dummy, 0));
  // Drops what the child heard on its own attachment.
  child_element->heard.clear();

  ASSERT_TRUE(dummy->AttachToParent(top, 0));
  // The dummy's own element hears no kNewParent, while its child's element hears one, passed on by
  // the dummy.
  EXPECT_EQ(dummy_element->Count(Obj::Message::kNewParent), 0);
  EXPECT_EQ(child_element->Count(Obj::Message::kNewParent), 1);
}

TEST_F(ObjectTest, PersistenceWithNotifyReachesEveryDescendant) {
  Obj::Object* parent = MakeObject();
  Obj::Object* child = MakeObject();
  Obj::Object* grandchild = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  ASSERT_TRUE(grandchild->AttachToParent(child, 0));
  RecordingElement* element = AddRecorder(*grandchild);

  parent->SetIsPersistent(true, true);
  EXPECT_TRUE(child->IsPersistent());
  EXPECT_TRUE(grandchild->IsPersistent());
  EXPECT_EQ(element->Count(Obj::Message::kPersistent), 1);
  // Setting the same value again sends no second kPersistent message.
  parent->SetIsPersistent(true, true);
  EXPECT_EQ(element->Count(Obj::Message::kPersistent), 1);
  // Clearing without notify leaves the descendants persistent.
  parent->SetIsPersistent(false, false);
  EXPECT_TRUE(child->IsPersistent());
}

TEST_F(ObjectTest, NotifySurvivesAnElementRemovingAnother) {
  Obj::Object* object = MakeObject();
  RecordingElement* first = AddRecorder(*object);
  RecordingElement* second = AddRecorder(*object);
  RecordingElement* third = AddRecorder(*object);
  // The first element destroys the second during the notification. The loop must still reach the
  // third, once, and the third ends up last in the list.
  first->on_message = [second](Obj::GameMessage&) { second->RemoveAndDestroy(); };
  Obj::NullGameMessage message(0x42);
  object->Notify(message, false);
  EXPECT_EQ(third->Count(0x42), 1);
  EXPECT_EQ(object->GetElementList().GetLast(), third);
}

TEST_F(ObjectTest, OtherRefMessagesReachTheElementsAsGameMessages) {
  Obj::Object* object = MakeObject();
  RecordingElement* element = AddRecorder(*object);
  void* seen = nullptr;
  element->on_message = [&](Obj::GameMessage& message) { seen = message.GetPointer(); };
  int payload = 0;
  // An id HandleRefMessage has no case for is wrapped as a game message carrying the pointer. The
  // call answers 0.
  EXPECT_EQ(object->HandleRefMessage(nullptr, 0x51, &payload), 0);
  EXPECT_EQ(element->Count(0x51), 1);
  EXPECT_EQ(seen, &payload);
}

TEST_F(ObjectTest, ACloneWhoseElementPoolIsFullAnnouncesNoDeath) {
  // The counting pool is registered so that the source's one element fills it.
  Register("counting", 10, 1);
  Obj::Object* source = MakeObject();
  ASSERT_NE(source->CreateElement(CountingElement::s_Type(), {}), nullptr);
  const int objects = Obj::g_Manager->ObjectCount();
  std::vector<uint32_t> deaths;
  const Obj::CallbackHandle handle = Obj::g_Manager->RegisterObjectDeathCallback(&record_death, &deaths);
  // The clone cannot create its element, so it fails without announcing a death or changing the
  // object count.
  EXPECT_EQ(source->Clone(Math::Matrix()), nullptr);
  EXPECT_TRUE(deaths.empty());
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), objects);
  Obj::g_Manager->UnregisterObjectDeathCallback(handle);
}

TEST_F(ObjectTest, CallbacksCanBeUnregistered) {
  std::vector<uint32_t> births;
  Obj::CallbackHandle handle = Obj::g_Manager->RegisterObjectBirthCallback(&record_death, &births);
  ASSERT_NE(handle, 0u);
  Obj::Object* source = MakeObject();
  source->Clone(Math::Matrix());
  Obj::g_Manager->UnregisterObjectBirthCallback(handle);
  source->Clone(Math::Matrix());
  // Only the first clone, id 2, is recorded. Making the source through the fixture announced
  // nothing, and the second clone came after the callback was unregistered.
  EXPECT_EQ(births, std::vector<uint32_t>{2});
}

TEST_F(ObjectTest, HidingGoesToPartitionElementsAndEveryElementEachTime) {
  Obj::Object* parent = MakeObject();
  TestPartitionable* partitioned = AddPartitionable(*parent, true, false);
  RecordingElement* element = AddRecorder(*parent);
  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  RecordingElement* child_element = AddRecorder(*child);

  // The first call reaches the child. The second, without propagation, reaches only the parent.
  // Every call is delivered again, so the parent's element counts two kHide messages.
  parent->Hide(true, true);
  parent->Hide(true, false);
  EXPECT_TRUE(partitioned->PartitionElement()->IsHidden());
  EXPECT_EQ(element->Count(Obj::Message::kHide), 2);
  EXPECT_EQ(child_element->Count(Obj::Message::kHide), 1);
  parent->Hide(false, false);
  EXPECT_FALSE(partitioned->PartitionElement()->IsHidden());
}

TEST_F(ObjectTest, ADeathElementGoesToEveryDescendantOrTheObjectIsMarkedAtOnce) {
  Obj::Object* parent = MakeObject();
  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  // A valid type adds the element to the parent and to every descendant.
  parent->AddDeathElement(500, true, RecordingElement::kType);
  EXPECT_NE(parent->GetElement(RecordingElement::kType), nullptr);
  EXPECT_NE(child->GetElement(RecordingElement::kType), nullptr);

  // 0xBAD names no element type, so no death element can be made and the object and its child are
  // marked for delete at once.
  parent->AddDeathElement(500, true, 0xBAD);
  EXPECT_TRUE(parent->IsMarkedForDelete());
  EXPECT_TRUE(child->IsMarkedForDelete());
}

}  // namespace
}  // namespace ObjTest
