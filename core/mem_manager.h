#pragma once
// The memory manager: the named regions, the allocators carved from them, the allocator
// stack that decides where the next allocation comes from, and the two range tables that
// route frees (pool item ranges, and blackout ranges of memory that objects are built in).
//
// Allocation takes the entry on top of the stack and asks its allocators in order; an
// entry whose identifier named no allocator gives null, with no fallback. Freeing needs no
// choice: the owner of a block is found from the pool table, then the blackout table, then
// the heap header in front of the block. Before set-up, with the stack empty, after
// shut-down or with standard memory on, allocations come from the C library heap, and a
// free of memory that lies in no region goes back there.
//
// Every operation holds the manager's lock while it is thread safe (from set-up to
// shut-down). The stack is shared by all threads, so threads use it only in short push,
// allocate, pop sequences.

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem_allocator.h"
#include "core/mem_heap.h"
#include "core/mem_lock.h"
#include "core/mem_pool.h"
#include "core/mem_region.h"

namespace Mem {

// The system's fixed allocator and region identifiers: checksum32 of these names (not of
// the display names the regions and heaps carry).
inline constexpr checksum32 heap_main_front = 0x0FA18633;  // "FrontHeap", bottom of the stack
inline constexpr checksum32 heap_main_back = 0xECA236C0;   // "BackHeap", top of main memory
inline constexpr checksum32 heap_assets = 0xB367B75E;      // "Assets Heap"
inline constexpr checksum32 heap_string = 0x54087879;      // "String Heap"
inline constexpr checksum32 heap_debug = 0x6FC76D70;       // "FrontDebugHeap"
inline constexpr checksum32 region_main = 0x997125AC;      // "Main Memory"
inline constexpr checksum32 region_assets = 0x95FA7E24;    // "assets"
inline constexpr checksum32 region_string = 0x7295B103;    // "String"
inline constexpr checksum32 region_debug = 0x2B3EBB40;     // "Debug Memory"

// The address a 0-byte allocation returns; freeing it does nothing.
inline constexpr uintptr_t kZeroSizeBlock = 0xDEADFACE;

struct Settings {
  void* main_block = nullptr;   // null: the manager takes the block from the C library heap
  void* debug_block = nullptr;  // likewise
  uint32_t main_size = 0;
  uint32_t debug_size = 0;
  uint8_t alignment = 0;  // of the blocks and the three built-in heaps (at least kBlockAlign)
  uint8_t wall_size = 0;  // becomes g_WallSize
};

// One entry of a range table: [first, last], inclusive.
struct RangeDesc {
  uintptr_t first;
  uintptr_t last;
  uint16_t flags;
  uint32_t references;
};
inline constexpr uint16_t kRangeCounted = 1;  // flag bit 0: freed with its last reference

// The index of the range that holds `address` in a table sorted by first address, or -1.
int find_range_index(const RangeDesc* table, int count, const void* address);

// One entry of the allocator stack: up to three allocators, tried in order.
class AllocatorList {
 public:
  static constexpr int kCapacity = 3;

  void Clear() { count_ = 0; }
  // Appends unless the entry is full or `allocator` is null; false then.
  bool Add(Allocator* allocator);
  int GetCount() const { return count_; }
  Allocator* Get(int index) const { return allocators_[index]; }

 private:
  Allocator* allocators_[kCapacity] = {};
  int count_ = 0;
};

class Manager {
 public:
  static constexpr int kStackCapacity = 50;
  static constexpr int kPoolRangeCapacity = 128;
  static constexpr int kBlackoutRangeCapacity = 1024;

  // Creates g_Manager and lays out "Debug Memory" with "FrontDebugHeap" and "Main Memory"
  // with "FrontHeap" and "BackHeap", and makes "FrontHeap" the bottom of the stack. False
  // when a block could not be had, or when a manager exists already.
  static bool Setup(const Settings* settings);
  // Takes down whatever is left (allocators, then regions), then the built-in regions and
  // heaps, and destroys g_Manager. Later allocations go to the C library heap.
  static void Shutdown();

  // A block from the allocator on top of the stack, or null; 0 bytes give kZeroSizeBlock.
  void* Allocate(size_t size);
  // Frees a block of any allocator (or of the C library heap); null and kZeroSizeBlock are
  // ignored.
  void Deallocate(void* block);
  // A block from the allocator with that identifier, then from `fallback` (when not 0):
  // what pushing that entry, allocating and popping it would give, done in one step that
  // no other thread's allocation can come between. The stack is left as it is.
  void* AllocateFrom(checksum32 id, checksum32 fallback, size_t size);

  // Pushes an entry holding the allocator with that identifier (none when there is none).
  // With `once`, the entry is popped again by the next allocation. Past the stack's
  // capacity nothing is written: the push is counted, allocations give null until it is
  // popped, and the result is false.
  bool UseAllocator(checksum32 id, bool once = false);
  // Appends the allocator with that identifier to the top entry as a fallback; false when
  // there is no such allocator, no entry, or the entry is full.
  bool AddAllocator(checksum32 id);
  // Pops the top entry and clears the once flag; false on an empty stack.
  bool ReleaseAllocator();
  // While on, every allocation comes from the C library heap.
  void UseStandardMem(bool on);

  // The region with that identifier if it exists (the other arguments are then ignored);
  // otherwise a new region of `size` bytes over `memory`, or over a block from the current
  // allocator when `memory` is null. Null when the memory could not be had.
  Region* AllocateRegion(size_t size, checksum32 id, void* memory, bool flag, const char* name);
  // Destroys the region, giving its memory back to its owner when the region took it.
  // Allocators on it stay listed but give nothing and take nothing back from then on; its
  // pools leave the pool table. False when there is no such region.
  bool DeallocateRegion(checksum32 id);
  Region* GetRegion(checksum32 id);

  // A new heap on the region; identifiers may repeat. Null for a null region.
  Heap* CreateHeap(Region* region, checksum32 id, uint8_t alignment, bool front, const char* name);
  // A new pool (a LinkedPool when `linked`) with its item range entered in the pool table.
  // Null when the region has no free block of stride x count bytes or the table is full.
  Pool* CreatePool(Region* region, checksum32 id, uint32_t item_size, uint32_t count, bool flag,
                   const char* name, bool linked);
  // The first listed allocator with that identifier, or null.
  Allocator* GetAllocator(checksum32 id);
  // Removes the allocator's pool range when it is a pool, then destroys it.
  bool DestroyAllocator(checksum32 id);

  // Enters [start, start + size - 1] with no references; false when the table is full or
  // the size is 0.
  bool AddBlackoutRange(const void* start, uint32_t size, bool counted);
  // Removes the range whose first address is `start`; false when there is none.
  bool RemoveBlackoutRange(const void* start);
  // Adds a reference when the address lies in a counted range; whether it lies in any.
  bool IncBlackoutRef(const void* address);
  // Whether the address lies in a range. A counted range drops a reference; with the last
  // one gone it is removed and its first address freed.
  bool DecBlackoutRef(const void* address);

  // The allocator that would be asked first now, or null.
  Allocator* GetCurrentAllocator();
  // Entries pushed, counting those refused past the capacity.
  int GetStackDepth();
  int GetNumPoolRanges();
  int GetNumBlackoutRanges();
  // The blackout range holding the address, copied out; false when there is none.
  bool FindBlackoutRange(const void* address, RangeDesc& out);
  bool IsThreadSafe() const { return thread_safe_; }

 private:
  // A large block the manager lays a built-in region over.
  struct Block {
    void* memory = nullptr;
    std::byte* start = nullptr;  // memory rounded up to the alignment
    uint32_t size = 0;           // usable from start
    bool owned = false;          // taken from the C library heap by the manager
  };

  Manager() = default;
  ~Manager() = default;

  bool init(const Settings& settings);
  void deinit();
  bool take_block(void* given, uint32_t size, Block& block) const;

  // These expect the lock held.
  Allocator* find_allocator(checksum32 id) const;
  Region* find_region(checksum32 id) const;
  bool in_any_region(const void* address) const;
  bool release_locked();
  // Routes a free; returns the address when it belongs to the C library heap.
  void* deallocate_locked(void* address);
  void* free_to_owner(void* address);
  bool add_pool_range(Pool* pool);
  void remove_pool_range(const Allocator* allocator);
  void remove_blackout_at(int index);

  // Unlist and destroy under the lock, then free the object.
  void destroy_region(Region* region);
  void destroy_allocator(Allocator* allocator);

  Lock lock_;
  bool thread_safe_ = true;
  bool standard_mem_ = false;
  bool release_after_next_ = false;  // the once flag

  uint8_t alignment_ = 0;
  Block main_;
  Block debug_;
  Region* main_region_ = nullptr;
  Region* debug_region_ = nullptr;
  Heap* front_heap_ = nullptr;
  Heap* back_heap_ = nullptr;
  Heap* debug_heap_ = nullptr;

  Link::List<Region> regions_;
  Link::List<Allocator> allocators_;

  AllocatorList stack_[kStackCapacity];
  int top_ = -1;
  int refused_pushes_ = 0;

  RangeDesc pool_ranges_[kPoolRangeCapacity] = {};
  Pool* pools_[kPoolRangeCapacity] = {};
  int num_pool_ranges_ = 0;

  RangeDesc blackout_ranges_[kBlackoutRangeCapacity] = {};
  int num_blackout_ranges_ = 0;
};

extern Manager* g_Manager;

}  // namespace Mem
