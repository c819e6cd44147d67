/*
 * Tests the script module "partition" on top of ObjectModuleTest, using PartitionScene to build
 * objects and read the partition system. The tests cover the module's native table and its region
 * gathers: sphere regions, flag-chosen classes, element types, sorting and short centres. They
 * also cover PartitionObjects' arguments and zone management through scripts, which acts on
 * partition zones rather than the object manager's. SetUp starts the module before registering the
 * element types and bringing up the partition system. TearDown releases the call helper and shuts
 * the object manager down before the partition system.
 */
#include "obj/partition_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obj/partition.h"
#include "tests/obj/object_module_fixture.h"
#include "tests/obj/partition_fixture.h"

namespace ObjTest {
namespace {

// The two base names used as partition classes: kInstance is Place's default, and kBoundsCollision
// is the class gathered through the bounds_collidable flag.
constexpr checksum32 kInstance = 0xBDCF4E21;
constexpr checksum32 kBoundsCollision = 0x988518A6;

// A module body that only returns nil, so loading the module adds no script behaviour beyond its
// natives.
constexpr const char* kEmptyModule = R"(
.body
  push_nil
  return
.end
)";

// The module "partition" on the script host, with the partition system up.
class PartitionModuleTest : public ObjectModuleTest, public PartitionScene {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    StartModule({{"scripts/partition.o", kEmptyModule}});
    RegisterPartitionTypes(64);
    Obj::PartitionSystem::Setup();
  }
  void TearDown() override {
    // The call helper is released before the managers it calls into are shut down.
    call_.reset();
    Obj::Manager::Shutdown();
    Obj::PartitionSystem::Shutdown();
    ObjectModuleTest::TearDown();
  }

  // Calls the named native of module "partition" with the given arguments.
  Qel::Variant Partition(const char* name, std::vector<Qel::Variant> args = {}) const {
    return (*call_)("partition", name, std::move(args));
  }

  // An object at the position with an element of the class over (x - 1, z - 1) to
  // (x + 1, z + 1), in the current zone.
  static Obj::Object* Place(float x, float z, checksum32 partition_class = kInstance) {
    Obj::Object* object = MakeObject();
    Math::Matrix world;
    world[3] = Math::Vector(x, 0.0f, z, 1.0f);
    // The world position is set before the box element is added and the object is filed in the
    // current zone.
    object->SetWorldMatrix(world, true, false);
    BoxElement* element = AddBox(*object, Box(x - 1, z - 1, x + 1, z + 1));
    // The base name chooses which partition class, and so which gathers, find the object.
    element->base_name = partition_class;
    System().AddObject(object);
    return object;
  }

  // A sphere description of the region, with the extra keys.
  static Desc Sphere(std::initializer_list<float> center, float radius) {
    // Builds a region struct with shape, center and radius; callers chain further keys, such as
    // flags, type or options, onto the result.
    return Desc().Struct("region", Desc().Ident("shape", "sphere").Numbers("center", center).Number("radius", radius));
  }
  static std::vector<Obj::Object*> ObjectsOf(const Qel::Variant& value) {
    std::vector<Obj::Object*> objects;
    Qel::HBHandle<Qel::ArrayInterface> array;
    // Also checks that the result is an array, which makes the empty-result tests below show that
    // an empty array came back rather than nothing.
    EXPECT_TRUE(value.Get(array) && array) << Support::Describe(value);
    if (!array) return objects;
    for (int index = 0; index < array->Entries(); ++index) {
      Qel::Variant entry;
      array->GetValueByIndex(index, entry);
      objects.push_back(ObjectOf(entry));
    }
    return objects;
  }
  std::vector<Obj::Object*> GatherObjects(const Desc& description) const {
    return ObjectsOf(Partition("GatherObjectsInRegion", {Of(description)}));
  }
  static checksum32 CurrentName() {
    const Obj::PartitionZone* zone = System().GetCurrentZone();
    // Gives 0 when no partition zone is current.
    return zone != nullptr ? zone->GetName() : 0;
  }
};

using Objects = std::vector<Obj::Object*>;

TEST_F(PartitionModuleTest, TheModuleHoldsItsThirteenNativesInOrder) {
  const std::vector<std::string> expected = {
      "PartitionObjects", "AddObject",       "CreateNewZone",          "DestroyZone",           "DestroyAllZones",
      "SetZoneContext",   "PushZoneContext", "PushObjectZoneContext",  "PopZoneContext",        "ZoneExists",
      "GatherElementsInRegion", "GatherObjectsInRegion", "GetCurrentZoneName"};
  std::vector<std::string> names;
  // The table ends at the first row whose name is nullptr.
  for (const Qel::NativeFunctionInfo* row = Obj::s_partition_function_table; row->name != nullptr; ++row) {
    names.push_back(row->name);
  }
  EXPECT_EQ(names, expected);
  EXPECT_STREQ(Obj::partition_installer.name, "partition");
  EXPECT_STREQ(Obj::partition_installer.file_name, "partition");
  // Bound to the loaded module, and acting on the partition zones, not the object ones.
  EXPECT_EQ(Support::Describe(Partition("ZoneExists", {Id("global")})), Support::Describe(Bool(true)));
  Partition("CreateNewZone", {Id("yard")});
  // The new zone is a partition zone, and the object manager has no zone of that name.
  EXPECT_TRUE(System().ZoneExists(Crc::GenerateCRCFromString("yard")));
  EXPECT_EQ(Obj::g_Manager->GetZone(Crc::GenerateCRCFromString("yard")), nullptr);
}

TEST_F(PartitionModuleTest, ObjectGathersChooseTheirClassesByTheFlags) {
  Obj::Object* seen = Place(10, 10);
  Obj::Object* collider = Place(12, 12, kBoundsCollision);
  Place(40, 40);
  Partition("PartitionObjects");
  const auto flags = [](bool visible, bool collidable) {
    return Desc().Bool("visible", visible).Bool("bounds_collidable", collidable);
  };
  // The sphere at (11, 0, 11) with radius 4 reaches the boxes at (10, 10) and (12, 12) but not
  // (40, 40). Without flags only the kInstance object is gathered.
  EXPECT_EQ(GatherObjects(Sphere({11, 0, 11}, 4)), (Objects{seen}));
  // Turning visible off and bounds_collidable on swaps the kInstance object for the
  // kBoundsCollision one; both off finds nothing, and both on finds both.
  EXPECT_EQ(GatherObjects(Sphere({11, 0, 11}, 4).Struct("flags", flags(false, true))), (Objects{collider}));
  EXPECT_EQ(GatherObjects(Sphere({11, 0, 11}, 4).Struct("flags", flags(false, false))), Objects{});
  EXPECT_EQ(GatherObjects(Sphere({11, 0, 11}, 4).Struct("flags", flags(true, true))).size(), 2u);
}

TEST_F(PartitionModuleTest, ADescriptionThatIsNoSphereGivesAnEmptyArray) {
  Place(10, 10);
  Partition("PartitionObjects");
  // A box shape is not accepted even with the type key added. The other cases lack a radius, lack
  // a type for an element gather, pass an integer or pass no argument, and each one gives an empty
  // array.
  Desc box = Desc().Struct("region", Desc().Ident("shape", "box").Numbers("center", {10, 0, 10}).Number("radius", 5));
  const Desc no_radius = Desc().Struct("region", Desc().Ident("shape", "sphere").Numbers("center", {10, 0, 10}));
  const Desc no_type = Sphere({10, 0, 10}, 5);
  EXPECT_EQ(ObjectsOf(Partition("GatherElementsInRegion", {Of(box.Ident("type", "instance"))})), Objects{});
  EXPECT_EQ(GatherObjects(no_radius), Objects{});
  EXPECT_EQ(ObjectsOf(Partition("GatherElementsInRegion", {Of(no_type)})), Objects{});
  EXPECT_EQ(ObjectsOf(Partition("GatherObjectsInRegion", {Int(3)})), Objects{});
  EXPECT_EQ(ObjectsOf(Partition("GatherObjectsInRegion")), Objects{});
}

TEST_F(PartitionModuleTest, ElementGathersAnswerElementsOfTheirType) {
  Obj::Object* seen = Place(10, 10);
  Place(12, 12, kBoundsCollision);
  Partition("PartitionObjects");
  // An element gather with type "instance" returns the element itself, here the kInstance box
  // belonging to seen.
  const Qel::Variant found = Partition("GatherElementsInRegion", {Of(Sphere({11, 0, 11}, 4).Ident("type", "instance"))});
  Qel::HBHandle<Qel::ArrayInterface> array;
  ASSERT_TRUE(found.Get(array) && array);
  ASSERT_EQ(array->Entries(), 1);
  Qel::Variant entry;
  array->GetValueByIndex(0, entry);
  const Obj::Element* element = Obj::ScriptArgs::ElementOf(entry);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetOwner(), seen);
}

TEST_F(PartitionModuleTest, ASortedResultKeepsTheWalkOrderOfEqualDistances) {
  // The sphere's centre (10, 10) is 2 from both left and right and 5 from far, so all three lie
  // within radius 6 and the sort has one tie.
  Obj::Object* far = Place(15, 10);
  Obj::Object* left = Place(8, 10);
  Obj::Object* right = Place(12, 10);
  Partition("PartitionObjects");
  const Objects walk = GatherObjects(Sphere({10, 0, 10}, 6));
  ASSERT_EQ(walk.size(), 3u);
  Objects equal;
  for (Obj::Object* object : walk) {
    if (object != far) equal.push_back(object);
  }
  ASSERT_EQ(equal.size(), 2u);
  const Objects sorted = GatherObjects(Sphere({10, 0, 10}, 6).Struct("options", Desc().Bool("sorted", true)));
  // The sorted result keeps the tied pair in the unsorted walk's order and puts far last.
  EXPECT_EQ(sorted, (Objects{equal[0], equal[1], far}));
  // The test does not fix which of the tied pair the walk visits first.
  EXPECT_TRUE((equal == Objects{left, right}) || (equal == Objects{right, left}));
}

TEST_F(PartitionModuleTest, AShortCentreCountsItsMissingEntriesAsZero) {
  Obj::Object* origin = Place(0, 0);
  Obj::Object* away = Place(0, 20);
  Place(30, 30);
  Partition("PartitionObjects");
  // Centres of {0} and {} both become (0, 0, 0), so radius 3 reaches only the object at the
  // origin, not the one at z = 20.
  EXPECT_EQ(GatherObjects(Sphere({0}, 3)), (Objects{origin}));
  EXPECT_EQ(GatherObjects(Sphere({}, 3)), (Objects{origin}));
  EXPECT_EQ(GatherObjects(Sphere({0, 0, 20}, 3)), (Objects{away}));
}

TEST_F(PartitionModuleTest, PartitioningWithTwoArgumentsCollapsesTheCellsAndWithAMinimumSizeDoesNot) {
  Place(10, 10);
  Place(30, 30);
  Partition("PartitionObjects", {Int(5), Int(5)});
  ASSERT_TRUE(Current().HasPartitions());
  // A cell's height shrinks to what it holds, 5 more each way.
  EXPECT_FLOAT_EQ(Current().GetPartition(0, 0)->GetBounds().max.y, 6.0f);

  // With the three extra numbers, the cells keep the zone's full height and the zone is at least
  // 100 wide.
  Partition("PartitionObjects", {Int(5), Int(5), Number(100), Number(0), Number(100)});
  EXPECT_FLOAT_EQ(Current().GetPartition(0, 0)->GetBounds().max.y, Current().GetBounds().max.y);
  EXPECT_GE(Current().GetBounds().max.x - Current().GetBounds().min.x, 100.0f);
}

TEST_F(PartitionModuleTest, DestroyZoneDeletesKeptZonesAndFindsTheCurrentZoneAgainByName) {
  Partition("CreateNewZone", {Id("menu"), Bool(true)});
  const checksum32 menu = Crc::GenerateCRCFromString("menu");
  ASSERT_NE(System().GetZone(menu), nullptr);
  // Keeping the zone sets kLeftOutOfQueries on it.
  EXPECT_EQ(System().GetZone(menu)->GetFlags(), Obj::PartitionZone::kLeftOutOfQueries);

  // A kept zone goes too; the zone current before is still current.
  Partition("DestroyZone", {Id("global")});
  EXPECT_FALSE(System().ZoneExists(Obj::PartitionSystem::kGlobalZone));
  // Global was current, so once it is destroyed no zone is current and the name query returns an
  // empty variant.
  EXPECT_EQ(System().GetCurrentZone(), nullptr);
  EXPECT_EQ(Support::Describe(Partition("GetCurrentZoneName")), Support::Describe(Qel::Variant()));

  // Two zones of one name: deleting the current (first) one leaves the second current.
  Partition("CreateNewZone", {Id("yard")});
  Partition("CreateNewZone", {Id("yard")});
  Partition("SetZoneContext", {Id("yard")});
  // SetZoneContext picked the first zone named yard; the second is the last in the list.
  Obj::PartitionZone* second = System().GetZones().GetLast();
  Partition("PushZoneContext", {Id("menu")});
  Partition("DestroyZone", {Id("menu")});
  // Destroying the pushed zone leaves no current zone; the pop then restores the first yard.
  EXPECT_EQ(System().GetCurrentZone(), nullptr);
  Partition("PopZoneContext");
  Partition("DestroyZone", {Id("yard")});
  // Destroying the current yard makes the other yard of that name current. An unknown name and an
  // integer then change nothing.
  EXPECT_EQ(System().GetCurrentZone(), second);
  EXPECT_EQ(Support::Describe(Partition("GetCurrentZoneName")), Support::Describe(Id("yard")));
  Partition("DestroyZone", {Id("nowhere")});
  Partition("DestroyZone", {Int(3)});
  EXPECT_EQ(System().GetCurrentZone(), second);
}

TEST_F(PartitionModuleTest, ObjectsAreFiledAndTheirZoneMadeCurrentFromScripts) {
  Obj::Object* object = MakeObject();
  AddBox(*object, Box(0, 0, 2, 2));
  Partition("CreateNewZone", {Id("yard")});
  Partition("PushZoneContext", {Id("yard")});
  // Filed while yard is pushed, so the object goes into yard; the integer call is ignored.
  Partition("AddObject", {Ptr(object)});
  Partition("AddObject", {Int(3)});
  Partition("PopZoneContext");
  EXPECT_EQ(CurrentName(), Obj::PartitionSystem::kGlobalZone);
  EXPECT_EQ(object->GetPartitionZoneName(), Crc::GenerateCRCFromString("yard"));

  // Pushes the object's own zone and answers true; an integer answers an empty variant and pushes
  // nothing, so the depth is 1.
  EXPECT_EQ(Support::Describe(Partition("PushObjectZoneContext", {Ptr(object)})), Support::Describe(Bool(true)));
  EXPECT_EQ(CurrentName(), Crc::GenerateCRCFromString("yard"));
  EXPECT_EQ(Support::Describe(Partition("PushObjectZoneContext", {Int(3)})), Support::Describe(Qel::Variant()));
  EXPECT_EQ(System().GetZoneStackDepth(), 1);
  // Removes every zone but leaves the global zone current, so yard no longer exists.
  Partition("DestroyAllZones");
  EXPECT_EQ(CurrentName(), Obj::PartitionSystem::kGlobalZone);
  EXPECT_FALSE(System().ZoneExists(Crc::GenerateCRCFromString("yard")));
}

}  // namespace
}  // namespace ObjTest
