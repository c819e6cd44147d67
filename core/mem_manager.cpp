/*
 * Implements the memory manager singleton. Set-up takes two large blocks and lays the built-in
 * regions and heaps over them. Allocation asks the allocators of the top stack entry in turn, and
 * frees are routed by address through the sorted pool table, then the blackout table, then the
 * heap owner word. Regions, heaps and pools are placement-built in memory from Allocate and kept
 * in intrusive lists; destruction unlists them under the lock and frees the object after the lock
 * is released. Because the lock is not recursive, Allocate and Deallocate are only called where
 * the lock is not held.
 */
#include "core/mem_manager.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace Mem {

Manager* g_Manager = nullptr;

namespace {

void* zero_size_block() { return reinterpret_cast<void*>(kZeroSizeBlock); }
uintptr_t address_of(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

// Binary search over a table sorted by first address. An address outside the whole table span
// returns -1 before the search. Example: with ranges [0x100, 0x1FF] and [0x300, 0x3FF], address
// 0x250 passes the span test but falls between them and gives -1.
int find_range_index(const RangeDesc* table, int count, const void* address) {
  if (count < 1) return -1;
  const uintptr_t a = address_of(address);
  if (a < table[0].first || a > table[count - 1].last) return -1;
  int low = 0;
  int high = count - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    if (a < table[middle].first) {
      high = middle - 1;
    } else if (a <= table[middle].last) {
      return middle;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

bool AllocatorList::Add(Allocator* allocator) {
  if (allocator == nullptr || count_ >= kCapacity) return false;
  allocators_[count_++] = allocator;
  return true;
}

// ---- Life cycle -----------------------------------------------------------------------

bool Manager::Setup(const Settings* settings) {
  // A second Setup leaves the existing manager as it is.
  if (g_Manager != nullptr) return false;
  const Settings none;
  // Null settings mean default ones: null blocks of size 0, so both blocks come from the C library
  // heap.
  const Settings& chosen = settings != nullptr ? *settings : none;
  // Set before init, so the built-in heaps already lay out their blocks with this wall.
  g_WallSize = chosen.wall_size;
  // No manager exists yet, so the manager itself comes from the C library heap.
  g_Manager = new Manager;
  // On failure g_Manager stays set, so later Setup calls also return false until Shutdown runs.
  return g_Manager->init(chosen);
}

void Manager::Shutdown() {
  if (g_Manager == nullptr) return;
  g_Manager->deinit();
  delete g_Manager;
  g_Manager = nullptr;
  // The wall size goes back to 0 only after every block is gone.
  g_WallSize = 0;
}

bool Manager::take_block(void* given, uint32_t size, Block& block) const {
  block.memory = given;
  block.owned = given == nullptr;
  if (block.owned) {
    // Over-allocates by twice alignment - 1, then rounds down to a multiple, leaving room to move
    // the start up to an aligned address and still keep `size` bytes. Example: size 100 and
    // alignment 16 give (100 + 30) / 16 * 16 = 128; a skip of at most 15 still leaves at least
    // 113.
    const size_t bytes = (size_t{size} + 2 * (alignment_ - 1u)) / alignment_ * alignment_;
    block.memory = std::malloc(bytes);
    if (block.memory == nullptr) return false;
  }
  const uintptr_t start = AlignUp(address_of(block.memory), alignment_);
  const size_t skipped = start - address_of(block.memory);
  block.start = reinterpret_cast<std::byte*>(start);
  // A block of our own has room for the rounding; a given one loses what it skips.
  if (block.owned) {
    block.size = size;
  } else {
    // A given block shrinks by the skipped bytes; if the skip uses up all of it, the size is 0.
    block.size = size > skipped ? static_cast<uint32_t>(size - skipped) : 0;
  }
  return true;
}

bool Manager::init(const Settings& settings) {
  // An alignment below kBlockAlign is raised to kBlockAlign.
  alignment_ = static_cast<uint8_t>(std::max<size_t>(settings.alignment, kBlockAlign));
  if (!take_block(settings.main_block, settings.main_size, main_) ||
      !take_block(settings.debug_block, settings.debug_size, debug_)) {
    return false;
  }
  // The stack is still empty, so these objects come from the C library heap.
  debug_region_ = AllocateRegion(debug_.size, region_debug, debug_.start, false, "Debug Memory");
  debug_heap_ = CreateHeap(debug_region_, heap_debug, alignment_, true, "FrontDebugHeap");
  main_region_ = AllocateRegion(main_.size, region_main, main_.start, true, "Main Memory");
  front_heap_ = CreateHeap(main_region_, heap_main_front, alignment_, true, "FrontHeap");
  back_heap_ = CreateHeap(main_region_, heap_main_back, alignment_, false, "BackHeap");
  // Only the heaps are tested: CreateHeap returns null for a null region, so a failed region also
  // shows here.
  if (debug_heap_ == nullptr || front_heap_ == nullptr || back_heap_ == nullptr) return false;
  // FrontHeap becomes the bottom entry of the stack.
  UseAllocator(heap_main_front, false);
  return true;
}

void Manager::deinit() {
  {
    // Popped first: the built-in regions and heaps came from the C library heap.
    LockGuard guard(lock_, thread_safe_);
    top_ = -1;
    refused_pushes_ = 0;
    release_after_next_ = false;
    // Whatever callers left listed lives in memory that goes with the blocks below; it is
    // only unlisted, and its regions give their memory back as ordinary memory.
    for (Region* region : regions_) {
      if (region != main_region_ && region != debug_region_) region->~Region();
    }
    for (Allocator* allocator : allocators_) {
      if (allocator != front_heap_ && allocator != back_heap_ && allocator != debug_heap_) {
        allocator->node_.Remove();
      }
    }
    num_pool_ranges_ = 0;
    num_blackout_ranges_ = 0;
  }
  // The built-in regions go before their heaps. destroy_region detaches the heaps, so destroying
  // them afterwards writes nothing into the blocks, and their objects, now in no region, are freed
  // to the C library heap.
  if (main_region_ != nullptr) destroy_region(main_region_);
  if (debug_region_ != nullptr) destroy_region(debug_region_);
  for (Heap* heap : {front_heap_, back_heap_, debug_heap_}) {
    if (heap != nullptr) destroy_allocator(heap);
  }
  main_region_ = debug_region_ = nullptr;
  front_heap_ = back_heap_ = debug_heap_ = nullptr;
  // Only blocks the manager took itself are freed; blocks passed in stay with whoever gave them.
  if (main_.owned) std::free(main_.memory);
  if (debug_.owned) std::free(debug_.memory);
  main_ = debug_ = Block{};
  thread_safe_ = false;
  standard_mem_ = true;
}

// ---- Allocation and the stack ---------------------------------------------------------

void* Manager::Allocate(size_t size) {
  // Checked before the lock, so 0 bytes never reach an allocator or the C library heap.
  if (size == 0) return zero_size_block();
  LockGuard guard(lock_, thread_safe_);
  if (top_ < 0 || standard_mem_) return std::malloc(size);
  void* block = nullptr;
  // A refused push sits above the top entry, so no allocator is asked and the result is null.
  if (refused_pushes_ == 0) {
    const AllocatorList& entry = stack_[top_];
    for (int i = 0; i < entry.GetCount() && block == nullptr; ++i) {
      block = entry.Get(i)->Allocate(size);
    }
  }
  // A once entry is popped whether or not a block was found; when a refused push is pending, that
  // refused push is the one popped.
  if (release_after_next_) release_locked();
  return block;
}

void* Manager::AllocateFrom(checksum32 id, checksum32 fallback, size_t size) {
  if (size == 0) return zero_size_block();
  LockGuard guard(lock_, thread_safe_);
  if (top_ < 0 || standard_mem_) return std::malloc(size);
  // A local entry, so the shared stack is never touched. An unknown identifier adds nothing, and
  // an empty entry gives null.
  AllocatorList entry;
  entry.Add(find_allocator(id));
  if (fallback != 0) entry.Add(find_allocator(fallback));
  void* block = nullptr;
  for (int i = 0; i < entry.GetCount() && block == nullptr; ++i) {
    block = entry.Get(i)->Allocate(size);
  }
  return block;
}

void Manager::Deallocate(void* block) {
  if (block == nullptr || block == zero_size_block()) return;
  void* c_heap_block = nullptr;
  {
    LockGuard guard(lock_, thread_safe_);
    // The C library free happens only after the lock is released.
    c_heap_block = deallocate_locked(block);
  }
  std::free(c_heap_block);
}

void* Manager::deallocate_locked(void* address) {
  // Pool items are matched before any region lookup or owner-word read.
  const int pool = find_range_index(pool_ranges_, num_pool_ranges_, address);
  if (pool >= 0) {
    pools_[pool]->Deallocate(address);
    return nullptr;
  }
  const int range = find_range_index(blackout_ranges_, num_blackout_ranges_, address);
  if (range >= 0) {
    RangeDesc& desc = blackout_ranges_[range];
    // A free inside an uncounted range does nothing.
    if ((desc.flags & kRangeCounted) == 0) return nullptr;
    // Example: 3 references drop to 2 and nothing is freed; at 1 (or 0) the range is removed and
    // its first address is freed.
    if (desc.references > 1) {
      --desc.references;
      return nullptr;
    }
    // The last reference: the whole range goes, freed at its start.
    address = reinterpret_cast<void*>(desc.first);
    remove_blackout_at(range);
  }
  // From here the address may be the start of a removed range rather than the pointer passed in.
  return free_to_owner(address);
}

void* Manager::free_to_owner(void* address) {
  // Checked again because a blackout range can resolve to a different address.
  const int pool = find_range_index(pool_ranges_, num_pool_ranges_, address);
  if (pool >= 0) {
    pools_[pool]->Deallocate(address);
    return nullptr;
  }
  // Memory in no region came from the C library heap (before set-up or while standard
  // memory was on).
  if (!in_any_region(address)) return address;
  // An address in a region whose owner word reads as null is left as it is.
  if (Allocator* owner = ReadBlockOwner(address)) owner->Deallocate(address);
  return nullptr;
}

bool Manager::UseAllocator(checksum32 id, bool once) {
  LockGuard guard(lock_, thread_safe_);
  // Set even when the push is refused, so the next allocation pops that refused push.
  release_after_next_ = once;
  if (top_ + 1 >= kStackCapacity) {
    ++refused_pushes_;
    return false;
  }
  AllocatorList& entry = stack_[++top_];
  entry.Clear();
  // An unknown identifier still pushes an entry, but an empty one, so allocations give null until
  // it is popped.
  entry.Add(find_allocator(id));
  return true;
}

bool Manager::AddAllocator(checksum32 id) {
  LockGuard guard(lock_, thread_safe_);
  // With a refused push on top, the fallback would go to the wrong entry, so it is refused as
  // well.
  if (top_ < 0 || refused_pushes_ > 0) return false;
  return stack_[top_].Add(find_allocator(id));
}

bool Manager::ReleaseAllocator() {
  LockGuard guard(lock_, thread_safe_);
  return release_locked();
}

bool Manager::release_locked() {
  release_after_next_ = false;
  // Refused pushes are popped before stored entries and leave those entries untouched.
  if (refused_pushes_ > 0) {
    --refused_pushes_;
    return true;
  }
  if (top_ < 0) return false;
  --top_;
  return true;
}

void Manager::UseStandardMem(bool on) {
  LockGuard guard(lock_, thread_safe_);
  standard_mem_ = on;
}

Allocator* Manager::GetCurrentAllocator() {
  LockGuard guard(lock_, thread_safe_);
  if (top_ < 0 || refused_pushes_ > 0 || stack_[top_].GetCount() == 0) return nullptr;
  return stack_[top_].Get(0);
}

int Manager::GetStackDepth() {
  LockGuard guard(lock_, thread_safe_);
  return top_ + 1 + refused_pushes_;
}

// ---- Regions and allocators -----------------------------------------------------------

Allocator* Manager::find_allocator(checksum32 id) const {
  // A linear scan in list order; with repeated identifiers the first one listed wins.
  for (Allocator* allocator : allocators_) {
    if (allocator->GetId() == id) return allocator;
  }
  return nullptr;
}

Region* Manager::find_region(checksum32 id) const {
  for (Region* region : regions_) {
    if (region->GetId() == id) return region;
  }
  return nullptr;
}

bool Manager::in_any_region(const void* address) const {
  for (Region* region : regions_) {
    if (region->Contains(address)) return true;
  }
  return false;
}

Region* Manager::AllocateRegion(size_t size, checksum32 id, void* memory, bool flag,
                                const char* name) {
  {
    LockGuard guard(lock_, thread_safe_);
    if (Region* region = find_region(id)) return region;
  }
  // Memory the manager allocates here makes the region non-external, so destroy_region gives it
  // back later.
  const bool external = memory != nullptr;
  if (!external) {
    // Called without the lock held, because Allocate takes the lock itself; the block comes from
    // the current top of the stack.
    memory = Allocate(size);
    if (memory == nullptr) return nullptr;
  }
  // The Region object also comes from the current allocator; if that fails, memory taken above is
  // freed again.
  void* object = Allocate(sizeof(Region));
  if (object == nullptr) {
    if (!external) Deallocate(memory);
    return nullptr;
  }
  LockGuard guard(lock_, thread_safe_);
  auto* region = new (object) Region(memory, size, id, name, flag, external);
  regions_.Append(&region->node_);
  return region;
}

bool Manager::DeallocateRegion(checksum32 id) {
  Region* region = nullptr;
  {
    LockGuard guard(lock_, thread_safe_);
    region = find_region(id);
  }
  if (region == nullptr) return false;
  destroy_region(region);
  return true;
}

void Manager::destroy_region(Region* region) {
  void* memory = nullptr;
  {
    LockGuard guard(lock_, thread_safe_);
    // Its allocators keep nothing: a pool's items leave the range table, so neither the
    // region's own block below nor a later free is routed into memory that is gone.
    for (Allocator* allocator : allocators_) {
      if (allocator->region_ != region) continue;
      remove_pool_range(allocator);
      allocator->region_ = nullptr;
    }
    // External memory belongs to the caller and is not freed.
    if (!region->IsExternal()) memory = region->GetMemory();
    region->~Region();
  }
  // Both frees run after the lock is released; for an external region memory is null, which
  // Deallocate ignores.
  Deallocate(memory);
  Deallocate(region);
}

Region* Manager::GetRegion(checksum32 id) {
  LockGuard guard(lock_, thread_safe_);
  return find_region(id);
}

Heap* Manager::CreateHeap(Region* region, checksum32 id, uint8_t alignment, bool front,
                          const char* name) {
  if (region == nullptr) return nullptr;
  void* object = Allocate(sizeof(Heap));
  if (object == nullptr) return nullptr;
  LockGuard guard(lock_, thread_safe_);
  auto* heap = new (object) Heap(region, id, front, name, alignment);
  allocators_.Append(&heap->node_);
  return heap;
}

Pool* Manager::CreatePool(Region* region, checksum32 id, uint32_t item_size, uint32_t count,
                          bool flag, const char* name, bool linked) {
  if (region == nullptr) return nullptr;
  // A linked pool's catalog follows the pool object in the same block.
  const size_t catalog_offset = AlignUp(sizeof(LinkedPool), alignof(std::max_align_t));
  const size_t object_size =
      linked ? catalog_offset + LinkedPool::CatalogBytes(count) : sizeof(Pool);
  void* object = Allocate(object_size);
  if (object == nullptr) return nullptr;
  {
    LockGuard guard(lock_, thread_safe_);
    // Checked before the pool is built, so a full table gives null without building anything.
    if (num_pool_ranges_ < kPoolRangeCapacity) {
      auto* catalog = static_cast<uint8_t*>(object) + catalog_offset;
      Pool* pool = linked ? new (object) LinkedPool(region, id, item_size, count, flag, name, catalog)
                          : new (object) Pool(region, id, item_size, count, flag, name);
      if (pool->IsValid()) {
        add_pool_range(pool);
        allocators_.Append(&pool->node_);
        return pool;
      }
      // An invalid pool is destroyed again here, and its object is freed below.
      pool->~Pool();
    }
  }
  // Reached on a full table or an invalid pool; the free happens after the lock is released.
  Deallocate(object);
  return nullptr;
}

Allocator* Manager::GetAllocator(checksum32 id) {
  LockGuard guard(lock_, thread_safe_);
  return find_allocator(id);
}

bool Manager::DestroyAllocator(checksum32 id) {
  Allocator* allocator = nullptr;
  {
    LockGuard guard(lock_, thread_safe_);
    allocator = find_allocator(id);
  }
  if (allocator == nullptr) return false;
  destroy_allocator(allocator);
  return true;
}

void Manager::destroy_allocator(Allocator* allocator) {
  // The address of the most-derived object, which is what Allocate returned; the Allocator
  // subobject may sit at a different address.
  void* object = dynamic_cast<void*>(allocator);
  {
    LockGuard guard(lock_, thread_safe_);
    // Has no effect for heaps, because only pools are entered in the table.
    remove_pool_range(allocator);
    allocator->node_.Remove();
    allocator->~Allocator();
  }
  Deallocate(object);
}

bool Manager::add_pool_range(Pool* pool) {
  if (num_pool_ranges_ >= kPoolRangeCapacity) return false;
  const RangeDesc desc{address_of(pool->GetFirstItemAddress()), address_of(pool->GetLastItemAddress()),
                       0, 0};
  int at = num_pool_ranges_;
  // An insertion-sort step: entries with a higher first address move up one slot, in both parallel
  // arrays, so the table stays sorted for find_range_index.
  while (at > 0 && pool_ranges_[at - 1].first > desc.first) {
    pool_ranges_[at] = pool_ranges_[at - 1];
    pools_[at] = pools_[at - 1];
    --at;
  }
  pool_ranges_[at] = desc;
  pools_[at] = pool;
  ++num_pool_ranges_;
  return true;
}

void Manager::remove_pool_range(const Allocator* allocator) {
  for (int i = 0; i < num_pool_ranges_; ++i) {
    if (pools_[i] != allocator) continue;
    // Both arrays shift down together, so each index still pairs a range with its pool.
    std::copy(pool_ranges_ + i + 1, pool_ranges_ + num_pool_ranges_, pool_ranges_ + i);
    std::copy(pools_ + i + 1, pools_ + num_pool_ranges_, pools_ + i);
    --num_pool_ranges_;
    return;
  }
}

int Manager::GetNumPoolRanges() {
  LockGuard guard(lock_, thread_safe_);
  return num_pool_ranges_;
}

// ---- Blackout ranges ------------------------------------------------------------------

bool Manager::AddBlackoutRange(const void* start, uint32_t size, bool counted) {
  LockGuard guard(lock_, thread_safe_);
  if (size == 0 || num_blackout_ranges_ >= kBlackoutRangeCapacity) return false;
  // Example: start 0x1000 and size 0x100 give [0x1000, 0x10FF].
  const RangeDesc desc{address_of(start), address_of(start) + size - 1,
                       counted ? kRangeCounted : uint16_t{0}, 0};
  int at = 0;
  while (at < num_blackout_ranges_ && blackout_ranges_[at].first <= desc.first) ++at;
  std::copy_backward(blackout_ranges_ + at, blackout_ranges_ + num_blackout_ranges_,
                     blackout_ranges_ + num_blackout_ranges_ + 1);
  blackout_ranges_[at] = desc;
  ++num_blackout_ranges_;
  return true;
}

bool Manager::RemoveBlackoutRange(const void* start) {
  LockGuard guard(lock_, thread_safe_);
  for (int i = 0; i < num_blackout_ranges_; ++i) {
    // Only an exact start matches; references are ignored and nothing is freed.
    if (blackout_ranges_[i].first == address_of(start)) {
      remove_blackout_at(i);
      return true;
    }
  }
  return false;
}

void Manager::remove_blackout_at(int index) {
  std::copy(blackout_ranges_ + index + 1, blackout_ranges_ + num_blackout_ranges_,
            blackout_ranges_ + index);
  --num_blackout_ranges_;
}

bool Manager::IncBlackoutRef(const void* address) {
  LockGuard guard(lock_, thread_safe_);
  const int range = find_range_index(blackout_ranges_, num_blackout_ranges_, address);
  if (range < 0) return false;
  RangeDesc& desc = blackout_ranges_[range];
  // An uncounted range answers true without counting anything.
  if ((desc.flags & kRangeCounted) != 0) ++desc.references;
  return true;
}

bool Manager::DecBlackoutRef(const void* address) {
  void* start = nullptr;
  {
    LockGuard guard(lock_, thread_safe_);
    const int range = find_range_index(blackout_ranges_, num_blackout_ranges_, address);
    if (range < 0) return false;
    RangeDesc& desc = blackout_ranges_[range];
    if ((desc.flags & kRangeCounted) == 0) return true;
    if (desc.references > 1) {
      --desc.references;
      return true;
    }
    // With the last reference gone, the range's start is freed through the normal routing once the
    // lock is released; the range is already out of the table by then.
    start = reinterpret_cast<void*>(desc.first);
    remove_blackout_at(range);
  }
  Deallocate(start);
  return true;
}

int Manager::GetNumBlackoutRanges() {
  LockGuard guard(lock_, thread_safe_);
  return num_blackout_ranges_;
}

bool Manager::FindBlackoutRange(const void* address, RangeDesc& out) {
  LockGuard guard(lock_, thread_safe_);
  const int range = find_range_index(blackout_ranges_, num_blackout_ranges_, address);
  if (range < 0) return false;
  out = blackout_ranges_[range];
  return true;
}

}  // namespace Mem
