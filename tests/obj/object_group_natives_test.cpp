/*
 * Drives the script natives for object groups through Call: GroupCreate, AddToGroup,
 * RemoveFromGroup, GroupRemove, GroupProcess and the group-to-group calls. Each result is checked
 * against the groups of the current zone. Helpers build the script arguments: a script array of
 * identifiers for an objects list, and structs for the create and process calls. Objects that
 * carry a partitionable element let the tests read whether group processing hid them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "obj/base_partition_element.h"
#include "tests/obj/object_natives_fixture.h"

namespace ObjTest {
namespace {

class ObjectGroupNativesTest : public ObjectNativesTest {
 protected:
  // Builds a script array sized to the names, with one identifier per index, and wraps it as a
  // variant for the objects key.
  Qel::Variant Names(const std::vector<const char*>& names) const {
    Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(names.size()));
    for (size_t index = 0; index < names.size(); ++index) array->SetValueByIndex(static_cast<int>(index), Id(names[index]));
    return Desc::Of(array);
  }
  void Process(const char* group, const char* func) const {
    Call("GroupProcess", {Of(Desc().Ident("group", group).Ident("func", func))});
  }
  void Create(const char* name, int slots) const {
    Call("GroupCreate", {Of(Desc().Ident("name", name).Int("num_slots", slots))});
  }
  static int GroupCount() {
    int count = 0;
    // Counts which of crates, a and b exist as groups in the current zone; 0 means none of them
    // was made.
    for (checksum32 name : {Crc("crates"), Crc("a"), Crc("b")}) count += Obj::g_Manager->GetCurrentZone()->GetGroup(name) != nullptr;
    return count;
  }
  // An object whose partition element shows whether it is hidden.
  static Obj::Object* Filed(const char* name) {
    return Make(Desc().Ident("name", name).Struct("elements", Desc().Struct("partitionable", Desc())));
  }
  static bool IsHidden(const Obj::Object* object) {
    // Only valid for objects made by Filed, whose partitionable element has created a partition
    // element; neither pointer is checked here.
    auto* element = static_cast<TestPartitionable*>(object->GetElement(TestPartitionable::kType));
    return element->PartitionElement()->IsHidden();
  }
};

TEST_F(ObjectGroupNativesTest, NamesFillOneSlotEachAndUnknownNamesLeaveTheirsEmpty) {
  Obj::Object* crate1 = Named("crate1");
  Obj::Object* crate2 = Named("crate2");
  // CrateX names no object, so its slot stays empty while the group still has three slots.
  Call("GroupCreate", {Of(Desc().Ident("name", "crates").Value("objects", Names({"crate1", "crateX", "crate2"})))});
  const Obj::Group* group = GroupNamed("crates");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetCount(), 3);
  EXPECT_EQ(group->GetObject(0), crate1);
  EXPECT_EQ(group->GetObject(1), nullptr);
  EXPECT_EQ(group->GetObject(2), crate2);
}

TEST_F(ObjectGroupNativesTest, EmptySlotsAreFilledInOrderByHandle) {
  Create("crates", 4);
  const Obj::Group* group = GroupNamed("crates");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetCount(), 4);
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(group->GetObject(slot), nullptr);
  Obj::Object* first = Make();
  Obj::Object* second = Make();
  Call("AddToGroup", {Id("crates"), Handle(first)});
  Call("AddToGroup", {Id("crates"), Handle(second)});
  // 999999 is no object's handle, so nothing is added and slot 2 stays empty.
  Call("AddToGroup", {Id("crates"), Int(999999)});
  EXPECT_EQ(group->GetObject(0), first);
  EXPECT_EQ(group->GetObject(1), second);
  EXPECT_EQ(group->GetObject(2), nullptr);
  // Removing the first member empties slot 0 without moving the second member down.
  Call("RemoveFromGroup", {Id("crates"), Handle(first)});
  EXPECT_EQ(group->GetObject(0), nullptr);
  EXPECT_EQ(group->GetObject(1), second);
}

TEST_F(ObjectGroupNativesTest, ObjectsWinOverSlotCountsAndBadKeysMakeNothing) {
  Named("crate1");
  // An objects list sets the slot count to its own length, 1, and num_slots 5 is ignored.
  Call("GroupCreate", {Of(Desc().Ident("name", "crates").Int("num_slots", 5).Value("objects", Names({"crate1"})))});
  ASSERT_NE(GroupNamed("crates"), nullptr);
  EXPECT_EQ(GroupNamed("crates")->GetCount(), 1);
  Call("GroupRemove", {Of(Desc().Ident("group", "crates"))});
  ASSERT_EQ(GroupCount(), 0);

  // Each of these is refused: no num_slots, a name given as a string, no name, a float slot count,
  // a negative count, and INT_MAX.
  const std::vector<Desc> refused = {
      Desc().Ident("name", "crates"),
      Desc().String("name", "crates").Int("num_slots", 2),
      Desc().Int("num_slots", 2),
      Desc().Ident("name", "crates").Number("num_slots", 2.0f),
      Desc().Ident("name", "crates").Int("num_slots", -1),
      Desc().Ident("name", "crates").Int("num_slots", INT_MAX),
  };
  for (size_t index = 0; index < refused.size(); ++index) {
    Call("GroupCreate", {Of(refused[index])});
    EXPECT_EQ(GroupCount(), 0) << index;
  }
  // An argument that is not a struct is refused as well.
  Call("GroupCreate", {Id("crates")});
  EXPECT_EQ(GroupCount(), 0);
}

TEST_F(ObjectGroupNativesTest, TheNewestGroupOfANameIsReachedUntilItIsRemoved) {
  Create("crates", 1);
  Obj::Group* older = GroupNamed("crates");
  Create("crates", 1);
  Obj::Group* newer = GroupNamed("crates");
  ASSERT_NE(newer, older);
  Obj::Object* object = Make();
  // Of the two groups named crates, the newer is found first. After GroupRemove the older one is
  // reached again, and removing a group does not mark its members for delete.
  Call("AddToGroup", {Id("crates"), Handle(object)});
  EXPECT_EQ(newer->GetObject(0), object);
  EXPECT_EQ(older->GetObject(0), nullptr);
  Call("GroupRemove", {Of(Desc().Ident("group", "crates"))});
  EXPECT_EQ(GroupNamed("crates"), older);
  Call("AddToGroup", {Id("crates"), Handle(object)});
  EXPECT_EQ(older->GetObject(0), object);
  EXPECT_FALSE(object->IsMarkedForDelete());
}

TEST_F(ObjectGroupNativesTest, HideThenUnhideShowsEveryMemberAgain) {
  Obj::Object* left = Filed("left");
  Obj::Object* right = Filed("right");
  Call("GroupCreate", {Of(Desc().Ident("name", "crates").Value("objects", Names({"left", "right"})))});
  Process("crates", "hide");
  EXPECT_TRUE(IsHidden(left));
  EXPECT_TRUE(IsHidden(right));
  Process("crates", "unhide");
  EXPECT_FALSE(IsHidden(left));
  EXPECT_FALSE(IsHidden(right));
  // An unknown func changes nothing.
  Process("crates", "vanish");
  EXPECT_FALSE(IsHidden(left));
}

TEST_F(ObjectGroupNativesTest, DestroyDeletesTheMembersAtThePurgeAndKeepsTheGroup) {
  Obj::Object* members[2] = {Named("left"), Named("right")};
  Call("GroupCreate", {Of(Desc().Ident("name", "crates").Value("objects", Names({"left", "right"})))});
  // Destroy only marks the members, which stay live until the manager's Update purges them. After
  // that both slots read null, and the group keeps its two slots.
  Process("crates", "destroy");
  for (const Obj::Object* member : members) {
    ASSERT_TRUE(Script::HostObjects::IsLive(Script::HostObjectKind::Object, member));
    EXPECT_TRUE(member->IsMarkedForDelete());
  }
  Obj::g_Manager->Update();
  for (const Obj::Object* member : members) {
    EXPECT_FALSE(Script::HostObjects::IsLive(Script::HostObjectKind::Object, member));
  }
  const Obj::Group* group = GroupNamed("crates");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetCount(), 2);
  EXPECT_EQ(group->GetObject(0), nullptr);
  EXPECT_EQ(group->GetObject(1), nullptr);
}

TEST_F(ObjectGroupNativesTest, MoveTakesTheGroupToTheNodesPosition) {
  Obj::Object* crate = Named("crate");
  crate->SetWorldPos(Support::P(1, 2, 3), true, true);
  Obj::Object* node = Named("node");
  node->SetWorldPos(Support::P(10, 0, -4), true, true);
  Call("GroupCreate", {Of(Desc().Ident("name", "crates").Value("objects", Names({"crate"})))});
  // An unknown move_to_node, or none at all, leaves the crate where it is. A known node moves it
  // to that node's world position.
  Call("GroupProcess", {Of(Desc().Ident("group", "crates").Ident("func", "move").Ident("move_to_node", "nowhere"))});
  Call("GroupProcess", {Of(Desc().Ident("group", "crates").Ident("func", "move"))});
  Support::ExpectNear3(crate->GetWorldPos(), Support::P(1, 2, 3));
  Call("GroupProcess", {Of(Desc().Ident("group", "crates").Ident("func", "move").Ident("move_to_node", "node"))});
  Support::ExpectNear3(crate->GetWorldPos(), Support::P(10, 0, -4));
}

TEST_F(ObjectGroupNativesTest, GroupsCombineButNotWithThemselves) {
  Obj::Object* a = Make();
  Obj::Object* b = Make();
  Create("a", 2);
  Create("b", 2);
  Call("AddToGroup", {Id("a"), Handle(a)});
  Call("AddToGroup", {Id("b"), Handle(b)});
  // Adding a group to itself is ignored, so slot 1 stays empty; adding b fills that slot with b's
  // member.
  Call("AddGroupToGroup", {Of(Desc().Ident("main_group", "a").Ident("group_to_add", "a"))});
  EXPECT_EQ(GroupNamed("a")->GetObject(0), a);
  EXPECT_EQ(GroupNamed("a")->GetObject(1), nullptr);
  Call("AddGroupToGroup", {Of(Desc().Ident("main_group", "a").Ident("group_to_add", "b"))});
  EXPECT_EQ(GroupNamed("a")->GetObject(1), b);
  // RemoveGroupFromGroup reads group_to_remove, so a group_to_add key removes nothing. With the
  // right key, b's member leaves a.
  Call("RemoveGroupFromGroup", {Of(Desc().Ident("main_group", "a").Ident("group_to_add", "b"))});
  EXPECT_EQ(GroupNamed("a")->GetObject(1), b);
  Call("RemoveGroupFromGroup", {Of(Desc().Ident("main_group", "a").Ident("group_to_remove", "b"))});
  EXPECT_EQ(GroupNamed("a")->GetObject(0), a);
  EXPECT_EQ(GroupNamed("a")->GetObject(1), nullptr);
}

TEST_F(ObjectGroupNativesTest, WithoutACurrentZoneNothingIsMadeOrChanged) {
  Create("crates", 1);
  Obj::Group* group = GroupNamed("crates");
  Obj::Object* object = Make();
  // With a zone that does not exist as the context, neither GroupCreate nor AddToGroup does
  // anything. Popping restores the zone, where the old group is still found and still empty.
  Obj::g_Manager->PushZoneContext(Crc("nowhere"));
  Create("crates", 3);
  Call("AddToGroup", {Id("crates"), Handle(object)});
  Obj::g_Manager->PopZoneContext();
  EXPECT_EQ(GroupNamed("crates"), group);
  EXPECT_EQ(group->GetObject(0), nullptr);
}

}  // namespace
}  // namespace ObjTest
