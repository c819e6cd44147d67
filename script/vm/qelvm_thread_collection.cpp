// A thread's part in garbage collection: the values its active calls hold on the stack,
// what they run, and what the thread itself keeps (entry point, thread object, result).

#include "script/vm/qelvm_thread.h"

namespace Qelvm {

namespace {

// The cells from first, count of them, through visit; stops at the first that answers
// true.
template <typename Visit>
bool any_cell(const Stack& stack, int32_t first, int32_t count, Visit visit) {
  for (int32_t i = 0; i < count; ++i) {
    if (visit(*stack.Cell(first + i))) return true;
  }
  return false;
}

// What one active call holds besides its operand stack: what it runs, its object, its
// module, the locals in scope, the arguments and the parameters not passed.
template <typename Visit>
bool any_call_value(const Stack& stack, const Context& call, Visit visit) {
  return visit(Variant(VTag::Function, call.function)) ||
         (call.self && visit(Variant(VTag::Object, call.self))) ||
         (call.module && visit(Variant(VTag::Module, call.module))) ||
         any_cell(stack, call.locals, call.live_locals, visit) ||
         any_cell(stack, call.params, call.argc, visit) ||
         any_cell(stack, call.missing_params, call.missing_count, visit);
}

}  // namespace

// Innermost first, the bottom context last; top is each call's top cell (for an outer
// call, its top when it made the next call). The frame base cell is the callee's last
// reserved cell, never an operand.
template <typename Visit>
void Thread::for_each_call(Visit visit) const {
  int32_t top = stack_.TopIndex();
  for (Context call = context_;; top = call.previous - 1, call = stack_.LoadContext(call.previous)) {
    if (visit(call, top) || call.previous < 0) return;
  }
}

void Thread::MarkAllItems() {
  if (marked_) return;
  marked_ = 1;
  const auto mark = [](const Variant& cell) {
    cell.Mark();
    return false;
  };
  for_each_call([&](const Context& call, int32_t top) {
    any_cell(stack_, call.base_index + 1, top - call.base_index, mark);
    if (call.previous >= 0) any_call_value(stack_, call, mark);
    return false;
  });
  if (entry_point_) Variant(VTag::Function, entry_point_).Mark();
  if (thread_object_) Variant(VTag::Object, thread_object_).Mark();
  result_.Mark();
}

bool Thread::References(const Variant& cell) {
  if (!refs_searched_) {
    refs_searched_ = 1;
    refs_found_ = search_references(cell) ? 1 : 0;
  }
  return refs_found_ != 0;
}

bool Thread::search_references(const Variant& target) const {
  const auto refers = [&target](const Variant& cell) { return cell.References(target); };
  bool found = false;
  for_each_call([&](const Context& call, int32_t top) {
    if (call.previous < 0) return true;
    found = any_cell(stack_, call.base_index + 1, top - call.base_index, refers) ||
            any_call_value(stack_, call, refers);
    return found;
  });
  return found;
}

}  // namespace Qelvm
