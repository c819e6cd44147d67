/*
 * Tests HandleTables, which allocates arrays of MemHandle cells from a memory interface and maps
 * each cell's id back to its cell. Each Add gives its table consecutive ids in address order, and
 * later tables get higher ids. Find rejects ids outside every table. Release returns every block
 * and forgets all ids. A failed Add leaves the tables unchanged, and SetIdRange keeps ids within a
 * page-aligned range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "script/vm/vur_handle_tables.h"
#include "script/vm/vur_memory.h"
#include "tests/support/vm_memory.h"

namespace {

using VUR::MemHandle;

TEST(HandleTables, IdsResolveToTheirCellsAcrossTables) {
  Support::VmMallocMemory memory;
  VUR::HandleTables tables;
  MemHandle* first = tables.Add(1000, memory, 0);
  MemHandle* second = tables.Add(3000, memory, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  for (unsigned i = 0; i < 1000; ++i) {
    // Without an id range, ids of the first table start at 1, and every cell starts with no block.
    EXPECT_EQ(first[i].Id(), 1 + i);
    EXPECT_EQ(first[i].Block(), nullptr);
    ASSERT_EQ(tables.Find(first[i].Id()), &first[i]);
  }
  // Consecutive ids in address order within each table, however many pages it spans.
  for (unsigned i = 1; i < 3000; ++i) {
    ASSERT_EQ(second[i].Id(), second[0].Id() + i);
    ASSERT_EQ(tables.Find(second[i].Id()), &second[i]);
  }
  EXPECT_GT(second[0].Id(), first[999].Id());

  // kNone, the ids just past each table and just before the second one, and the largest value must
  // all miss.
  const uint32_t unknown[] = {MemHandle::kNone, first[999].Id() + 1, second[0].Id() - 1,
                              second[2999].Id() + 1, 0xFFFFFFFF};
  for (uint32_t id : unknown) EXPECT_EQ(tables.Find(id), nullptr) << id;

  // The bytes held cover at least the 4000 cells, and bookkeeping may add more.
  EXPECT_GE(tables.TableBytes(), 4000 * sizeof(MemHandle));
  const uint32_t first_id = first[0].Id();
  tables.Release(memory);
  EXPECT_EQ(memory.BlocksInUse(), 0u);
  EXPECT_EQ(tables.Find(first_id), nullptr);
  EXPECT_EQ(tables.TableBytes(), 0u);
}

TEST(HandleTables, ManySmallTablesGrowTheDirectory) {
  Support::VmMallocMemory memory;
  VUR::HandleTables tables;
  std::vector<MemHandle*> added;
  // Forty tables of 1000 cells each; the first and last cell of every table must still resolve
  // afterwards.
  for (int i = 0; i < 40; ++i) {
    added.push_back(tables.Add(1000, memory, 0));
    ASSERT_NE(added.back(), nullptr);
  }
  for (MemHandle* table : added) {
    EXPECT_EQ(tables.Find(table[0].Id()), &table[0]);
    EXPECT_EQ(tables.Find(table[999].Id()), &table[999]);
  }
  tables.Release(memory);
  EXPECT_EQ(memory.BlocksInUse(), 0u);
}

TEST(HandleTables, AFailedAddChangesNothing) {
  Support::VmMallocMemory memory;
  VUR::HandleTables tables;
  MemHandle* first = tables.Add(1000, memory, VUR::MemFlag::LongLived);
  ASSERT_NE(first, nullptr);
  const unsigned bytes = tables.TableBytes();

  // Only the next allocation fails, so this Add returns null, and an Add of zero cells fails as
  // well; neither may change the byte count or the known ids.
  memory.FailNext(1);
  EXPECT_EQ(tables.Add(1000, memory, 0), nullptr);
  EXPECT_EQ(tables.Add(0, memory, 0), nullptr);
  EXPECT_EQ(tables.TableBytes(), bytes);
  EXPECT_EQ(tables.Find(first[0].Id()), &first[0]);
  // No ids were handed out past the end of the first table.
  EXPECT_EQ(tables.Find(first[999].Id() + 1), nullptr);

  // Table blocks are aligned for the host cells and carry the caller's flags.
  for (const auto& request : memory.Requests()) {
    if (request.served) {
      EXPECT_TRUE(request.flags & VUR::MemFlag::LongLived);
    }
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % alignof(MemHandle), 0u);
  tables.Release(memory);
  EXPECT_EQ(memory.BlocksInUse(), 0u);
}

TEST(HandleTables, AnIdRangeKeepsEveryIdInsideIt) {
  Support::VmMallocMemory memory;
  VUR::HandleTables tables;
  constexpr uint32_t kBase = 3u << 24;
  EXPECT_FALSE(tables.SetIdRange(kBase + 1, kBase + 5000));  // not on a page
  ASSERT_TRUE(tables.SetIdRange(kBase, kBase + 2048));
  MemHandle* cells = tables.Add(1500, memory, 0);
  ASSERT_NE(cells, nullptr);
  // Ids start one above the range base, and the base itself never resolves.
  EXPECT_EQ(cells[0].Id(), kBase + 1);
  EXPECT_EQ(tables.Find(kBase + 1500), &cells[1499]);
  for (uint32_t id : {0u, 1u, kBase, kBase - 1, kBase + 1501}) EXPECT_EQ(tables.Find(id), nullptr);
  // The next table would start on a fresh page, past the range's end.
  EXPECT_EQ(tables.Add(10, memory, 0), nullptr);
  EXPECT_FALSE(tables.SetIdRange(0, 100));
  tables.Release(memory);
  // After Release the range still holds, so the next table again starts at kBase + 1.
  EXPECT_EQ(tables.Add(1, memory, 0)->Id(), kBase + 1);
  tables.Release(memory);
  EXPECT_EQ(memory.BlocksInUse(), 0u);
}

}  // namespace
