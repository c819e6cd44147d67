#pragma once
// A script thread's stack of value cells: the operand stacks of every active call, the
// saved state of each caller, the locals and the parameters a caller did not pass. The
// block lives in the machine's handle-based heap and may move (growth, compaction); top,
// frame base and saved contexts are cell indexes, so a move only re-reads the base.

#include <cstdint>
#include <type_traits>

#include "script/vm/qelvm_variant.h"
#include "script/vm/xbool.h"

namespace Qelvm {

class Machine;
class Thread;

// The state of one active call. Heap objects are handle ids, the module an index, the
// code position an offset into the function's code and every place on the stack a cell
// index, so a saved copy stays valid wherever the stack or the code moves.
struct Context {
  uint32_t function = 0;   // handle id of the function being run; 0 below the first call
  uint32_t index_map = 0;  // handle id of the function's index map
  uint32_t module = 0;     // module index
  uint32_t self = 0;       // handle id of the object of a member call, or 0
  uint32_t pc = 0;         // code offset of the current instruction (0 for a native)
  int32_t previous = -1;   // cell of the caller's saved copy, -1 for the bottom context
  int32_t locals = 0;      // first local cell
  int32_t params = 0;      // first argument cell, on the caller's operand stack
  int32_t missing_params = 0;  // first cell of the parameters the caller did not pass
  int32_t pop_count = 0;   // cells leaving the call removes from the caller's operand stack
  int32_t base_index = 0;  // the frame base
  int32_t argc = 0;
  int32_t missing_count = 0;
  int32_t local_count = 0;
  int32_t live_locals = 0;  // locals in scope, from the first; the collector marks these
  bool thread_entry = false;  // leaving this call ends the run or the synchronous call
  bool want_result = false;
};

// What entering a call needs of the callee and of the call site.
struct CallShape {
  uint32_t function = 0;
  uint32_t index_map = 0;
  uint32_t module = 0;
  uint32_t code_start = 0;
  int32_t params = 0;      // declared parameters
  int32_t locals = 0;      // local count, of which the low 8 bits count
  int32_t max_stack = 0;   // deepest operand stack the code reaches
  int32_t args = 0;        // first argument cell, on the caller's operand stack
  int32_t argc = 0;
  uint32_t self = 0;
  int32_t pop_count = 0;
  bool want_result = false;
};

class Stack {
 public:
  // Cells a call reserves for its caller's saved context.
  static constexpr int kContextCells = 9;
  static_assert(std::is_trivially_copyable_v<Context> &&
                sizeof(Context) <= kContextCells * sizeof(Variant));
  // The largest block a stack may have, in bytes (its size is an int), and the most cells
  // it can then hold above cell 0.
  static constexpr int64_t kMaxBytes = INT32_MAX;
  static constexpr int32_t kMaxCells =
      static_cast<int32_t>(kMaxBytes / static_cast<int64_t>(sizeof(Variant))) - 1;

  Stack() = default;
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  // Gives the block back to the machine's heap.
  ~Stack();

  // The owner, and the machine whose heap holds the block.
  void set_thread(Thread* thread, Machine* machine);
  Thread* Owner() const { return thread_; }
  // Growth step and the largest block in bytes (0: no limit), the owner's settings.
  void SetGrowth(int grow_size, int max_size);

  // A block of size / 8 usable cells (one more is held); reports the failure and is
  // false when the heap has no room.
  xbool Init(int size);
  // Empties the stack: top and frame base at cell 0, which no push ever writes.
  void Reset();
  unsigned MemSize() const;
  // Re-reads the block's address from its handle; the byte distance it moved.
  int ResolveMemory();
  // Makes room for cells more cells above top, in steps of at least the growth step and
  // within the largest size (kMaxBytes at most); false, with nothing changed, when that
  // cannot be done.
  // moved receives the distance the block moved. A stack without a block never grows.
  xbool GrowStack(int cells, int& moved);

  int32_t Capacity() const { return capacity_; }
  // Cells free above top.
  int32_t Room() const { return capacity_ - top_; }
  uint32_t BlockHandle() const { return block_; }

  int32_t TopIndex() const { return top_; }
  void SetTopIndex(int32_t index) { top_ = index; }
  int32_t FrameBaseIndex() const { return frame_base_; }
  void SetFrameBaseIndex(int32_t index) { frame_base_ = index; }
  Variant* Cell(int32_t index) const { return base_ + index; }
  Variant* Top() const { return base_ + top_; }
  // The index of the cell at p when p lies on the stack's block, else -1.
  int32_t IndexOf(const void* p) const;

  // False, with nothing written, when the stack is full.
  xbool Push(const Variant& value);
  // Drops the top cell; false when only the frame's own cells remain.
  xbool Pop();

  // The context saved in the kContextCells cells from first, and saving one there.
  Context LoadContext(int32_t first) const;
  void SaveContext(int32_t first, const Context& context);

  // Saves current above top, reserves its locals and the missing parameters (all nil) and
  // makes current the callee's context with an empty operand stack; grows the stack for
  // the frame and the callee's operand stack first. False, with nothing changed, when
  // there is no room; moved receives the distance the block moved.
  xbool EnterFrame(Context& current, const CallShape& call, int& moved);
  // Restores the caller's context and drops what the caller pushed for the call; false
  // for the bottom context.
  xbool LeaveFrame(Context& current);

 private:
  void release_block();

  Thread* thread_ = nullptr;
  Machine* machine_ = nullptr;
  Variant* base_ = nullptr;
  uint32_t block_ = 0;
  int32_t top_ = 0;
  int32_t frame_base_ = 0;
  int32_t capacity_ = 0;
  int grow_size_ = 1024;
  int max_size_ = 0;
};

}  // namespace Qelvm
