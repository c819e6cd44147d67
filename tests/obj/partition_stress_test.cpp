/*
 * Stress-tests filing with 200 box elements on a 32 x 32 grid, driven by a fixed pseudo-random
 * Sequence so every run repeats. Each step nudges, relocates, or deletes and replaces one element.
 * Every 100 steps, ExpectFilingExact rebuilds the contents of each cell and checks them against
 * the cells of each element's bounds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "obj/base_partition_element.h"
#include "obj/partition.h"
#include "tests/obj/partition_fixture.h"

namespace ObjTest {
namespace {

// A fixed sequence, the same on every run.
class Sequence {
 public:
  uint32_t Next(uint32_t range) {
    // A linear congruential step that wraps modulo 2^32 through uint32_t overflow. The low 8 bits,
    // which repeat soonest in such a generator, are dropped before the modulo, so Next(range)
    // gives 0..range-1.
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % range;
  }
  // Next(10001) gives 0..10000, so both ends are reachable; a draw of 5000 gives the midpoint of
  // low and high.
  float Between(float low, float high) { return low + (high - low) * static_cast<float>(Next(10001)) / 10000.0f; }

 private:
  uint32_t state_ = 12345;
};

class PartitionStressTest : public PartitionFixture {
 protected:
  static constexpr float kSide = 320.0f;  // 32 x 32 cells of 10

  Gfx::Bbox RandomBox() {
    const float size_x = sequence_.Between(1.0f, 25.0f);
    const float size_z = sequence_.Between(1.0f, 25.0f);
    // Positions start as low as -30, so some boxes fall partly or wholly outside the grid; a box
    // at -30 that is at most 25 wide ends at -5.
    const float x = sequence_.Between(-30.0f, kSide + 5.0f);
    const float z = sequence_.Between(-30.0f, kSide + 5.0f);
    return Box(x, z, x + size_x, z + size_z, 0.0f, sequence_.Between(1.0f, 4.0f));
  }
  Gfx::Bbox Nudged(const Gfx::Bbox& box) {
    const float dx = sequence_.Between(-12.0f, 12.0f);
    const float dz = sequence_.Between(-12.0f, 12.0f);
    return Box(box.min.x + dx, box.min.z + dz, box.max.x + dx, box.max.z + dz, box.min.y, box.max.y);
  }

  // Every live element is entered once in each cell of its partition box when filed and
  // nowhere when not, and the grid holds no other entries.
  void ExpectFilingExact(const std::vector<BoxElement*>& elements) {
    const Obj::PartitionZone& zone = Current();
    // Maps each element to the cell indices holding it, in ascending index order, built only from
    // the grid.
    std::map<const Obj::PartitionableElement*, std::vector<int>> held;
    for (int index = 0; index < zone.GetNumX() * zone.GetNumZ(); ++index) {
      zone.GetPartition(index % zone.GetNumX(), index / zone.GetNumX())
          ->GetLists()
          .ForEachEntry([&](const Obj::PartitionEntry& entry) { held[entry.element].push_back(index); });
    }
    size_t accounted = 1;  // the frame
    for (const BoxElement* element : elements) {
      const Obj::BasePartitionElement& partition_element = *element->PartitionElement();
      const std::vector<int> expected =
          partition_element.IsContained() ? CellsOf(zone, partition_element.GetBounds()) : std::vector<int>{};
      const auto found = held.find(element);
      ASSERT_EQ(found != held.end() ? found->second : std::vector<int>{}, expected);
      accounted += found != held.end() ? 1 : 0;
    }
    // Any element on the grid that is neither the frame nor a live element raises the size.
    EXPECT_EQ(held.size(), accounted);
  }

  Sequence sequence_;
};

TEST_F(PartitionStressTest, ElementsMovingAcrossManyCellsStayFiledInExactlyTheirCells) {
  AddBoxObject(Box(0, 0, kSide, kSide));
  System().PartitionObjects(5, 5, nullptr);
  ASSERT_EQ(Current().GetNumX() * Current().GetNumZ(), 1024);

  std::vector<BoxElement*> elements;
  for (int n = 0; n < 200; ++n) elements.push_back(AddBoxObject(RandomBox()));
  ExpectFilingExact(elements);

  for (int step = 1; step <= 3000; ++step) {
    // A reference, so a replacement element is written back into the vector.
    BoxElement*& element = elements[sequence_.Next(static_cast<uint32_t>(elements.size()))];
    // Deletion takes precedence over a jump: step 485 is a multiple of both 97 and 5, so it
    // deletes.
    if (step % 97 == 0) {
      // Gone, with its object, and another in its place.
      element->GetOwner()->MarkForDelete(false);
      Obj::g_Manager->Purge();
      element = AddBoxObject(RandomBox());
    } else {
      // Every fifth step moves the element anywhere; the other steps shift it by up to 12 on each
      // axis.
      element->Move(step % 5 == 0 ? RandomBox() : Nudged(element->box));
    }
    if (step % 100 == 0) {
      ExpectFilingExact(elements);
      // An ASSERT inside ExpectFilingExact returns only from the helper, so the test stops here
      // instead.
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace ObjTest
