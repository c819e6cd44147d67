/*
 * Tests for a zone's grid of partitions, run through the fixture's system. Objects with boxes are
 * added, and PartitionObjects(a, b, minimum) lays cells of 2a by 2b over their joint x/z extent,
 * coarsening the cells until their count fits. Each element's partition element is then filed in
 * every cell its partition box touches. Cell (i, j) is entry i + j * nx, and lookups treat cells
 * as half-open, so a box ending on a boundary stays out of the next cell. Later tests move, share,
 * flag, destroy and reset elements, and check which cells and global lists hold them after each
 * step.
 */
#include "obj/partition_zone.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "obj/base_partition_element.h"
#include "obj/partition.h"
#include "tests/obj/partition_fixture.h"

namespace ObjTest {
namespace {

using Cells = std::vector<int>;

// Fixture whose helper lays the standard 10 by 10 grid; frame_ is the box that spans it, so it is
// filed in all 100 cells.
class PartitionZoneTest : public PartitionFixture {
 protected:
  // The current zone laid out as 10 x 10 cells of 10 over (0, 0) to (100, 100).
  void PartitionTenByTen() {
    // Half sizes of 5 give cells of 10, so the 100-wide box yields exactly 10 columns and 10 rows,
    // which the asserts check before a test relies on cell numbers.
    frame_ = AddBoxObject(Box(0, 0, 100, 100));
    System().PartitionObjects(5, 5, nullptr);
    ASSERT_EQ(Current().GetNumX(), 10);
    ASSERT_EQ(Current().GetNumZ(), 10);
  }

  BoxElement* frame_ = nullptr;
};

// One coarsening case: the side of the square extent, the expected number of cells per side and
// the expected cell width.
struct GridCase {
  float span;
  int cells;
  float cell_size;
};

class PartitionGridTest : public PartitionZoneTest, public testing::WithParamInterface<GridCase> {};

TEST_P(PartitionGridTest, CoarsensTheCellsUntilTheGridFits) {
  const GridCase& grid = GetParam();
  AddBoxObject(Box(0, 0, grid.span, grid.span));
  System().PartitionObjects(5, 5, nullptr);
  const Obj::PartitionZone& zone = Current();
  ASSERT_TRUE(zone.IsPartitioned());
  EXPECT_EQ(zone.GetNumX(), grid.cells);
  EXPECT_EQ(zone.GetNumZ(), grid.cells);
  EXPECT_FLOAT_EQ(zone.GetCellSize().x, grid.cell_size);
  EXPECT_FLOAT_EQ(zone.GetCellSize().z, grid.cell_size);
  EXPECT_FLOAT_EQ(zone.GetInverseCellSize().x, 1.0f / grid.cell_size);
  // Cell (i, j) is entry i + j * nx and spans the zone's height.
  const Gfx::Bbox& cell = zone.GetPartition(3, 4)->GetBounds();
  // For span 100, cell (3, 4) runs from 30 to 40 in x and from 40 to 50 in z; for span 600 it runs
  // from 60 to 80 and from 80 to 100.
  EXPECT_FLOAT_EQ(cell.min.x, 3 * grid.cell_size);
  EXPECT_FLOAT_EQ(cell.max.x, 4 * grid.cell_size);
  EXPECT_FLOAT_EQ(cell.min.z, 4 * grid.cell_size);
  EXPECT_FLOAT_EQ(cell.max.z, 5 * grid.cell_size);
  EXPECT_EQ(cell.min.y, zone.GetBounds().min.y);
  EXPECT_EQ(cell.max.y, zone.GetBounds().max.y);
  // A column index equal to nx is one past the last column and must give null rather than a cell.
  EXPECT_EQ(zone.GetPartition(grid.cells, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Spans, PartitionGridTest,
                         testing::Values(GridCase{100.0f, 10, 10.0f},
                                         // 60 x 60 cells are too many: f = 1.875, half sizes 10.
                                         GridCase{600.0f, 30, 20.0f}));

TEST_F(PartitionZoneTest, ALowZoneIsWidenedAboutItsMiddle) {
  AddBoxObject(Box(3, 3, 17, 17, 0.0f, 1.0f));
  System().PartitionObjects(5, 5, nullptr);
  const Gfx::Bbox& bounds = Current().GetBounds();
  // The box's y runs only from 0 to 1, yet the zone's height is expected to be widened to 681.6
  // while its middle stays at 0.5.
  EXPECT_NEAR(bounds.max.y - bounds.min.y, 681.6f, 0.001f);
  EXPECT_NEAR((bounds.max.y + bounds.min.y) * 0.5f, 0.5f, 0.001f);
  // x and z are snapped outwards to whole cells of 2a and 2b.
  EXPECT_EQ(bounds.min.x, 0.0f);
  // With cells of 10, the box's 3 to 17 becomes 0 to 20.
  EXPECT_EQ(bounds.max.x, 20.0f);
  // GetZoneSize reports the widened height, not the height of the objects themselves.
  EXPECT_FLOAT_EQ(Current().GetZoneSize().y, bounds.max.y - bounds.min.y);
}

// A query box in the 10 by 10 grid and the cell entries it is expected to touch, in the order
// CellsOf lists them.
struct LookupCase {
  Gfx::Bbox box;
  Cells cells;
};

class PartitionLookupTest : public PartitionZoneTest, public testing::WithParamInterface<LookupCase> {};

// Worked cases: 0..10 ends on the boundary of column 1, so it touches only cell 0; 10..20 starts
// on that boundary and gives cell 1 + 1 * 10 = 11; 100..110 begins at the outer edge, which
// already lies outside; an empty box touches nothing.
TEST_P(PartitionLookupTest, CellsAreHalfOpen) {
  PartitionTenByTen();
  EXPECT_EQ(CellsOf(Current(), GetParam().box), GetParam().cells);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, PartitionLookupTest,
    testing::Values(LookupCase{Box(0, 0, 10, 10), {0}},         // ends on a boundary
                    LookupCase{Box(10, 10, 20, 20), {11}},      // starts on one
                    LookupCase{Box(5, 5, 15, 5), {0, 1}},       // rows along z, cells along x
                    LookupCase{Box(5, 5, 15, 15), {0, 1, 10, 11}},
                    LookupCase{Box(-5, -5, 5, 5), {0}},         // partly outside
                    LookupCase{Box(100, 0, 110, 10), {}},       // touching the outer edge
                    LookupCase{Box(-10, 0, 0, 10), {}},
                    LookupCase{Box(0, 100, 10, 120), {}},
                    LookupCase{Gfx::Bbox::Empty(), {}}));

// The minimum width of 105 exceeds the objects' 100, so the zone widens evenly to -2.5..102.5, but
// only 10 whole cells of 10 fit from -2.5, ending at 97.5. The strip from 97.5 to 102.5 belongs to
// no cell: a box wholly inside it is filed nowhere, while one reaching back to 96 lands in column
// 9 of row 5, entry 9 + 5 * 10 = 59.
TEST_F(PartitionZoneTest, AMinimumSizePastTheLastWholeCellLeavesAStripOutsideEveryPartition) {
  AddBoxObject(Box(0, 0, 100, 100));
  const Math::Vector minimum(105.0f, 0.0f, 100.0f, 1.0f);
  System().PartitionObjects(5, 5, &minimum);
  const Obj::PartitionZone& zone = Current();
  EXPECT_FLOAT_EQ(zone.GetBounds().min.x, -2.5f);
  EXPECT_FLOAT_EQ(zone.GetBounds().max.x, 102.5f);
  EXPECT_EQ(zone.GetNumX(), 10);
  EXPECT_EQ(CellsOf(zone, Box(98, 50, 102, 55)), Cells{});
  EXPECT_EQ(CellsOf(zone, Box(96, 50, 102, 55)), Cells{59});
}

// With no objects, the minimum alone sets the extent, centred on the origin: 40 by 20 in cells of
// 10 gives 4 columns and 2 rows, with x starting at -20 and z ending at 10.
TEST_F(PartitionZoneTest, AMinimumSizeAloneLaysAGridAroundTheOrigin) {
  const Math::Vector minimum(40.0f, 0.0f, 20.0f, 1.0f);
  System().PartitionObjects(5, 5, &minimum);
  const Obj::PartitionZone& zone = Current();
  ASSERT_TRUE(zone.IsPartitioned());
  EXPECT_EQ(zone.GetNumX(), 4);
  EXPECT_EQ(zone.GetNumZ(), 2);
  EXPECT_FLOAT_EQ(zone.GetBounds().min.x, -20.0f);
  EXPECT_FLOAT_EQ(zone.GetBounds().max.z, 10.0f);
}

// A half size of zero or less on either axis, down to the int minimum, must leave the zone
// unpartitioned with no cells. The minimum is written as -2147483647 - 1 so that the literal stays
// an int. The last call, with 5 and 5, shows the same zone can still be partitioned afterwards.
TEST_F(PartitionZoneTest, HalfSizesBelowOneLeaveTheZoneUnpartitioned) {
  AddBoxObject(Box(0, 0, 100, 100));
  for (const auto& [a, b] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 5}, std::pair{5, -2147483647 - 1}}) {
    System().PartitionObjects(a, b, nullptr);
    EXPECT_FALSE(Current().IsPartitioned()) << a << ", " << b;
    EXPECT_FALSE(Current().HasPartitions());
  }
  System().PartitionObjects(5, 5, nullptr);
  EXPECT_TRUE(Current().HasPartitions());
}

// Partitioning again replaces the grid: the wider 200 by 100 extent gives 20 columns, and the
// element at 12..18 is refiled in column 1 of row 1, entry 1 + 1 * 20 = 21 instead of the old 11.
TEST_F(PartitionZoneTest, PartitioningAgainLaysTheGridAnew) {
  PartitionTenByTen();
  BoxElement* element = AddBoxObject(Box(12, 12, 18, 18));
  AddBoxObject(Box(0, 0, 200, 100));
  System().PartitionObjects(5, 5, nullptr);
  EXPECT_EQ(Current().GetNumX(), 20);
  EXPECT_EQ(CellsHolding(Current(), element), (Cells{21}));
}

// Neither an empty box nor an element whose tracked box was cleared widens the extent, so the far
// box at 500..600 leaves the zone at 0..100 with 10 columns.
TEST_F(PartitionZoneTest, BoxesNotSetAreLeftOutOfTheExtent) {
  AddBoxObject(Box(0, 0, 100, 100));
  AddBoxObject(Gfx::Bbox::Empty());
  BoxElement* unset = AddBoxObject(Box(500, 500, 600, 600));
  unset->PartitionElement()->SetTrackedBox(nullptr);
  System().PartitionObjects(5, 5, nullptr);
  EXPECT_EQ(Current().GetBounds().max.x, 100.0f);
  EXPECT_EQ(Current().GetNumX(), 10);
  // No box to place it by: the element stays unfiled.
  EXPECT_FALSE(unset->PartitionElement()->IsContained());
}

// An extent of plus or minus 1e30 forces many coarsening rounds; the cell count must still stay
// within kMaxPartitions, and the zone has partitions exactly when it ended with columns.
TEST_F(PartitionZoneTest, AHugeExtentEndsWithoutOverflowingTheCellCount) {
  AddBoxObject(Box(-1e30f, -1e30f, 1e30f, 1e30f));
  System().PartitionObjects(5, 5, nullptr);
  const Obj::PartitionZone& zone = Current();
  EXPECT_LE(zone.GetNumX() * zone.GetNumZ(), Obj::PartitionZone::kMaxPartitions);
  EXPECT_EQ(zone.HasPartitions(), zone.GetNumX() > 0);
}

TEST_F(PartitionZoneTest, AnElementIsFiledOnceInEachCellOfItsPartitionBox) {
  PartitionTenByTen();
  EXPECT_EQ(CellsHolding(Current(), frame_).size(), 100u);
  BoxElement* element = AddBoxObject(Box(12, 12, 18, 18));
  Obj::BasePartitionElement& partition_element = *element->PartitionElement();
  ASSERT_TRUE(partition_element.IsContained());
  const Gfx::Bbox& partition_box = partition_element.GetBounds();
  // The element's 12..18 is snapped out to its cell's 10..20 and pulled in by s_PartitionEpsilon
  // on each side, and its y starts at the zone's floor.
  EXPECT_FLOAT_EQ(partition_box.min.x, 10.0f + Obj::s_PartitionEpsilon);
  EXPECT_FLOAT_EQ(partition_box.max.x, 20.0f - Obj::s_PartitionEpsilon);
  EXPECT_FLOAT_EQ(partition_box.min.y, Current().GetBounds().min.y + Obj::s_PartitionEpsilon);
  EXPECT_EQ(CellsHolding(Current(), element), (Cells{11}));

  // Within its partition box nothing changes.
  const Gfx::Bbox before = partition_box;
  element->Move(Box(13, 13, 19, 19));
  EXPECT_EQ(CellsHolding(Current(), element), (Cells{11}));
  EXPECT_EQ(partition_element.GetBounds().max.x, before.max.x);

  // Reaching into the next cell adds it there only.
  element->Move(Box(16, 12, 22, 18));
  EXPECT_EQ(CellsHolding(Current(), element), (Cells{11, 12}));
  // The box 16..22 now spans columns 1 and 2, and its partition box is expected at 14..26 less
  // epsilon; the element gains an entry in cell 12 and keeps its entry in 11.
  EXPECT_FLOAT_EQ(partition_element.GetBounds().min.x, 14.0f + Obj::s_PartitionEpsilon);
  EXPECT_FLOAT_EQ(partition_element.GetBounds().max.x, 26.0f - Obj::s_PartitionEpsilon);

  // Leaving the first cell takes it out of that one only.
  element->Move(Box(22, 12, 28, 18));
  // Once the box lies only in column 2, it leaves cell 11, while the frame stays in all 100 cells.
  EXPECT_EQ(CellsHolding(Current(), element), (Cells{12}));
  EXPECT_EQ(CellsHolding(Current(), frame_).size(), 100u);
}

TEST_F(PartitionZoneTest, AtTheGridsEdgeABoxMayDriftOutByItsOwnSize) {
  PartitionTenByTen();
  BoxElement* element = AddBoxObject(Box(0, 0, 6, 6));
  Obj::BasePartitionElement& partition_element = *element->PartitionElement();
  // At the grid's low edge the partition box reaches out by the box's own width, to -6, so a box
  // drifting to -5..1 stays filed in cell 0 instead of being taken out.
  EXPECT_FLOAT_EQ(partition_element.GetBounds().min.x, -6.0f + Obj::s_PartitionEpsilon);
  element->Move(Box(-5, -5, 1, 1));
  EXPECT_TRUE(partition_element.IsContained());
  EXPECT_EQ(CellsHolding(Current(), element), (Cells{0}));

  // Wholly out of the zone: taken out, and given the zone's bounds to come back into.
  element->Move(Box(-8, -8, -2, -2));
  EXPECT_FALSE(partition_element.IsContained());
  EXPECT_EQ(CellsHolding(Current(), element), Cells{});
  // While it is out, its partition box is the whole zone, so any move back inside reaches the zone
  // and refiles it, here in cell 0.
  EXPECT_EQ(partition_element.GetBounds().max.x, Current().GetBounds().max.x);
  element->Move(Box(1, 1, 7, 7));
  EXPECT_TRUE(partition_element.IsContained());
  EXPECT_EQ(CellsHolding(Current(), element), (Cells{0}));
}

// Two box elements of one object share a single partition element, so telling that partition
// element to leave the zone removes both entries from cell (1, 1) and leaves only the frame's
// entry.
TEST_F(PartitionZoneTest, TakingOutASharedPartitionElementRemovesBothEntries) {
  PartitionTenByTen();
  Obj::Object* object = MakeObject();
  BoxElement* first = AddBox(*object, Box(12, 12, 18, 18));
  BoxElement* second = AddBox(*object, Box(12, 12, 18, 18), false);
  ASSERT_EQ(second->PartitionElement().Get(), first->PartitionElement().Get());
  System().AddObject(object);
  const Obj::Partition& cell = *Current().GetPartition(1, 1);
  ASSERT_EQ(cell.GetLists().Find(BoxElement::s_Type())->CountEntries(), 3);  // the frame's too

  Qel::Variant result;
  // The leave action goes through the generic member-function entry with no arguments; the result
  // variant is not checked.
  first->PartitionElement()->CallMemberFunction(Obj::BasePartitionElement::kLeavePartitionZone, {}, result);
  EXPECT_EQ(EntriesIn(cell, first), 0);
  EXPECT_EQ(EntriesIn(cell, second), 0);
  EXPECT_EQ(EntriesIn(cell, frame_), 1);
}

// 33 box elements share one partition element; only the first 31 are filed in cell (1, 1), and the
// last two get no entry.
TEST_F(PartitionZoneTest, APartitionElementFilesAtMostThirtyOneOfItsElements) {
  PartitionTenByTen();
  Obj::Object* object = MakeObject();
  std::vector<BoxElement*> elements{AddBox(*object, Box(12, 12, 18, 18))};
  for (int n = 1; n < 33; ++n) elements.push_back(AddBox(*object, Box(12, 12, 18, 18), false));
  System().AddObject(object);
  const Obj::Partition& cell = *Current().GetPartition(1, 1);
  for (int n = 0; n < 33; ++n) EXPECT_EQ(EntriesIn(cell, elements[n]), n < 31 ? 1 : 0) << n;
}

// A child attached to the parent follows it into whichever zone it is added to. Both names change,
// the new zone's references list the parent and then the child, the old zone still starts with the
// frame's owner, and the element's cell entry in the old zone is dropped.
TEST_F(PartitionZoneTest, AddingAnObjectTakesItFromItsZoneWithItsChildren) {
  PartitionTenByTen();
  Obj::PartitionZone& first = Current();
  Obj::Object* parent = MakeObject();
  BoxElement* element = AddBox(*parent, Box(12, 12, 18, 18));
  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  System().AddObject(parent);
  EXPECT_EQ(child->GetPartitionZoneName(), first.GetName());
  ASSERT_EQ(CellsHolding(first, element), (Cells{11}));

  const checksum32 name = 0x1234;
  Obj::PartitionZone* second = System().CreateNewZone(name, 0);
  // Pushing the new zone's name makes it the current context, so the next AddObject moves the
  // parent into it.
  ASSERT_TRUE(System().PushZoneContext(name));
  System().AddObject(parent);
  EXPECT_EQ(parent->GetPartitionZoneName(), name);
  EXPECT_EQ(child->GetPartitionZoneName(), name);
  EXPECT_EQ(first.GetReferences().GetFirst()->GetObjectRef(), frame_->GetOwner());
  EXPECT_EQ(second->GetReferences().GetFirst()->GetObjectRef(), parent);
  EXPECT_EQ(second->GetReferences().GetLast()->GetObjectRef(), child);
  // The zone it left keeps no entry of it.
  EXPECT_EQ(CellsHolding(first, element), Cells{});

  // Added again to its own zone, it is filed once.
  ASSERT_TRUE(System().PopZoneContext());
  System().AddObject(parent);
  // Adding the parent twice in its own zone must not file its element twice: it ends in cell 11
  // just once.
  System().AddObject(parent);
  EXPECT_EQ(CellsHolding(first, element), (Cells{11}));
}

// Moves made before partitioning are ignored, and the element is not contained. Partitioning files
// everything already added, and an object added afterwards is filed at once: 32..38 lies in column
// 3 of row 1, entry 13.
TEST_F(PartitionZoneTest, ObjectsAreFiledWhenTheZoneIsPartitionedOrAtOnceAfter) {
  BoxElement* early = AddBoxObject(Box(12, 12, 18, 18));
  early->Move(Box(13, 13, 19, 19));  // nothing to hear it yet
  EXPECT_FALSE(early->PartitionElement()->IsContained());
  PartitionTenByTen();
  EXPECT_EQ(CellsHolding(Current(), early), (Cells{11}));
  BoxElement* late = AddBoxObject(Box(32, 12, 38, 18));
  EXPECT_EQ(CellsHolding(Current(), late), (Cells{13}));
}

TEST_F(PartitionZoneTest, BeforePartitioningNoticesAreNotActedOn) {
  BoxElement* element = AddBoxObject(Box(12, 12, 18, 18));
  Obj::PartitionMessageData record;
  record.partition_element = element->PartitionElement().Get();
  record.element = element;
  record.box = element->PartitionElement()->GetTrackedBox();
  record.flag = true;
  // The zone is not yet partitioned, so sending notices 21, 23 and 26 with a filled record must
  // not contain the element or create any global list; the zone just keeps referencing the owner.
  for (int message : {21, 23, 26}) element->GetOwner()->NotifyDependents(message, &record);
  EXPECT_FALSE(element->PartitionElement()->IsContained());
  EXPECT_EQ(System().GetGlobalLists().GetFirst(), nullptr);
  EXPECT_EQ(Current().GetReferences().GetFirst()->GetObjectRef(), element->GetOwner());
}

TEST_F(PartitionZoneTest, AResetZoneKeepsItsObjectsAndFilesNothing) {
  PartitionTenByTen();
  BoxElement* element = AddBoxObject(Box(12, 12, 18, 18));
  BoxElement* global = AddBoxObject(Box(30, 30, 31, 31));
  Obj::Object* object = global->GetOwner();
  // Flagged kGlobal, the element is expected in the system's global list for its type rather than
  // in any cell.
  global->PartitionElement()->SetFlags(Obj::BasePartitionElement::kGlobal);
  System().AddObject(object);
  ASSERT_EQ(System().GetGlobalLists().Find(BoxElement::s_Type())->CountEntries(), 1);

  // reset() drops the grid and empties the global lists but keeps all three objects referenced:
  // the frame's, the element's and the global one's. Moves made while the zone is reset are
  // ignored, and partitioning again refiles the element in cell 11 and the global element in its
  // list.
  Current().reset();
  EXPECT_FALSE(Current().IsPartitioned());
  EXPECT_FALSE(Current().HasPartitions());
  EXPECT_EQ(System().GetGlobalLists().Find(BoxElement::s_Type())->CountEntries(), 0);
  int objects = 0;
  for (Ref::Reference* record : Current().GetReferences()) objects += record != nullptr;
  EXPECT_EQ(objects, 3);
  element->Move(Box(50, 50, 56, 56));
  element->Move(Box(12, 12, 18, 18));

  System().PartitionObjects(5, 5, nullptr);
  EXPECT_EQ(CellsHolding(Current(), element), (Cells{11}));
  EXPECT_EQ(System().GetGlobalLists().Find(BoxElement::s_Type())->CountEntries(), 1);
}

TEST_F(PartitionZoneTest, ADestroyedElementLeavesItsCellsAndTheGlobalLists) {
  PartitionTenByTen();
  Obj::Object* object = MakeObject();
  BoxElement* filed = AddBox(*object, Box(12, 12, 28, 18));
  BoxElement* global = AddBox(*object, Box(0, 0, 1, 1));
  global->PartitionElement()->SetFlags(Obj::BasePartitionElement::kGlobal);
  System().AddObject(object);
  ASSERT_EQ(CellsHolding(Current(), filed), (Cells{11, 12}));
  EXPECT_EQ(CellsHolding(Current(), global), Cells{});
  // The list pointer is taken before destruction, so the same list is checked after it.
  const Obj::PartitionElementList* globals = System().GetGlobalLists().Find(BoxElement::s_Type());
  ASSERT_EQ(globals->CountEntries(), 1);
  filed->RemoveAndDestroy();
  global->RemoveAndDestroy();
  EXPECT_EQ(CellsHolding(Current(), filed), Cells{});
  EXPECT_EQ(globals->CountEntries(), 0);
}

TEST_F(PartitionZoneTest, ACollapsedCellSpansWhatItHolds) {
  PartitionTenByTen();
  Obj::Object* object = MakeObject();
  AddBox(*object, Box(12, 12, 14, 14, 2.0f, 7.0f));
  AddBox(*object, Box(15, 15, 18, 18, -1.0f, 3.0f));
  System().AddObject(object);
  // With the frame destroyed, collapsing fits each cell's height to what it holds: cell (1, 1),
  // which holds the two boxes, is expected at -6..12 while its x and z stay at the cell's 10..20,
  // and the empty cell (5, 5) is expected at -5..5.
  frame_->RemoveAndDestroy();
  System().CollapsePartitionBounds();
  const Gfx::Bbox& held = Current().GetPartition(1, 1)->GetBounds();
  EXPECT_FLOAT_EQ(held.min.y, -6.0f);
  EXPECT_FLOAT_EQ(held.max.y, 12.0f);
  EXPECT_EQ(held.min.x, 10.0f);
  EXPECT_EQ(held.max.z, 20.0f);
  const Gfx::Bbox& empty = Current().GetPartition(5, 5)->GetBounds();
  EXPECT_FLOAT_EQ(empty.min.y, -5.0f);
  EXPECT_FLOAT_EQ(empty.max.y, 5.0f);
}

TEST_F(PartitionZoneTest, MessagesFromOtherSendersGoToTheBase) {
  PartitionTenByTen();
  BoxElement* element = AddBoxObject(Box(12, 12, 18, 18));
  Obj::PartitionMessageData record;
  record.partition_element = element->PartitionElement().Get();
  record.box = &element->PartitionElement()->GetBounds();
  Obj::PartitionZone& zone = Current();
  // Notices sent by the zone itself, by a null sender or without a record go to the base handler,
  // return 0 and leave the element in cell 11.
  EXPECT_EQ(zone.HandleRefMessage(&zone, 21, &record), 0);
  EXPECT_EQ(zone.HandleRefMessage(nullptr, 26, &record), 0);
  EXPECT_EQ(zone.HandleRefMessage(element->GetOwner(), 21, nullptr), 0);
  EXPECT_EQ(CellsHolding(zone, element), (Cells{11}));
}

}  // namespace
}  // namespace ObjTest
