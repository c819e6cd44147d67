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
  if (allocator == nullptr || m_count >= kCapacity) return false;
  m_allocators[m_count++] = allocator;
  return true;
}

// ---- Life cycle -----------------------------------------------------------------------

bool Manager::Setup(const Settings* settings) {
  if (g_Manager != nullptr) return false;
  const Settings none;
  const Settings& chosen = settings != nullptr ? *settings : none;
  g_WallSize = chosen.wall_size;
  // No manager exists yet, so the manager itself comes from the C library heap.
  g_Manager = new Manager;
  return g_Manager->init(chosen);
}

void Manager::Shutdown() {
  if (g_Manager == nullptr) return;
  g_Manager->deinit();
  delete g_Manager;
  g_Manager = nullptr;
  g_WallSize = 0;
}

bool Manager::take_block(void* given, uint32_t size, Block& block) const {
  block.memory = given;
  block.owned = given == nullptr;
  if (block.owned) {
    const size_t bytes = (size_t{size} + 2 * (m_alignment - 1u)) / m_alignment * m_alignment;
    block.memory = std::malloc(bytes);
    if (block.memory == nullptr) return false;
  }
  const uintptr_t start = AlignUp(address_of(block.memory), m_alignment);
  const size_t skipped = start - address_of(block.memory);
  block.start = reinterpret_cast<std::byte*>(start);
  // A block of our own has room for the rounding; a given one loses what it skips.
  if (block.owned) {
    block.size = size;
  } else {
    block.size = size > skipped ? static_cast<uint32_t>(size - skipped) : 0;
  }
  return true;
}

bool Manager::init(const Settings& settings) {
  m_alignment = static_cast<uint8_t>(std::max<size_t>(settings.alignment, kBlockAlign));
  if (!take_block(settings.main_block, settings.main_size, m_main) ||
      !take_block(settings.debug_block, settings.debug_size, m_debug)) {
    return false;
  }
  // The stack is still empty, so these objects come from the C library heap.
  m_debug_region = AllocateRegion(m_debug.size, region_debug, m_debug.start, false, "Debug Memory");
  m_debug_heap = CreateHeap(m_debug_region, heap_debug, m_alignment, true, "FrontDebugHeap");
  m_main_region = AllocateRegion(m_main.size, region_main, m_main.start, true, "Main Memory");
  m_front_heap = CreateHeap(m_main_region, heap_main_front, m_alignment, true, "FrontHeap");
  m_back_heap = CreateHeap(m_main_region, heap_main_back, m_alignment, false, "BackHeap");
  if (m_debug_heap == nullptr || m_front_heap == nullptr || m_back_heap == nullptr) return false;
  UseAllocator(heap_main_front, false);
  return true;
}

void Manager::deinit() {
  {
    // Popped first: the built-in regions and heaps came from the C library heap.
    LockGuard guard(m_lock, m_thread_safe);
    m_top = -1;
    m_refused_pushes = 0;
    m_release_after_next = false;
    // Whatever callers left listed lives in memory that goes with the blocks below; it is
    // only unlisted, and its regions give their memory back as ordinary memory.
    for (Region* region : m_regions) {
      if (region != m_main_region && region != m_debug_region) region->~Region();
    }
    for (Allocator* allocator : m_allocators) {
      if (allocator != m_front_heap && allocator != m_back_heap && allocator != m_debug_heap) {
        allocator->m_node.Remove();
      }
    }
    m_num_pool_ranges = 0;
    m_num_blackout_ranges = 0;
  }
  if (m_main_region != nullptr) destroy_region(m_main_region);
  if (m_debug_region != nullptr) destroy_region(m_debug_region);
  for (Heap* heap : {m_front_heap, m_back_heap, m_debug_heap}) {
    if (heap != nullptr) destroy_allocator(heap);
  }
  m_main_region = m_debug_region = nullptr;
  m_front_heap = m_back_heap = m_debug_heap = nullptr;
  if (m_main.owned) std::free(m_main.memory);
  if (m_debug.owned) std::free(m_debug.memory);
  m_main = m_debug = Block{};
  m_thread_safe = false;
  m_standard_mem = true;
}

// ---- Allocation and the stack ---------------------------------------------------------

void* Manager::Allocate(size_t size) {
  if (size == 0) return zero_size_block();
  LockGuard guard(m_lock, m_thread_safe);
  if (m_top < 0 || m_standard_mem) return std::malloc(size);
  void* block = nullptr;
  if (m_refused_pushes == 0) {
    const AllocatorList& entry = m_stack[m_top];
    for (int i = 0; i < entry.GetCount() && block == nullptr; ++i) {
      block = entry.Get(i)->Allocate(size);
    }
  }
  if (m_release_after_next) release_locked();
  return block;
}

void Manager::Deallocate(void* block) {
  if (block == nullptr || block == zero_size_block()) return;
  void* c_heap_block = nullptr;
  {
    LockGuard guard(m_lock, m_thread_safe);
    c_heap_block = deallocate_locked(block);
  }
  std::free(c_heap_block);
}

void* Manager::deallocate_locked(void* address) {
  const int pool = find_range_index(m_pool_ranges, m_num_pool_ranges, address);
  if (pool >= 0) {
    m_pools[pool]->Deallocate(address);
    return nullptr;
  }
  const int range = find_range_index(m_blackout_ranges, m_num_blackout_ranges, address);
  if (range >= 0) {
    RangeDesc& desc = m_blackout_ranges[range];
    if ((desc.flags & kRangeCounted) == 0) return nullptr;
    if (desc.references > 1) {
      --desc.references;
      return nullptr;
    }
    // The last reference: the whole range goes, freed at its start.
    address = reinterpret_cast<void*>(desc.first);
    remove_blackout_at(range);
  }
  return free_to_owner(address);
}

void* Manager::free_to_owner(void* address) {
  const int pool = find_range_index(m_pool_ranges, m_num_pool_ranges, address);
  if (pool >= 0) {
    m_pools[pool]->Deallocate(address);
    return nullptr;
  }
  // Memory in no region came from the C library heap (before set-up or while standard
  // memory was on).
  if (!in_any_region(address)) return address;
  if (Allocator* owner = ReadBlockOwner(address)) owner->Deallocate(address);
  return nullptr;
}

bool Manager::UseAllocator(checksum32 id, bool once) {
  LockGuard guard(m_lock, m_thread_safe);
  m_release_after_next = once;
  if (m_top + 1 >= kStackCapacity) {
    ++m_refused_pushes;
    return false;
  }
  AllocatorList& entry = m_stack[++m_top];
  entry.Clear();
  entry.Add(find_allocator(id));
  return true;
}

bool Manager::AddAllocator(checksum32 id) {
  LockGuard guard(m_lock, m_thread_safe);
  if (m_top < 0 || m_refused_pushes > 0) return false;
  return m_stack[m_top].Add(find_allocator(id));
}

bool Manager::ReleaseAllocator() {
  LockGuard guard(m_lock, m_thread_safe);
  return release_locked();
}

bool Manager::release_locked() {
  m_release_after_next = false;
  if (m_refused_pushes > 0) {
    --m_refused_pushes;
    return true;
  }
  if (m_top < 0) return false;
  --m_top;
  return true;
}

void Manager::UseStandardMem(bool on) {
  LockGuard guard(m_lock, m_thread_safe);
  m_standard_mem = on;
}

Allocator* Manager::GetCurrentAllocator() {
  LockGuard guard(m_lock, m_thread_safe);
  if (m_top < 0 || m_refused_pushes > 0 || m_stack[m_top].GetCount() == 0) return nullptr;
  return m_stack[m_top].Get(0);
}

int Manager::GetStackDepth() {
  LockGuard guard(m_lock, m_thread_safe);
  return m_top + 1 + m_refused_pushes;
}

// ---- Regions and allocators -----------------------------------------------------------

Allocator* Manager::find_allocator(checksum32 id) const {
  for (Allocator* allocator : m_allocators) {
    if (allocator->GetId() == id) return allocator;
  }
  return nullptr;
}

Region* Manager::find_region(checksum32 id) const {
  for (Region* region : m_regions) {
    if (region->GetId() == id) return region;
  }
  return nullptr;
}

bool Manager::in_any_region(const void* address) const {
  for (Region* region : m_regions) {
    if (region->Contains(address)) return true;
  }
  return false;
}

Region* Manager::AllocateRegion(size_t size, checksum32 id, void* memory, bool flag,
                                const char* name) {
  {
    LockGuard guard(m_lock, m_thread_safe);
    if (Region* region = find_region(id)) return region;
  }
  const bool external = memory != nullptr;
  if (!external) {
    memory = Allocate(size);
    if (memory == nullptr) return nullptr;
  }
  void* object = Allocate(sizeof(Region));
  if (object == nullptr) {
    if (!external) Deallocate(memory);
    return nullptr;
  }
  LockGuard guard(m_lock, m_thread_safe);
  auto* region = new (object) Region(memory, size, id, name, flag, external);
  m_regions.Append(&region->m_node);
  return region;
}

bool Manager::DeallocateRegion(checksum32 id) {
  Region* region = nullptr;
  {
    LockGuard guard(m_lock, m_thread_safe);
    region = find_region(id);
  }
  if (region == nullptr) return false;
  destroy_region(region);
  return true;
}

void Manager::destroy_region(Region* region) {
  void* memory = nullptr;
  {
    LockGuard guard(m_lock, m_thread_safe);
    for (Allocator* allocator : m_allocators) {
      if (allocator->m_region == region) allocator->m_region = nullptr;
    }
    if (!region->IsExternal()) memory = region->GetMemory();
    region->~Region();
  }
  Deallocate(memory);
  Deallocate(region);
}

Region* Manager::GetRegion(checksum32 id) {
  LockGuard guard(m_lock, m_thread_safe);
  return find_region(id);
}

Heap* Manager::CreateHeap(Region* region, checksum32 id, uint8_t alignment, bool front,
                          const char* name) {
  if (region == nullptr) return nullptr;
  void* object = Allocate(sizeof(Heap));
  if (object == nullptr) return nullptr;
  LockGuard guard(m_lock, m_thread_safe);
  auto* heap = new (object) Heap(region, id, front, name, alignment);
  m_allocators.Append(&heap->m_node);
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
    LockGuard guard(m_lock, m_thread_safe);
    if (m_num_pool_ranges < kPoolRangeCapacity) {
      auto* catalog = static_cast<uint8_t*>(object) + catalog_offset;
      Pool* pool = linked ? new (object) LinkedPool(region, id, item_size, count, flag, name, catalog)
                          : new (object) Pool(region, id, item_size, count, flag, name);
      if (pool->IsValid()) {
        add_pool_range(pool);
        m_allocators.Append(&pool->m_node);
        return pool;
      }
      pool->~Pool();
    }
  }
  Deallocate(object);
  return nullptr;
}

Allocator* Manager::GetAllocator(checksum32 id) {
  LockGuard guard(m_lock, m_thread_safe);
  return find_allocator(id);
}

bool Manager::DestroyAllocator(checksum32 id) {
  Allocator* allocator = nullptr;
  {
    LockGuard guard(m_lock, m_thread_safe);
    allocator = find_allocator(id);
  }
  if (allocator == nullptr) return false;
  destroy_allocator(allocator);
  return true;
}

void Manager::destroy_allocator(Allocator* allocator) {
  void* object = dynamic_cast<void*>(allocator);
  {
    LockGuard guard(m_lock, m_thread_safe);
    remove_pool_range(allocator);
    allocator->m_node.Remove();
    allocator->~Allocator();
  }
  Deallocate(object);
}

bool Manager::add_pool_range(Pool* pool) {
  if (m_num_pool_ranges >= kPoolRangeCapacity) return false;
  const RangeDesc desc{address_of(pool->GetFirstItemAddress()), address_of(pool->GetLastItemAddress()),
                       0, 0};
  int at = m_num_pool_ranges;
  while (at > 0 && m_pool_ranges[at - 1].first > desc.first) {
    m_pool_ranges[at] = m_pool_ranges[at - 1];
    m_pools[at] = m_pools[at - 1];
    --at;
  }
  m_pool_ranges[at] = desc;
  m_pools[at] = pool;
  ++m_num_pool_ranges;
  return true;
}

void Manager::remove_pool_range(const Allocator* allocator) {
  for (int i = 0; i < m_num_pool_ranges; ++i) {
    if (m_pools[i] != allocator) continue;
    std::copy(m_pool_ranges + i + 1, m_pool_ranges + m_num_pool_ranges, m_pool_ranges + i);
    std::copy(m_pools + i + 1, m_pools + m_num_pool_ranges, m_pools + i);
    --m_num_pool_ranges;
    return;
  }
}

int Manager::GetNumPoolRanges() {
  LockGuard guard(m_lock, m_thread_safe);
  return m_num_pool_ranges;
}

// ---- Blackout ranges ------------------------------------------------------------------

bool Manager::AddBlackoutRange(const void* start, uint32_t size, bool counted) {
  LockGuard guard(m_lock, m_thread_safe);
  if (size == 0 || m_num_blackout_ranges >= kBlackoutRangeCapacity) return false;
  const RangeDesc desc{address_of(start), address_of(start) + size - 1,
                       counted ? kRangeCounted : uint16_t{0}, 0};
  int at = 0;
  while (at < m_num_blackout_ranges && m_blackout_ranges[at].first <= desc.first) ++at;
  std::copy_backward(m_blackout_ranges + at, m_blackout_ranges + m_num_blackout_ranges,
                     m_blackout_ranges + m_num_blackout_ranges + 1);
  m_blackout_ranges[at] = desc;
  ++m_num_blackout_ranges;
  return true;
}

bool Manager::RemoveBlackoutRange(const void* start) {
  LockGuard guard(m_lock, m_thread_safe);
  for (int i = 0; i < m_num_blackout_ranges; ++i) {
    if (m_blackout_ranges[i].first == address_of(start)) {
      remove_blackout_at(i);
      return true;
    }
  }
  return false;
}

void Manager::remove_blackout_at(int index) {
  std::copy(m_blackout_ranges + index + 1, m_blackout_ranges + m_num_blackout_ranges,
            m_blackout_ranges + index);
  --m_num_blackout_ranges;
}

bool Manager::IncBlackoutRef(const void* address) {
  LockGuard guard(m_lock, m_thread_safe);
  const int range = find_range_index(m_blackout_ranges, m_num_blackout_ranges, address);
  if (range < 0) return false;
  RangeDesc& desc = m_blackout_ranges[range];
  if ((desc.flags & kRangeCounted) != 0) ++desc.references;
  return true;
}

bool Manager::DecBlackoutRef(const void* address) {
  void* start = nullptr;
  {
    LockGuard guard(m_lock, m_thread_safe);
    const int range = find_range_index(m_blackout_ranges, m_num_blackout_ranges, address);
    if (range < 0) return false;
    RangeDesc& desc = m_blackout_ranges[range];
    if ((desc.flags & kRangeCounted) == 0) return true;
    if (desc.references > 1) {
      --desc.references;
      return true;
    }
    start = reinterpret_cast<void*>(desc.first);
    remove_blackout_at(range);
  }
  Deallocate(start);
  return true;
}

int Manager::GetNumBlackoutRanges() {
  LockGuard guard(m_lock, m_thread_safe);
  return m_num_blackout_ranges;
}

bool Manager::FindBlackoutRange(const void* address, RangeDesc& out) {
  LockGuard guard(m_lock, m_thread_safe);
  const int range = find_range_index(m_blackout_ranges, m_num_blackout_ranges, address);
  if (range < 0) return false;
  out = m_blackout_ranges[range];
  return true;
}

}  // namespace Mem
