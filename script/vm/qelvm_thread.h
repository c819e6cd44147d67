#pragma once
// A script thread: one stack of value cells, the call running on it and the chain of its
// callers' saved contexts, the slices and wake time Run honours, the error state, and
// the thread's part in garbage collection. Threads are fixed objects of the machine
// (built in its thread pool); value cells name them by their fixed-object id.
//
// The interpreter (interpret) runs the current context's code. It reads and writes the
// thread directly: context_ (pc, top and live locals stored before anything that can
// call out, everything reloaded after every call and return), stack_, pending_ (the code
// an op leaves), error_, executing_count_ (a sleep op inside Execute does nothing), the
// handle count (Acquire/Release around a run), call_start/call_end, Sleep, Terminate and
// handle_pending_exception.

#include <cstdarg>
#include <cstdint>

#include "script/vm/qel_thread_interface.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_stack.h"
#include "script/vm/qelvm_variant.h"
#include "script/vm/vur_list.h"

namespace Qel {
class ImageInfoInterface;
}

namespace Qelvm {

class FunctionObject;
class StringObject;

namespace Interp {
struct Registers;
enum class Flow : uint8_t;
}  // namespace Interp

class Thread final : public Qel::ThreadInterface {
 public:
  // The name a thread without one shows.
  static constexpr const char* kNoName = "<no name>";
  // The least growth step SetStackGrowSize keeps.
  static constexpr int kLeastGrowSize = 1024;

  explicit Thread(Machine* machine);
  ~Thread() override;

  // Gives the stack a block of stack_size bytes and the thread its name; grow and max
  // sizes are kept as given. False, reported, when the stack cannot be had.
  xbool Init(const char* name, int stack_size, int grow_size, int max_size);

  // The interface.
  void Delete() override;
  void Reset() override;
  uint32_t PCAddress() const override { return context_.pc; }
  Qel::HBHandle<Qel::FunctionInterface> Function() const override;
  Qel::Handle<Qel::HandleInterface> Module() const override;
  Qel::HBHandle<Qel::ObjectInterface> Self() const override;
  xbool Error() const override { return error_ != 0 || pending_ != 0; }
  void ClearError() override {
    error_ = 0;
    pending_ = 0;
  }
  unsigned MemoryUsed() const override;
  void SetExceptionHandler(Qel::ExceptionHandler handler) override { handler_ = handler; }
  void SetExceptionUserData(void* data) override { handler_data_ = data; }
  Qel::ExceptionHandler GetExceptionHandler() const override { return handler_; }
  void* GetExceptionUserData() const override { return handler_data_; }
  void EnableDebuggerExceptions(xbool enable) override { debugger_exceptions_ = enable; }
  Qel::Variant Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                       Qel::Params* params) override;
  Qel::Variant Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                       const Qel::HBHandle<Qel::ArrayInterface>& arguments) override;
  xbool IsExecuting() const override { return executing_count_ != 0; }
  xbool SetEntryPoint(const Qel::HBHandle<Qel::FunctionInterface>& function) override;
  xbool Start(const Qel::HBHandle<Qel::FunctionInterface>& function,
              Qel::Params* params) override;
  xbool Start(const Qel::HBHandle<Qel::FunctionInterface>& function,
              const Qel::HBHandle<Qel::ArrayInterface>& arguments) override;
  xbool Start(Qel::Params* params) override;
  xbool Start(const Qel::HBHandle<Qel::ArrayInterface>& arguments) override;
  xbool Run() override;
  xbool Sleep(int ms) override;
  void Suspend() override { ++suspend_count_; }
  // A thread that is not suspended stays as it is.
  xbool Resume() override {
    if (suspend_count_ > 0) --suspend_count_;
    return suspend_count_ != 0;
  }
  xbool IsSuspended() const override { return suspend_count_ != 0; }
  xbool IsRunning() const override { return running_ != 0; }
  xbool Terminate(const Qel::Variant& value) override;
  xbool SetTimeSlice(unsigned long long microseconds) override;
  xbool SetInstructionSlice(unsigned int instructions) override;
  Qel::Variant Result() const override;
  void ClearResult() override { result_ = Variant(); }
  xbool SetCoroutine(const Qel::HBHandle<Qel::FunctionInterface>& function) override;
  Qel::Variant Call(const Qel::Variant& value) override;
  Qel::Variant Yield(const Qel::Variant& value) override;
  Qel::HBHandle<Qel::StringInterface> Name() const override;
  int State() const override;
  int Type() const override { return type_; }
  unsigned StackSize() const override { return stack_.MemSize(); }
  int StackDepth() const override { return stack_.TopIndex(); }
  Qel::HBHandle<Qel::FunctionInterface> GetEntryPoint() const override;
  Qel::Exception::Action Exception(const char* format, ...) override
      __attribute__((format(printf, 2, 3)));
  void SetStackGrowSize(int bytes) override;
  void SetStackMaxSize(int bytes) override;
  int GetStackGrowSize() const override { return grow_size_; }
  int GetStackMaxSize() const override { return max_size_; }
  Qel::HBHandle<Qel::ObjectInterface> GetThreadObject() override;

  // The one synchronous call behind both Execute forms and an object's member calls:
  // arguments from the argument list, else from the array (a handle id), else none; self
  // the object of a member call (a handle id) or 0. The result holds one reference.
  Qel::Variant Execute(uint32_t function, const Qel::Params* params, uint32_t array,
                       uint32_t self);
  // The same message as Exception, from a va_list.
  Qel::Exception::Action RaiseException(const char* format, va_list args)
      __attribute__((format(printf, 2, 0)));

  // Leaves a code for handle_pending_exception (see qelvm_pending_exception.h).
  void SetPendingCode(int code) { pending_ = code; }
  int PendingCode() const { return pending_; }
  // Raises the pending code's message as an exception; nothing for 0.
  void handle_pending_exception();

  // Calls. args is the cell index of the first argument on this thread's stack; the
  // object of a member call is a handle id or 0; pop_count cells leave the caller's
  // operand stack when the call ends. A script function's frame is entered and its code
  // runs in the interpreter; a native function is called at once and its frame left
  // again, its result pushed when wanted. False, with a code pending, when the frame
  // does not fit (22) or a native has no code (21).
  xbool call_start(uint32_t function, int32_t args, int32_t argc, uint32_t self,
                   int32_t pop_count, bool want_result);
  // Leaves the current call; false when none is active.
  xbool call_end();
  void unwind_stack();
  int Depth() const { return depth_; }
  Context& CurrentContext() { return context_; }
  const Context& CurrentContext() const { return context_; }
  Stack& GetStack() { return stack_; }
  const Stack& GetStack() const { return stack_; }
  uint64_t WakeTime() const { return wake_time_; }

  // Runs the current context's code until the call that started the run returns, a
  // slice runs out (0: none), the script sleeps or an exception is pending.
  void interpret(int instruction_slice, uint64_t time_slice);

  // After the stack block moved (growth or heap compaction): re-reads its address and
  // moves every live native argument list with it. moved receives the distance.
  xbool ResolveMemory(int& moved);

  // The collector's hooks: marking once a cycle, the dependency search once a search.
  void MarkAllItems();
  bool IsMarked() const { return marked_ != 0; }
  bool References(const Variant& cell) override;
  void ClearCollectionFlags() {
    marked_ = 0;
    refs_searched_ = 0;
    refs_found_ = 0;
  }
  void Mark() override { MarkAllItems(); }
  const char* NameText() const override;

  // The link in the machine's thread list; its item is the thread.
  VUR::VoidLink& ListLink() { return link_; }
  void SetDebugger(const DebuggerHook& hook) { debugger_ = hook; }
  const DebuggerHook& Debugger() const { return debugger_; }

 private:
  // A native call's argument list while it points into this stack, newest first.
  struct ParamsLink {
    Qel::Params* params;
    ParamsLink* next;
  };

  // The interpreter's steps around its loop (qelvm_interpreter.cpp): loading a context
  // (its code checked the first time it runs), loading it again at the same instruction
  // after script code ran on this thread, the ops that leave the loop's straight line,
  // and the end of a run.
  bool enter_context(Interp::Registers& r, bool& loaded);
  bool resume_context(Interp::Registers& r, bool& loaded);
  Interp::Flow call_op(Interp::Registers& r, uint8_t byte, bool& loaded);
  Interp::Flow construct_op(Interp::Registers& r, uint32_t type, int32_t first, int32_t argc,
                            bool want, bool& loaded);
  Interp::Flow return_op(Interp::Registers& r, bool& loaded);
  Interp::Flow import_op(Interp::Registers& r, bool& loaded);
  bool sleep_op(const Variant& ms, Interp::Registers& r);
  void leave_run(Interp::Registers& r, bool loaded, bool entry_left);

  FunctionObject* function_object(uint32_t function) const;
  xbool start(uint32_t function, const Qel::Params* params, uint32_t array);
  // Pushes the arguments (no counted references); first and count receive where they
  // lie. False after raising "Stack overflow" when they do not fit.
  xbool push_params(const Qel::Params* params, int32_t& first, int32_t& count);
  xbool push_array(uint32_t array, int32_t& first, int32_t& count);
  // Grows the stack for cells more cells when they are not free; false after raising
  // "Stack overflow".
  xbool make_room(int32_t cells);
  // Moves every live native argument list by the distance the block moved.
  void move_params(int moved);
  xbool call_native(FunctionObject& function, int32_t args, int32_t argc, bool want_result);
  void mark_const_arguments(const FunctionObject& function, int32_t args, int32_t argc);
  // The details block and stack dump of an exception report, each appended at the cursor
  // within the remaining count.
  void get_exception_info(char*& cursor, int& remaining, const char* reason, int& line,
                          int& column, const char*& file) const;
  void append_source(char*& cursor, int& remaining, const Qel::ImageInfoInterface& info,
                     uint32_t laddress, int& line, int& column) const;
  void append_stack_dump(char*& cursor, int& remaining) const;
  // Every context, innermost first and the bottom one last, with its top cell; stops
  // when the visit answers true.
  template <typename Visit>
  void for_each_call(Visit visit) const;
  bool search_references(const Variant& cell) const;

  int type_ = PlainThread;
  Qel::HBHandle<StringObject> name_;
  Stack stack_;
  int error_ = 0;
  int pending_ = 0;
  uint64_t time_slice_ = 0;
  uint32_t instruction_slice_ = 0;
  uint64_t wake_time_ = 0;
  int suspend_count_ = 0;
  int executing_count_ = 0;
  int running_ = 0;
  int marked_ = 0;
  int refs_searched_ = 0;
  int refs_found_ = 0;
  uint32_t entry_point_ = 0;  // uncounted: the thread's marking keeps it
  Variant result_;            // uncounted, as the entry point
  ParamsLink* params_chain_ = nullptr;
  int grow_size_ = 0;
  int max_size_ = 0;
  Context context_;
  int depth_ = 0;
  int saved_depth_ = 0;
  VUR::VoidLink link_{this};
  Qel::ExceptionHandler handler_ = nullptr;
  void* handler_data_ = nullptr;
  xbool debugger_exceptions_ = true;
  uint32_t thread_object_ = 0;  // uncounted, as the entry point
  DebuggerHook debugger_{};
};

}  // namespace Qelvm
