// Entering and leaving calls on a thread's stack: script frames, native calls with their
// argument lists, the arguments a start or a synchronous call pushes, and following the
// stack when its block moves.

#include <cstdint>

#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_pending_exception.h"
#include "script/vm/qelvm_thread.h"

namespace Qelvm {

xbool Thread::call_start(uint32_t function, int32_t args, int32_t argc, uint32_t self,
                         int32_t pop_count, bool want_result) {
  FunctionObject* callee = function_object(function);
  if (!callee) {
    pending_ = 1;  // "Unknown Exception": nothing callable behind the value
    return false;
  }
  CallShape call;
  call.function = function;
  call.module = callee->ModuleId();
  call.params = callee->ParamCount();
  call.locals = callee->MaxLocals();
  call.max_stack = callee->MaxStack();
  call.args = args;
  call.argc = argc;
  call.self = self;
  call.pop_count = pop_count;
  call.want_result = want_result;
  int moved = 0;
  const unsigned compactions = machine_->NumHeapCompactions();
  if (!stack_.EnterFrame(context_, call, moved)) {
    pending_ = PendingError::StackOverflow;
    return false;
  }
  if (moved) move_params(moved);
  // Growing the stack may have compacted the heap.
  if (machine_->NumHeapCompactions() != compactions) callee = function_object(function);
  mark_const_arguments(*callee, args, argc);
  ++depth_;
  // A function with code is run by the interpreter (Code() is null exactly when the size is 0).
  if (callee->CodeSize() != 0) return true;
  return call_native(*callee, args, argc, want_result);
}

void Thread::mark_const_arguments(const FunctionObject& function, int32_t args, int32_t argc) {
  if (argc == 0 || !(function.Flags() & FunctionFlag::ConstParams)) return;
  const int32_t marked = argc < function.ParamCount() ? argc : function.ParamCount();
  for (int32_t i = 0; i < marked; ++i) {
    if (function.IsParamConst(i)) stack_.Cell(args + i)->AddFlags(VFlag::Const | VFlag::ConstValue);
  }
}

xbool Thread::call_native(FunctionObject& function, int32_t args, int32_t argc,
                          bool want_result) {
  const Qel::NativeFunction native = function.NativeFunction();
  if (!native) {
    pending_ = PendingError::NoNativeCode;
    call_end();
    return false;
  }
  Qel::Variant result;
  // The argument list is the stack's own cells seen as host values: no copies, and it
  // follows the stack when the native's work moves the block.
  Qel::Params params{argc, static_cast<Qel::Variant*>(stack_.Cell(args))};
  ParamsLink link{&params, params_chain_};
  params_chain_ = &link;
  native(Qel::Handle<Qel::ThreadInterface>(this), &params, result);
  params_chain_ = link.next;
  call_end();
  if (want_result) {
    Variant cell;
    cell.SetWithNoAcquire(result);
    stack_.Push(cell);
  }
  return true;
}

xbool Thread::call_end() {
  if (depth_ <= 0) return false;
  --depth_;
  stack_.LeaveFrame(context_);
  return true;
}

void Thread::unwind_stack() {
  while (depth_ > 0) call_end();
}

xbool Thread::make_room(int32_t cells) {
  if (stack_.Room() >= cells) return true;
  int moved = 0;
  if (!stack_.GrowStack(cells, moved)) {
    Exception("Stack overflow");
    return false;
  }
  if (moved) move_params(moved);
  return true;
}

xbool Thread::push_params(const Qel::Params* params, int32_t& first, int32_t& count) {
  count = params && params->count > 0 ? params->count : 0;
  // The arguments may be cells of this stack (a native passing its own on): growing moves
  // the block, so they are read by index afterwards.
  const int32_t on_stack = count ? stack_.IndexOf(params->args) : -1;
  if (!make_room(count)) return false;
  first = stack_.TopIndex() + 1;
  if (count == 0) return true;
  const Qel::Variant* args =
      on_stack >= 0 ? static_cast<const Qel::Variant*>(stack_.Cell(on_stack)) : params->args;
  for (int32_t i = 0; i < count; ++i) {
    Variant cell;
    cell.SetWithNoAcquire(args[i]);
    stack_.Push(cell);
  }
  return true;
}

xbool Thread::push_array(uint32_t array, int32_t& first, int32_t& count) {
  const auto* items = dynamic_cast<const ArrayObject*>(HandleSpace::Object(array));
  count = items && items->Entries() > 0 ? items->Entries() : 0;
  if (!make_room(count)) return false;
  // Growing the stack may compact the heap: look the array up again.
  items = dynamic_cast<const ArrayObject*>(HandleSpace::Object(array));
  first = stack_.TopIndex() + 1;
  for (int32_t i = 0; i < count; ++i) {
    Variant cell;
    cell.SetWithNoAcquire(items->Cells()[i]);
    stack_.Push(cell);
  }
  return true;
}

void Thread::move_params(int moved) {
  for (ParamsLink* link = params_chain_; link; link = link->next) {
    link->params->args = reinterpret_cast<Qel::Variant*>(
        reinterpret_cast<uintptr_t>(link->params->args) + static_cast<intptr_t>(moved));
  }
}

xbool Thread::ResolveMemory(int& moved) {
  moved = stack_.ResolveMemory();
  if (moved) move_params(moved);
  return true;
}

}  // namespace Qelvm
