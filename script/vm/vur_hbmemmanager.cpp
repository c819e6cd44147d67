/*
 * Hands out movable blocks from region heaps, each tied to a handle taken from the handle tables.
 * Live handles form a newest-first list, and a block's tag keeps the id of the handle before its
 * own, so Free and GetHandle reach the handle through link(owner)->next_. Free handles form a
 * queue taken at first_free_ and given back at last_free_. Compact compacts each heap, refills it
 * from later heaps, and relies on fix_handles to rewrite the block words of whatever moved. Create
 * must run first, since AddHandles and new heaps need parent_.
 */
#include "script/vm/vur_hbmemmanager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "script/vm/vur_block.h"
#include "script/vm/vur_exception.h"

namespace VUR {

namespace {

// Allocate clears these bits from the caller's flags and then sets HandleBlock itself, so no
// caller can mark a block as handle-backed.
constexpr unsigned kManagerTagBits = MemFlag::HandleBlock | MemFlag::ManagerReserved;
// Blocks hold host objects; see the header for why 8 survives compaction.
constexpr unsigned kHostAlignment = 8;

// kNone here means the anchor, so the block is the newest one.
uint32_t predecessor_of(const void* block) { return BlockTag::Load(TagOf(block)).owner; }

void set_predecessor(void* block, uint32_t link) {
  uint8_t* at = TagOf(block);
  BlockTag tag = BlockTag::Load(at);
  tag.owner = link;
  tag.Store(at);
}

}  // namespace

// This matches the rule in the header that blocks are multiples of 8 bytes.
HBMemManager::HBMemManager() { block_granule_ = kHostAlignment; }

HBMemManager::~HBMemManager() { Delete(true); }

xbool HBMemManager::Create(unsigned handles, unsigned handle_growth, unsigned heap_size,
                           unsigned chunk_size, unsigned grow_size, unsigned heap_flags,
                           Memory* parent, xbool tracking) {
  // A repeated Create therefore starts from nothing.
  Delete(true);
  Memory* source = parent ? parent : MemoryBank::GetMemory(0);
  if (!source) return false;
  parent_ = source;
  heap_flags_ = heap_flags;
  handle_growth_ = handle_growth;
  if (!AddHandles(handles)) {
    Delete(true);
    return false;
  }
  // For example, heap_size 100000 and chunk_size 30000 give heaps of 30000, 30000, 30000 and 10000
  // bytes; chunk_size 0 or at least heap_size gives one heap.
  const unsigned piece = chunk_size != 0 && chunk_size < heap_size ? chunk_size : heap_size;
  unsigned left = heap_size;
  do {
    const unsigned size = std::min(piece, left);
    if (!new_heap(size, true)) {
      Delete(true);
      return false;
    }
    left -= size;
  } while (left != 0);
  grow_size_ = grow_size;
  if (tracking) EnableTracking(true);
  return true;
}

xbool HBMemManager::AddHandles(unsigned count) {
  if (!parent_) return false;
  // For example, a request for 10 handles adds 1000.
  count = std::max(count, kLeastHandles);
  MemHandle* cells = tables_.Add(count, *parent_, heap_flags_ | MemFlag::LongLived);
  if (!cells) return false;
  total_handles_ += count;
  // The new cells are chained in table order, and the last one points at the old head, so the new
  // cells go to the front of the free list; last_free_ changes only when the list was empty.
  for (unsigned i = 0; i + 1 < count; ++i) cells[i].next_ = cells[i + 1].id_;
  MemHandle& last = cells[count - 1];
  last.next_ = first_free_;
  if (first_free_ == MemHandle::kNone) last_free_ = last.id_;
  first_free_ = cells[0].id_;
  return true;
}

// Pops the head. When the list empties, the tail is cleared as well, so FreeHandle restarts the
// list at first_free_.
MemHandle* HBMemManager::take_free_handle() {
  MemHandle* handle = FindHandle(first_free_);
  if (!handle) return nullptr;
  first_free_ = handle->next_;
  if (first_free_ == MemHandle::kNone) last_free_ = MemHandle::kNone;
  handle->next_ = MemHandle::kNone;
  peak_handles_ = std::max(peak_handles_, ++handles_in_use_);
  return handle;
}

MemHandle* HBMemManager::AllocHandle() {
  // With growth 0, only a handler answering Retry loops again, and it receives the retry count.
  // With growth set, each empty take adds handle_growth_ handles, and a failed addition ends the
  // loop.
  for (int retries = 0;;) {
    if (MemHandle* handle = take_free_handle()) return handle;
    if (handle_growth_ == 0) {
      // The handler may collect garbage, which gives handles back.
      const int action = Exception(Exception::OutOfHandles, retries, "Out of memory handles");
      if (action != Exception::Retry) return nullptr;
      ++retries;
    } else if (!AddHandles(handle_growth_)) {
      Exception(Exception::OutOfMemory, 0, "Out of memory handles - increase number of handles");
      return nullptr;
    }
  }
}

void HBMemManager::FreeHandle(MemHandle* handle) {
  // Refuses any pointer that is not the table cell of its own id.
  if (!handle || FindHandle(handle->id_) != handle) return;
  handle->block_ = nullptr;
  handle->next_ = MemHandle::kNone;
  // The handle is appended at the tail, so a just-freed id is reused only after every other free
  // handle.
  if (MemHandle* tail = FindHandle(last_free_)) {
    tail->next_ = handle->id_;
  } else {
    first_free_ = handle->id_;
  }
  last_free_ = handle->id_;
  if (handles_in_use_) --handles_in_use_;
}

// Each block's tag takes the other block's predecessor, because block A now belongs to handle b,
// whose place in the live list is unchanged. The list order itself stays the same.
void HBMemManager::SwapHandles(MemHandle* a, MemHandle* b) {
  if (!a || !b || a == b || !a->block_ || !b->block_) return;
  uint8_t* tag_a = TagOf(a->block_);
  uint8_t* tag_b = TagOf(b->block_);
  BlockTag first = BlockTag::Load(tag_a);
  BlockTag second = BlockTag::Load(tag_b);
  std::swap(first.owner, second.owner);
  first.Store(tag_a);
  second.Store(tag_b);
  std::swap(a->block_, b->block_);
}

MemHandle* HBMemManager::GetHandle(const void* block) const {
  if (!block) return nullptr;
  const MemHandle* predecessor = link(predecessor_of(block));
  return predecessor ? FindHandle(predecessor->next_) : nullptr;
}

// Pushes the handle at the front: the previous newest block now names this handle as its
// predecessor, and the new block names the anchor.
void HBMemManager::link_live(MemHandle& handle, void* block) {
  handle.block_ = block;
  handle.next_ = anchor_.next_;
  if (MemHandle* older = FindHandle(anchor_.next_)) set_predecessor(older->block_, handle.id_);
  anchor_.next_ = handle.id_;
  set_predecessor(block, MemHandle::kNone);
}

// The next older block takes over the leaving handle's predecessor, and that predecessor's next
// word skips the handle.
void HBMemManager::unlink_live(MemHandle& handle, uint32_t predecessor) {
  if (MemHandle* older = FindHandle(handle.next_)) set_predecessor(older->block_, predecessor);
  link(predecessor)->next_ = handle.next_;
}

void* HBMemManager::Allocate(unsigned size, unsigned flags) {
  if (size == 0) return nullptr;
  // The handle is taken first, so a failed block allocation only has to give the handle back.
  MemHandle* handle = AllocHandle();
  if (!handle) return nullptr;
  Heap* heap = nullptr;
  unsigned length = 0;
  void* user = alloc(size, MemFlag::AlignAtLeast(flags, kHostAlignment), heap, length);
  if (!user) {
    FreeHandle(handle);
    return nullptr;
  }
  BlockTag tag;
  tag.length = length;
  tag.flags = static_cast<uint16_t>((flags & ~kManagerTagBits) | MemFlag::HandleBlock);
  // This reads the distance that Heap::alloc stored just before the user pointer.
  tag.distance = LoadDistance(user);
  // The tag must be stored before link_live, because set_predecessor loads this tag and rewrites
  // its owner field.
  tag.Store(TagOf(user));
  link_live(*handle, user);
  return user;
}

HBHeap* HBMemManager::heap_of_block(const void* block) const {
  const auto user = reinterpret_cast<uintptr_t>(block);
  for (const Heap* h = first_heap_; h; h = h->NextHeap()) {
    const auto start = reinterpret_cast<uintptr_t>(h->Start());
    const auto end = reinterpret_cast<uintptr_t>(h->End());
    // The user pointer must sit at least a whole tag past the heap's start. A bad distance returns
    // null at once, without trying the remaining heaps.
    if (user < start + BlockTag::kSize || user > end) continue;
    const uint16_t distance = LoadDistance(block);
    if (distance < BlockTag::kSize || user - distance < start) return nullptr;
    return static_cast<HBHeap*>(const_cast<Heap*>(h));
  }
  return nullptr;
}

xbool HBMemManager::Free(void* block) {
  // Freeing null counts as success.
  if (!block) return true;
  HBHeap* heap = heap_of_block(block);
  if (!heap) return false;
  uint8_t* at = TagOf(block);
  const BlockTag tag = BlockTag::Load(at);
  const MemHandle* predecessor = link(tag.owner);
  MemHandle* handle = predecessor ? FindHandle(predecessor->next_) : nullptr;
  // A block freed twice, or a pointer into the middle of one, has no handle that leads
  // back to it.
  if (!(tag.flags & MemFlag::HandleBlock) || !handle || handle->block_ != block) return false;
  unlink_live(*handle, tag.owner);
  FreeHandle(handle);
  // The counts drop only when the heap accepts the range.
  if (heap->insert(at, tag.length)) dec_alloc(*heap, tag.length);
  return true;
}

// This checks the address range only, not whether the pointer is a live block.
xbool HBMemManager::Owns(const void* block) const {
  if (!block) return false;
  for (const Heap* h = first_heap_; h; h = h->NextHeap()) {
    if (h->Contains(block)) return true;
  }
  return false;
}

xbool HBMemManager::AddHeap(void*, unsigned) {
  Exception(Exception::IllegalOperation, 0, "VUR::HBMemManager::AddHeap() not supported");
  return false;
}

xbool HBMemManager::AddHeap(Memory*, unsigned, unsigned) {
  Exception(Exception::IllegalOperation, 0, "VUR::HBMemManager::AddHeap() not supported");
  return false;
}

Heap* HBMemManager::new_heap(unsigned size, xbool permanent) {
  // For example, 1001 becomes 1008. A size that would pass 32 bits is refused.
  const uint64_t rounded = (uint64_t{size} + kHostAlignment - 1) & ~uint64_t{kHostAlignment - 1};
  if (rounded > UINT32_MAX) return nullptr;
  Heap* heap = MemManager::new_heap(static_cast<unsigned>(rounded), permanent);
  if (heap && !first_created_) first_created_ = static_cast<HBHeap*>(heap);
  return heap;
}

Heap* HBMemManager::construct_heap(void* place, void* region, unsigned size, Memory* source) {
  return new (place) HBHeap(this, region, size, source);
}

void HBMemManager::move(HBHeap& source_heap, uint8_t* destination, uint8_t* source,
                        uint32_t length) {
  // memcpy requires that destination and source do not overlap. The source range returns to the
  // source heap's free list at once.
  std::memcpy(destination, source, length);
  source_heap.insert(source, length);
}

void HBMemManager::fix_handles(uint8_t* from, uint8_t* to) {
  // Walks block by block using the tag lengths, and a zero length stops the walk. The owner links
  // remain valid because moving a block never changes the live list.
  for (uint8_t* at = from; at < to;) {
    const BlockTag tag = BlockTag::Load(at);
    if (tag.length == 0) break;
    const MemHandle* predecessor = link(tag.owner);
    if (MemHandle* handle = predecessor ? FindHandle(predecessor->next_) : nullptr) {
      handle->block_ = at + tag.distance;
    }
    at += tag.length;
  }
}

xbool HBMemManager::Compact() {
  if (!first_created_) return true;
  for (Heap* h = first_created_; h; h = h->NextHeap()) {
    auto* heap = static_cast<HBHeap*>(h);
    heap->Compact();
    // Filling goes on only while the heap has more free space than one chunk header.
    for (Heap* other = h->NextHeap(); other && heap->TotalFree() > MemChunk::kSize;
         other = other->NextHeap()) {
      heap->Fill(static_cast<HBHeap*>(other));
    }
  }
  drop_emptied_heaps();
  return true;
}

void HBMemManager::drop_emptied_heaps() {
  // Starts after first_created_, so the first heap is never dropped. next is read before Delete
  // because Delete destroys h.
  for (Heap* h = first_created_->NextHeap(); h;) {
    Heap* next = h->NextHeap();
    if (h->IsEmpty() && !h->IsPermanent()) h->Delete();
    h = next;
  }
}

void HBMemManager::Delete(xbool force) {
  MemManager::Delete(force);
  // The heaps are gone via the base class; the handle tables go back to the parent afterwards.
  if (parent_) tables_.Release(*parent_);
  parent_ = nullptr;
  first_created_ = nullptr;
  anchor_.next_ = MemHandle::kNone;
  first_free_ = last_free_ = MemHandle::kNone;
  total_handles_ = handles_in_use_ = peak_handles_ = 0;
  level_ = 0;
}

}  // namespace VUR
