/*
 * Exercises the library heap over a test client memory that logs each request and release. Single
 * objects and arrays get a head area before their payload, and constructors and destructors run in
 * fixed orders. Sizes that would overflow a 32-bit request are refused before the client is asked,
 * and a null from the client passes straight back to the caller. It also checks heap numbering,
 * the power-of-two alignment rule and the shared pointer that keeps its count on the same heap,
 * with SetUp clearing the static trackers because they outlive each test.
 */
#include "motion/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "motion/aptr.h"
#include "tests/motion/test_heap.h"

namespace {

using MotionTest::ClientMemory;
using ZiDivu::genericmm;

// Records the order in which its constructors and destructors run.
struct Tracked {
  // Static, so constructors and destructors can log without any context; SetUp clears them and
  // restarts next_id, so each test sees ids from 0.
  static inline std::vector<int> constructed;
  static inline std::vector<int> destroyed;
  static inline int next_id = 0;

  Tracked() : id(next_id++) { constructed.push_back(id); }
  ~Tracked() { destroyed.push_back(id); }

  int id;
  // Makes the element larger than its id alone, so the array head's element size differs from
  // sizeof(int).
  uint8_t padding[16] = {};
};

struct Base {
  virtual ~Base() = default;
  uint64_t base_field = 1;
};
struct Other {
  virtual ~Other() = default;
  uint64_t other_field = 2;
};
// Two polymorphic bases put the Other subobject at its own address inside Derived, which the
// second-base deletion test relies on.
struct Derived final : Base, Other {
  ~Derived() override { ++destroyed; }
  static inline int destroyed = 0;
};

class Heap : public MotionTest::LibraryHeapTest {
 protected:
  void SetUp() override {
    LibraryHeapTest::SetUp();
    Tracked::constructed.clear();
    Tracked::destroyed.clear();
    Tracked::next_id = 0;
    Derived::destroyed = 0;
  }
};

TEST_F(Heap, SingleObjectAsksForItsSizePlusTheHeadArea) {
  void* object = heap_->allocate(ZiDivu::chunkHead{20});
  ASSERT_NE(object, nullptr);
  // The client sees exactly one request, for the payload plus payloadOffset bytes: a 20-byte
  // object asks for 20 + payloadOffset.
  ASSERT_EQ(ClientMemory::requests, std::vector<uint32_t>{20 + genericmm::payloadOffset});
  void* block = ClientMemory::live.begin()->first;
  EXPECT_EQ(static_cast<uint8_t*>(object), static_cast<uint8_t*>(block) + genericmm::payloadOffset);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u) << "payload keeps 16-byte alignment";
  uint32_t size_word = 0;
  // The head begins with the requested size, read back as the first 32-bit word of the block.
  std::memcpy(&size_word, block, sizeof size_word);
  EXPECT_EQ(size_word, 20u);

  heap_->deallocate(object, nullptr);
  EXPECT_EQ(ClientMemory::released, std::vector<void*>{block});
}

TEST_F(Heap, ArrayHeadHoldsSizeAndCountAndElementsRunForwardThenBackward) {
  Tracked* array = ZiDivu::heapNewArray<Tracked>(4);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(ClientMemory::requests,
            std::vector<uint32_t>{4 * sizeof(Tracked) + genericmm::payloadOffset});
  uint32_t head[2];
  // An array head holds two 32-bit words: the element size, then the element count.
  std::memcpy(head, ClientMemory::live.begin()->first, sizeof head);
  EXPECT_EQ(head[0], sizeof(Tracked));
  EXPECT_EQ(head[1], 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(array[i].id, i);
  EXPECT_EQ(Tracked::constructed, (std::vector<int>{0, 1, 2, 3}));

  ZiDivu::heapDeleteArray(array);
  // Destruction runs from the last element to the first, the reverse of construction.
  EXPECT_EQ(Tracked::destroyed, (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(Heap, EmptyArrayRunsNothing) {
  Tracked* array = ZiDivu::heapNewArray<Tracked>(0);
  ASSERT_NE(array, nullptr);
  ZiDivu::heapDeleteArray(array);
  EXPECT_TRUE(Tracked::constructed.empty());
  EXPECT_TRUE(Tracked::destroyed.empty());
}

TEST_F(Heap, LibraryFreeReleasesWithoutRunningTheDestructor) {
  Tracked* object = ZiDivu::heapNew<Tracked>();
  ASSERT_NE(object, nullptr);
  // ZiDivuFree only hands the block back, so the destructor log stays empty.
  ZiDivu::ZiDivuFree(object);
  EXPECT_TRUE(Tracked::destroyed.empty());
  EXPECT_EQ(ClientMemory::released.size(), 1u);
}

TEST_F(Heap, DeletingThroughASecondBaseFreesTheWholeBlock) {
  Derived* object = ZiDivu::heapNew<Derived>();
  ASSERT_NE(object, nullptr);
  Other* other = object;
  // The Other subobject lies at another address than the whole object, so heapDelete must find the
  // block start from a base pointer.
  ASSERT_NE(static_cast<void*>(other), static_cast<void*>(object));
  ZiDivu::heapDelete(other);
  EXPECT_EQ(Derived::destroyed, 1);
  EXPECT_TRUE(ClientMemory::live.empty());
}

TEST_F(Heap, NullFromTheClientIsReturnedAndNothingIsWrittenOrBuilt) {
  // With refuse_after at 0 the client answers with null, yet each of the three calls below still
  // reaches it once, as the request count shows.
  ClientMemory::refuse_after = 0;
  EXPECT_EQ(heap_->allocate(ZiDivu::chunkHead{20}), nullptr);
  EXPECT_EQ(ZiDivu::heapNew<Tracked>(), nullptr);
  EXPECT_EQ(ZiDivu::heapNewArray<Tracked>(3), nullptr);
  EXPECT_TRUE(Tracked::constructed.empty());
  EXPECT_EQ(ClientMemory::requests.size(), 3u);
}

TEST_F(Heap, ArraysTooLargeForTheClientsCountAreRefusedWithoutAsking) {
  // 0x10000 × 0x10000 is 2^32, one past what a 32-bit count holds.
  const ZiDivu::arrayChunkHead huge{0x10000, 0x10000};
  EXPECT_EQ(heap_->allocateArray(huge, nullptr), nullptr);
  // 1 × (UINT32_MAX − payloadOffset + 1) plus the payloadOffset head wraps to 0 in 32 bits, so it
  // must be refused like the larger case.
  const ZiDivu::arrayChunkHead just_over{1, UINT32_MAX - genericmm::payloadOffset + 1};
  EXPECT_EQ(heap_->allocateArray(just_over, nullptr), nullptr);
  // Adding the head to UINT32_MAX overflows as well; none of the three reaches the client.
  EXPECT_EQ(heap_->allocate(ZiDivu::chunkHead{UINT32_MAX}), nullptr);
  EXPECT_TRUE(ClientMemory::requests.empty());
}

TEST_F(Heap, NullPointersAreIgnoredOnRelease) {
  heap_->deallocate(nullptr, nullptr);
  heap_->deallocateArray(nullptr, nullptr);
  ZiDivu::ZiDivuFree(nullptr);
  EXPECT_TRUE(ClientMemory::released.empty());
}

TEST_F(Heap, EachHeapTakesTheNextNumber) {
  genericmm second(8, &ClientMemory::Allocate, &ClientMemory::Release);
  EXPECT_EQ(second.heapNum(), heap_->heapNum() + 1);
  EXPECT_EQ(second.alignment(), 8u);
}

TEST_F(Heap, PowerOfTwoAlignmentsPass) {
  for (uint32_t alignment : {1u, 2u, 4u, 8u, 16u}) {
    genericmm heap(alignment, &ClientMemory::Allocate, &ClientMemory::Release);
    EXPECT_EQ(heap.alignment(), alignment);
  }
}

TEST_F(Heap, AlignmentOfSixPrintsTheQuotientAndHalts) {
  // The expected report shows a result with a nonzero fractional part; its dots are escaped
  // because EXPECT_DEATH reads the text as a regular expression.
  EXPECT_DEATH(genericmm(6, &ClientMemory::Allocate, &ClientMemory::Release),
               "Expected byte aligment to be a power of 2\n"
               "result = 2\\.584963\tinteger part = 2\\.000000\tfractional part = 0\\.584963\n");
}

TEST_F(Heap, SharedPointerDeletesWithItsLastShare) {
  Tracked* object = ZiDivu::heapNew<Tracked>();
  {
    ZiDivu::aptr<Tracked> first(object);
    // Copying shares the count, so releasing one share leaves the object alive while the other
    // still holds it.
    ZiDivu::aptr<Tracked> second = first;
    EXPECT_EQ(first.useCount(), 2);
    first.release();
    EXPECT_TRUE(Tracked::destroyed.empty());
    EXPECT_EQ(second.get(), object);
  }
  EXPECT_EQ(Tracked::destroyed, std::vector<int>{0});
}

TEST_F(Heap, SharedPointerWithoutRoomForItsCountDropsTheObject) {
  Tracked* object = ZiDivu::heapNew<Tracked>();
  ClientMemory::refuse_after = 0;
  // The shared pointer needs a heap block for its count; refused one, it deletes the object it was
  // given and stays empty.
  ZiDivu::aptr<Tracked> shared(object);
  EXPECT_FALSE(shared);
  EXPECT_EQ(Tracked::destroyed, std::vector<int>{0});
}

}  // namespace
