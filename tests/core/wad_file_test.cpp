/*
 * Checks Wad::FileDataRef's reference counting against a record whose Delete only counts its
 * calls. Copies add a holder, and a move transfers one and leaves the source empty.
 * Self-assignment changes nothing. Reassignment and Reset each release a holder, and the last
 * release calls Delete exactly once.
 */
#include "core/wad_file.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// A record that counts its deletions instead of freeing itself.
class CountedRecord : public Wad::FileData {
 public:
  explicit CountedRecord(int* deletes) : deletes_(deletes) {}
  void Delete() override { ++*deletes_; }
  char* Data() override { return nullptr; }
  int Size() override { return 0; }
  checksum32 Name() override { return 0; }

 private:
  int* deletes_;
};

TEST(FileDataRef, CountsHoldersAndDeletesWithTheLast) {
  int deletes_a = 0;
  int deletes_b = 0;
  CountedRecord a(&deletes_a);
  CountedRecord b(&deletes_b);
  {
    Wad::FileDataRef first(&a);
    Wad::FileDataRef copy = first;
    EXPECT_EQ(a.GetRefCount(), 2);
    Wad::FileDataRef moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(a.GetRefCount(), 2);
    const Wad::FileDataRef& same = moved;
    moved = same;  // the same record: nothing changes
    EXPECT_EQ(a.GetRefCount(), 2);

    Wad::FileDataRef other(&b);
    moved = other;
    // Assigning a temporary to first drops a's last holder, since moved already let go of it. That
    // leaves b with three holders: other, moved and first.
    first = Wad::FileDataRef(&b);
    EXPECT_EQ(deletes_a, 1) << "a goes with its last holder";
    EXPECT_EQ(b.GetRefCount(), 3);
    other.Reset();
    EXPECT_EQ(b.GetRefCount(), 2);
  }
  EXPECT_EQ(deletes_b, 1);
  EXPECT_EQ(deletes_a, 1);
  EXPECT_FALSE(Wad::FileDataRef());
}

}  // namespace
