/*
 * Tests the region queries of the partition system against grids laid over the current zone. Each
 * test lays a grid with PartitionTenByTen and files box elements of a partition class with the
 * helpers. It then compares what GatherElementsInRegion, ProcessElementsInRegion,
 * GatherObjectsInRegion and ProcessAllObjects return with the exact elements or objects expected,
 * in order. Helpers copy the fixed-capacity ProcessList outputs into vectors so whole results
 * compare in one EXPECT_EQ. Zone pushes and pops are paired, so later helpers act on the global
 * zone again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/mem.h"
#include "core/process_list.h"
#include "obj/base_partition_element.h"
#include "obj/partition.h"
#include "tests/obj/partition_fixture.h"

namespace ObjTest {
namespace {

constexpr checksum32 kInstance = 0xBDCF4E21;
constexpr checksum32 kBoundsCollision = 0x988518A6;
constexpr checksum32 kOtherZone = 0x11111111;
constexpr checksum32 kMenuZone = 0x22222222;
constexpr checksum32 kInstances[] = {kInstance, 0};

using Elements = std::vector<Obj::Element*>;
using Objects = std::vector<Obj::Object*>;

// Builds small scenes for the query tests, reaches each query through a helper, and keeps the
// frame element of the grid laid last.
class PartitionQueryTest : public PartitionFixture {
 protected:
  // A 10 x 10 grid of cells of 10 over (0, 0) - (100, 100) in the current zone, laid by an
  // object whose element spans it.
  void PartitionTenByTen() {
    // frame_ is overwritten on each call, so after a second call in another zone it holds that
    // zone's frame.
    frame_ = AddBoxObject(Box(0, 0, 100, 100));
    System().PartitionObjects(5, 5, nullptr);
    // Later tests hard-code cell coordinates, such as GetPartition(1, 1) for a box over 12..14,
    // which hold only with ten cells per side.
    ASSERT_EQ(Current().GetNumX(), 10);
  }
  // An element of the class with a partition element of its own, on a new object of the
  // current zone.
  static BoxElement* AddClassObject(const Gfx::Bbox& box, checksum32 partition_class) {
    Obj::Object* object = MakeObject();
    // Filing is left to AddObject after the element is on its object, so AddClassElement can also
    // put several elements on one object before it is added.
    BoxElement* element = AddClassElement(*object, box, partition_class);
    System().AddObject(object);
    return element;
  }
  static BoxElement* AddClassElement(Obj::Object& object, const Gfx::Bbox& box, checksum32 partition_class) {
    // The box and class are set before InitializePartitionElement runs. EXPECT is used rather than
    // ASSERT because gtest's ASSERT macros only compile in functions returning void.
    auto* element = static_cast<BoxElement*>(Obj::g_ElementFactory->CreateElement(BoxElement::s_Type(), {}));
    element->box = box;
    element->base_name = partition_class;
    EXPECT_TRUE(object.AddElement(element));
    element->InitializePartitionElement();
    return element;
  }

  static Elements GatherElements(const Gfx::Bbox& region, checksum32 partition_class, int capacity = 64) {
    // The capacity bounds the output; a query stops once it is full, as AFullOutputEndsTheQuery
    // checks.
    Tsk::ProcessList<Obj::Element> output(capacity);
    System().GatherElementsInRegion(&region, &output, partition_class);
    return Elements(output.begin(), output.end());
  }
  static Objects GatherObjects(const Gfx::Bbox& region, const checksum32* classes, int capacity = 64) {
    Tsk::ProcessList<Obj::Object> output(capacity);
    // classes is a list ending in 0. nullptr takes objects of any class, while a list holding only
    // the 0 takes none.
    System().GatherObjectsInRegion(&region, &output, classes, false);
    return Objects(output.begin(), output.end());
  }
  static Elements ProcessElements(const Gfx::Bbox& region, checksum32 partition_class, bool stop) {
    // Visit carries both the collected elements and the stop answer through the void* data,
    // because the callback is a captureless lambda.
    struct Visit {
      Elements found;
      bool stop;
    } visit{{}, stop};
    System().ProcessElementsInRegion(
        &region,
        [](Obj::Element* element, void* data) {
          auto& v = *static_cast<Visit*>(data);
          v.found.push_back(element);
          return v.stop ? Tsk::ProcessFuncResult::Stop : Tsk::ProcessFuncResult::Continue;
        },
        &visit, partition_class);
    return visit.found;
  }
  static Objects AllObjects(bool all_zones) {
    Objects found;
    System().ProcessAllObjects(
        [](Obj::Object* object, void* data) {
          static_cast<Objects*>(data)->push_back(object);
          return Tsk::ProcessFuncResult::Stop;  // not looked at
        },
        &found, all_zones);
    return found;
  }

  // The spanning element of the grid laid by the latest PartitionTenByTen.
  BoxElement* frame_ = nullptr;
};

TEST_F(PartitionQueryTest, AnElementInFourPartitionsIsReportedOnceByEveryQuery) {
  PartitionTenByTen();
  BoxElement* element = AddClassObject(Box(15, 15, 25, 25), kInstance);
  // The box 15..25 over cells of 10 covers columns 1..2 and rows 1..2, so it has 2 x 2 = 4
  // entries.
  ASSERT_EQ(CellsHolding(Current(), element).size(), 4u);
  const Gfx::Bbox region = Box(12, 12, 28, 28);
  // A second round shows that whatever keeps a repeat out of one query does not carry into the
  // next.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(GatherElements(region, kInstance), (Elements{element})) << round;
    EXPECT_EQ(ProcessElements(region, kInstance, false), (Elements{element})) << round;
    EXPECT_EQ(GatherObjects(region, kInstances), (Objects{element->GetOwner()})) << round;
  }
}

TEST_F(PartitionQueryTest, ElementQueriesTakeOnlyTheirClassAndBoxesThatMeetTheRegion) {
  PartitionTenByTen();
  BoxElement* inside = AddClassObject(Box(12, 12, 14, 14), kInstance);
  // A different class, so it is left out even though its box meets the region.
  AddClassObject(Box(15, 15, 17, 17), kBoundsCollision);
  AddClassObject(Box(16, 12, 18, 14), kInstance);  // same cell, box beyond the region
  // Touching counts as meeting.
  BoxElement* touching = AddClassObject(Box(15, 12, 15.5f, 14), kInstance);
  // The element filed later comes first in the cell, so touching stands before inside.
  EXPECT_EQ(GatherElements(Box(11, 11, 15, 15), kInstance), (Elements{touching, inside}));
  // An empty region meets no box.
  EXPECT_EQ(GatherElements(Gfx::Bbox::Empty(), kInstance), Elements{});
}

TEST_F(PartitionQueryTest, AFullOutputEndsTheQuery) {
  PartitionTenByTen();
  std::vector<BoxElement*> elements;
  for (int n = 0; n < 3; ++n) elements.push_back(AddClassObject(Box(12, 12, 14, 14), kInstance));
  // Three elements meet the region, but a capacity of 2 ends both queries at two, and a capacity
  // of 0 yields none.
  EXPECT_EQ(GatherElements(Box(11, 11, 15, 15), kInstance, 2).size(), 2u);
  EXPECT_EQ(GatherObjects(Box(11, 11, 15, 15), nullptr, 2).size(), 2u);
  EXPECT_EQ(GatherElements(Box(11, 11, 15, 15), kInstance, 0).size(), 0u);
}

TEST_F(PartitionQueryTest, AZoneLeftOutOfQueriesIsSearchedOnlyByAWalkOverAllZones) {
  PartitionTenByTen();
  System().CreateNewZone(kMenuZone, Obj::PartitionZone::kLeftOutOfQueries);
  ASSERT_TRUE(System().PushZoneContext(kMenuZone));
  BoxElement* menu = AddClassObject(Box(12, 12, 14, 14), kInstance);
  // This grid belongs to the menu zone, so frame_ now holds the menu zone's frame.
  PartitionTenByTen();
  ASSERT_TRUE(System().PopZoneContext());

  const Gfx::Bbox region = Box(11, 11, 15, 15);
  // The three region queries skip a zone flagged kLeftOutOfQueries, so the menu element is not
  // found.
  EXPECT_EQ(GatherElements(region, kInstance), Elements{});
  EXPECT_EQ(ProcessElements(region, kInstance, false), Elements{});
  EXPECT_EQ(GatherObjects(region, kInstances), Objects{});
  Objects some = AllObjects(false);
  EXPECT_EQ(some.size(), 1u);  // the global zone's frame
  Objects all = AllObjects(true);
  // The walk over all zones gives the global frame, then the menu element's object, then the menu
  // frame. Within the menu zone, objects come in the order they were added.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2], frame_->GetOwner());  // the menu zone's frame is the last laid
  EXPECT_EQ(all[1], menu->GetOwner());
}

TEST_F(PartitionQueryTest, AWalkOverAllObjectsLetsTheCallbackMoveTheObjectItIsGiven) {
  System().CreateNewZone(kOtherZone, 0);
  ASSERT_TRUE(System().PushZoneContext(kOtherZone));
  for (int n = 0; n < 3; ++n) AddClassObject(Box(12, 12, 14, 14), kInstance);
  ASSERT_TRUE(System().PopZoneContext());

  // Each object joins "global", which comes first and so is not walked again.
  int visits = 0;
  System().ProcessAllObjects(
      [](Obj::Object* object, void* data) {
        ++*static_cast<int*>(data);
        // Moving the object into the global zone takes it out of the other zone, which is left
        // with no references.
        System().GetZone(Obj::PartitionSystem::kGlobalZone)->add_object(object);
        return Tsk::ProcessFuncResult::Continue;
      },
      &visits, true);
  // Each of the three objects is visited once, even though each is moved during the walk.
  EXPECT_EQ(visits, 3);
  EXPECT_TRUE(System().GetZone(kOtherZone)->GetReferences().IsEmpty());
  // No grid was laid here, so the global zone holds just the three moved objects.
  EXPECT_EQ(AllObjects(true).size(), 3u);
}

TEST_F(PartitionQueryTest, AClassListTakesOnlyTheListsOfItsClasses) {
  PartitionTenByTen();
  BoxElement* collider = AddClassObject(Box(12, 12, 14, 14), kBoundsCollision);
  // Filed after, so its "instance" list stands before the "bounds_collision" one.
  BoxElement* instance = AddClassObject(Box(12, 12, 14, 14), kInstance);
  // Cell (1, 1) covers 10..20 on each axis and so holds both boxes over 12..14.
  const Obj::Partition& cell = *Current().GetPartition(1, 1);
  ASSERT_EQ(cell.GetLists().GetFirst()->GetType(), kInstance);

  const Gfx::Bbox region = Box(11, 11, 15, 15);
  const checksum32 instances[] = {kInstance, 0};
  const checksum32 colliders[] = {kBoundsCollision, 0};
  const checksum32 both[] = {kBoundsCollision, kInstance, 0};
  const checksum32 none[] = {0};
  EXPECT_EQ(GatherObjects(region, instances), (Objects{instance->GetOwner()}));
  EXPECT_EQ(GatherObjects(region, colliders), (Objects{collider->GetOwner()}));
  // The result follows the order of the cell's lists, not the class array, which names
  // kBoundsCollision first.
  EXPECT_EQ(GatherObjects(region, both), (Objects{instance->GetOwner(), collider->GetOwner()}));
  EXPECT_EQ(GatherObjects(region, none), Objects{});
}

TEST_F(PartitionQueryTest, AHiddenPartitionElementIsPassedOverButItsObjectIsFoundThroughAnother) {
  PartitionTenByTen();
  Obj::Object* object = MakeObject();
  BoxElement* hidden = AddClassElement(*object, Box(12, 12, 14, 14), kInstance);
  BoxElement* shown = AddClassElement(*object, Box(12, 12, 14, 14), kInstance);
  System().AddObject(object);
  // Only one of the object's two partition elements is hidden.
  hidden->PartitionElement()->Hide();
  ASSERT_TRUE(hidden->PartitionElement()->IsHidden());

  const Gfx::Bbox region = Box(11, 11, 15, 15);
  EXPECT_EQ(GatherElements(region, kInstance), (Elements{shown}));
  // The object is still found through its shown element.
  EXPECT_EQ(GatherObjects(region, kInstances), (Objects{object}));
  shown->PartitionElement()->Hide();
  // With both elements hidden, nothing leads to the object.
  EXPECT_EQ(GatherObjects(region, kInstances), Objects{});
}

TEST_F(PartitionQueryTest, ElementsSharingAPartitionElementAreReportedOnceThroughTheFirstEntry) {
  PartitionTenByTen();
  Obj::Object* object = MakeObject();
  BoxElement* first = AddClassElement(*object, Box(12, 12, 14, 14), kInstance);
  BoxElement* second = AddBox(*object, Box(12, 12, 14, 14), false);
  second->base_name = kInstance;
  // Both elements use one partition element, so the cell gets one entry and the query yields one
  // element.
  ASSERT_EQ(second->PartitionElement().Get(), first->PartitionElement().Get());
  System().AddObject(object);
  ASSERT_EQ(EntriesIn(*Current().GetPartition(1, 1), second), 1);
  const Elements found = GatherElements(Box(11, 11, 15, 15), kInstance);
  ASSERT_EQ(found.size(), 1u);
  // Which of the two elements is reported is not pinned down.
  EXPECT_TRUE(found[0] == first || found[0] == second);
}

TEST_F(PartitionQueryTest, ACallbackAnsweringStopEndsTheQueryAcrossZones) {
  PartitionTenByTen();
  AddClassObject(Box(12, 12, 14, 14), kInstance);
  System().CreateNewZone(kOtherZone, 0);
  ASSERT_TRUE(System().PushZoneContext(kOtherZone));
  AddClassObject(Box(12, 12, 14, 14), kInstance);
  PartitionTenByTen();
  ASSERT_TRUE(System().PopZoneContext());
  BoxElement* global = AddClassObject(Box(12, 12, 14, 14), kInstance);
  // The flag is set after the object was filed, and AddObject then runs again; the count of three
  // below depends on this element being found.
  global->PartitionElement()->SetFlags(Obj::BasePartitionElement::kGlobal);
  System().AddObject(global->GetOwner());

  const Gfx::Bbox region = Box(11, 11, 15, 15);
  // A single Stop ends the whole query, not just the zone being searched.
  EXPECT_EQ(ProcessElements(region, kInstance, true).size(), 1u);
  // Three are found: one in the global zone, one in kOtherZone, and the kGlobal element.
  // kOtherZone was made with flags 0, so queries search it.
  EXPECT_EQ(ProcessElements(region, kInstance, false).size(), 3u);
}

TEST_F(PartitionQueryTest, AGlobalElementIsReportedOncePerQueryWhereverTheRegionLies) {
  PartitionTenByTen();
  Obj::Object* object = MakeObject();
  BoxElement* global = AddClassElement(*object, Box(500, 500, 501, 501), kInstance);
  global->PartitionElement()->SetFlags(Obj::BasePartitionElement::kGlobal);
  System().AddObject(object);

  // This region lies outside the 0..100 grid and well away from the element's box at 500..501.
  const Gfx::Bbox far = Box(200, 200, 201, 201);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(GatherElements(far, kInstance), (Elements{global})) << round;
    EXPECT_EQ(ProcessElements(far, kInstance, false), (Elements{global})) << round;
  }
  // A kGlobal element is still filtered by class.
  EXPECT_EQ(GatherElements(far, kBoundsCollision), Elements{});
  // Objects still need their element's box to meet the region.
  EXPECT_EQ(GatherObjects(far, nullptr), Objects{});
  EXPECT_EQ(GatherObjects(Box(490, 490, 510, 510), nullptr), (Objects{object}));
  EXPECT_EQ(GatherObjects(Box(490, 490, 510, 510), kInstances), (Objects{object}));
}

TEST_F(PartitionQueryTest, AGatherOverAThousandObjectsAllocatesNothing) {
  for (int n = 0; n < 1000; ++n) {
    // x runs 0..312 and z runs 0..192 in steps of 8; for example, n = 41 gives x = 8 and z = 8.
    // Each box is 6 wide, so neighbours are 2 apart.
    const float x = static_cast<float>(n % 40) * 8.0f;
    const float z = static_cast<float>(n / 40) * 8.0f;
    AddClassObject(Box(x, z, x + 6.0f, z + 6.0f), kInstance);
  }
  // The grid is laid after the 1000 objects are added, so it is sized from them.
  System().PartitionObjects(5, 5, nullptr);
  ASSERT_TRUE(Current().HasPartitions());
  Tsk::ProcessList<Obj::Object> objects(1024);
  Tsk::ProcessList<Obj::Element> elements(1024);
  // The last two values set the vertical range, -10..10, so every box meets the region.
  const Gfx::Bbox everywhere = Box(-10, -10, 400, 400, -10, 10);

  Mem::Allocator* heap = Mem::g_Manager->GetCurrentAllocator();
  Mem::Allocator* entries = Mem::g_Manager->GetAllocator(Obj::PartitionElementLists::kEntryPool);
  // The counts are taken after the outputs are sized, so only allocations made by the two queries
  // can change them.
  const uint32_t heap_blocks = heap->NumUsedBlocks();
  const uint32_t entry_blocks = entries->NumUsedBlocks();
  System().GatherObjectsInRegion(&everywhere, &objects, nullptr, false);
  System().GatherElementsInRegion(&everywhere, &elements, kInstance);
  EXPECT_EQ(heap->NumUsedBlocks(), heap_blocks);
  EXPECT_EQ(entries->NumUsedBlocks(), entry_blocks);
  // Each of the 1000 objects and elements is reported exactly once.
  EXPECT_EQ(objects.GetCount(), 1000);
  EXPECT_EQ(elements.GetCount(), 1000);
}

}  // namespace
}  // namespace ObjTest
