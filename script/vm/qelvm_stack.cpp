/*
 * Keeps a script thread's value cells in one block of the machine's item heap and lays call frames
 * on it. Pushes pre-increment top, so cell 0 is never written and Init allocates one cell beyond
 * capacity. EnterFrame stores the caller's Context above top and LeaveFrame reads it back.
 * GrowStack swaps in a larger block and reports how far it moved, so raw cell pointers must be
 * shifted by that distance. set_thread must come first, since every allocation goes through its
 * machine.
 */
#include "script/vm/qelvm_stack.h"

#include <algorithm>
#include <cstring>

#include "script/vm/qelvm_machine.h"
#include "script/vm/vur_hbmemmanager.h"

namespace Qelvm {

namespace {
constexpr int kCellBytes = static_cast<int>(sizeof(Variant));
}  // namespace

Stack::~Stack() { release_block(); }

void Stack::set_thread(Thread* thread, Machine* machine) {
  thread_ = thread;
  machine_ = machine;
}

void Stack::SetGrowth(int grow_size, int max_size) {
  grow_size_ = grow_size;
  max_size_ = max_size;
}

xbool Stack::Init(int size) {
  release_block();
  // With 8-byte cells, size 100 gives 12 usable cells in a 104-byte block; a negative size still
  // allocates the unused cell.
  const int32_t capacity = size < 0 ? 0 : size / kCellBytes;
  const unsigned bytes = static_cast<unsigned>(capacity + 1) * kCellBytes;
  void* block = machine_->ItemHeap().Allocate(bytes, 0);
  if (!block) {
    machine_->ReportError("Falied to allocate stack of %d bytes", size);
    return false;
  }
  base_ = static_cast<Variant*>(block);
  // The handle id lets ResolveMemory find the block again after the heap moves it.
  block_ = machine_->ItemHeap().GetHandle(block)->Id();
  capacity_ = capacity;
  Reset();
  return true;
}

void Stack::Reset() {
  top_ = 0;
  frame_base_ = 0;
}

unsigned Stack::MemSize() const { return base_ ? machine_->ItemHeap().MemSize(base_) : 0; }

int Stack::ResolveMemory() {
  if (!block_) return 0;
  auto* moved_to = static_cast<Variant*>(machine_->ItemHeap().Block(block_));
  const int moved = static_cast<int>(reinterpret_cast<const char*>(moved_to) -
                                     reinterpret_cast<const char*>(base_));
  base_ = moved_to;
  return moved;
}

// In 64 bits: a need near the largest int must not wrap into a small growth.
xbool Stack::GrowStack(int cells, int& moved) {
  moved = 0;
  if (!base_ || cells < 0) return false;
  const int64_t limit = max_size_ != 0 && max_size_ < kMaxBytes ? max_size_ : kMaxBytes;
  const int64_t need = (int64_t{top_} + cells - capacity_) * kCellBytes;
  const int64_t current = (int64_t{capacity_} + 1) * kCellBytes;
  // need is negative when top already has room, and then the growth step alone sets the size.
  int64_t new_size = current + std::max<int64_t>(grow_size_, need);
  if (new_size > limit) {
    // Past the limit the stack still grows to exactly the limit when that holds the need: 8-byte
    // cells, capacity 127, top 120 and 20 cells give need 104, and a 1500-byte limit turns 2048
    // into 1500.
    if (current + need > limit) return false;
    new_size = limit;
  }
  // current + need is a whole number of cells, so rounding down (1500 to 1496, capacity 186) never
  // drops below it.
  new_size -= new_size % kCellBytes;
  VUR::HBMemManager& heap = machine_->ItemHeap();
  void* block = heap.Allocate(static_cast<unsigned>(new_size), 0);
  if (!block) return false;
  // The whole old block is copied, cell 0 and every saved context included; the indexes stay valid
  // because only the address changes.
  std::memcpy(block, base_, static_cast<size_t>(current));
  heap.Free(base_);
  capacity_ = static_cast<int32_t>(new_size / kCellBytes - 1);
  block_ = heap.GetHandle(block)->Id();
  // moved is the new address minus the old, freed one; the two are only compared, never read.
  moved = ResolveMemory();
  return true;
}

int32_t Stack::IndexOf(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto first = reinterpret_cast<uintptr_t>(base_);
  if (!base_ || at < first || at >= first + uintptr_t(capacity_ + 1) * kCellBytes) return -1;
  return static_cast<int32_t>((at - first) / kCellBytes);
}

xbool Stack::Push(const Variant& value) {
  if (top_ >= capacity_) return false;
  base_[++top_] = value;
  return true;
}

xbool Stack::Pop() {
  // A frame cannot pop below its own base, which protects its saved context and the caller's
  // cells.
  if (top_ <= frame_base_) return false;
  --top_;
  return true;
}

Context Stack::LoadContext(int32_t first) const {
  Context context;
  std::memcpy(static_cast<void*>(&context), static_cast<const void*>(base_ + first),
              sizeof(Context));
  return context;
}

void Stack::SaveContext(int32_t first, const Context& context) {
  std::memcpy(static_cast<void*>(base_ + first), &context, sizeof(Context));
}

xbool Stack::EnterFrame(Context& current, const CallShape& call, int& moved) {
  moved = 0;
  const int32_t local_count = call.locals & 0xFF;
  const int32_t missing = call.argc < call.params ? call.params - call.argc : 0;
  const int64_t frame = kContextCells + int64_t{local_count} + missing;
  // 3 locals, 2 parameters with 1 argument and max_stack 6 give a 13-cell frame and 19 cells
  // required.
  const int64_t room = frame + call.max_stack;
  // A need no stack can hold is a frame that cannot be had, like a full stack.
  if (call.max_stack < 0 || room > kMaxCells) return false;
  if (Room() <= room && !GrowStack(static_cast<int>(room), moved)) return false;
  const int32_t saved = top_ + 1;
  SaveContext(saved, current);
  top_ += static_cast<int32_t>(frame);
  current = Context();
  current.previous = saved;
  current.pop_count = call.pop_count;
  current.function = call.function;
  current.index_map = call.index_map;
  current.local_count = local_count;
  current.argc = call.argc;
  current.locals = saved + kContextCells;
  current.missing_params = current.locals + local_count;
  current.params = call.args;
  current.missing_count = missing;
  // Locals and missing parameters start as nil: the cells still hold whatever the stack
  // held before, which nothing may read as a value.
  for (int32_t i = 0; i < local_count + missing; ++i) base_[current.locals + i] = Variant();
  current.want_result = call.want_result;
  current.base_index = top_;
  // The base sits on the last reserved cell, so the callee's operand stack starts empty above it.
  frame_base_ = top_;
  current.module = call.module;
  current.self = call.self;
  current.pc = call.code_start;
  return true;
}

xbool Stack::LeaveFrame(Context& current) {
  if (current.previous < 0) return false;
  // The cell below the saved context was the caller's top; pop_count also drops the arguments:
  // previous 50 with pop_count 3 leaves top at 46.
  top_ = current.previous - 1 - current.pop_count;
  current = LoadContext(current.previous);
  frame_base_ = current.base_index;
  return true;
}

void Stack::release_block() {
  if (base_ && machine_) machine_->ItemHeap().Free(base_);
  base_ = nullptr;
  block_ = 0;
  capacity_ = 0;
  Reset();
}

}  // namespace Qelvm
