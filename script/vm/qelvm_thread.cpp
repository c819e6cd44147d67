/*
 * Implements the host-facing side of a script thread: registration as a fixed object of the
 * machine, synchronous calls through Execute, and the started life cycle of start, Run slices,
 * Sleep and Terminate. Execute and start both push arguments, enter the call with call_start and
 * leave any script frame to interpret. Execute then pops the result and unwinds at once, while a
 * started thread keeps its frames for later Run calls. executing_count_, running_, suspend_count_,
 * wake_time_ and error_/pending_ together decide what Run, Start, Terminate and State allow.
 */
#include "script/vm/qelvm_thread.h"

#include <typeinfo>

#include "script/vm/qel_module_interface.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/vur_time.h"

namespace Qelvm {

namespace {

// Where the class of the script objects that stand for threads comes from.
constexpr const char* kThreadsModule = "qel:threads";
constexpr const char* kThreadClass = "ThreadClass";
constexpr const char* kHandleMember = "Handle";

uint64_t now() { return VUR::Time::the_time->Now(); }

}  // namespace

// The stack learns its owner before anything runs. A fixed id of 0 is treated as failure by Init.
Thread::Thread(Machine* machine) : Qel::ThreadInterface(machine) {
  stack_.set_thread(this, machine);
  fixed_id_ = machine->AddFixedObject(this);
}

// Reset unwinds frames and clears the counts before the thread is unlinked from the machine's list
// and its fixed-object slot is freed.
Thread::~Thread() {
  Reset();
  link_.Remove();
  machine_->RemoveFixedObject(fixed_id_);
}

// Growth limits reach the stack before its block is made. The fresh Context is based at the
// stack's frame base and depth_ starts at 0, so call_end and unwind_stack see no frames.
xbool Thread::Init(const char* name, int stack_size, int grow_size, int max_size) {
  grow_size_ = grow_size;
  max_size_ = max_size;
  stack_.SetGrowth(grow_size_, max_size_);
  if (!fixed_id_ || !stack_.Init(stack_size)) {
    machine_->ReportError("Failed to create stack for thread:%s", name ? name : kNoName);
    return false;
  }
  context_ = Context();
  context_.base_index = stack_.FrameBaseIndex();
  depth_ = 0;
  name_ = machine_->GetQelvmString(name, nullptr);
  return true;
}

// The memory belongs to the machine's thread pool, so the destructor is run explicitly. machine_
// is read first because the object is dead after ~Thread.
void Thread::Delete() {
  Machine* machine = machine_;
  this->~Thread();
  machine->ReturnThreadItem(this);
}

// Clearing executing_count_ here is why Execute decrements only a positive count.
void Thread::Reset() {
  unwind_stack();
  ClearError();
  suspend_count_ = 0;
  executing_count_ = 0;
  running_ = 0;
  marked_ = 0;
  ClearResult();
}

FunctionObject* Thread::function_object(uint32_t function) const {
  // Every call asks this: the class is final, so comparing the exact type answers what a
  // dynamic_cast would, without its search.
  Qel::HandleInterface* object = HandleSpace::Object(function);
  return object && typeid(*object) == typeid(FunctionObject) ? static_cast<FunctionObject*>(object)
                                                             : nullptr;
}

Qel::HBHandle<Qel::FunctionInterface> Thread::Function() const {
  return Qel::HBHandle<Qel::FunctionInterface>(context_.function);
}

// The context holds the module as a fixed-object id, so it is found through the machine's
// fixed-object table, not the handle space.
Qel::Handle<Qel::HandleInterface> Thread::Module() const {
  return Qel::Handle<Qel::HandleInterface>(machine_->FixedObject(context_.module));
}

Qel::HBHandle<Qel::ObjectInterface> Thread::Self() const {
  return Qel::HBHandle<Qel::ObjectInterface>(context_.self);
}

unsigned Thread::MemoryUsed() const { return stack_.MemSize() + sizeof(Thread); }

Qel::Variant Thread::Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                             Qel::Params* params) {
  return Execute(function.GetHandle(), params, 0, 0);
}

Qel::Variant Thread::Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                             const Qel::HBHandle<Qel::ArrayInterface>& arguments) {
  return Execute(function.GetHandle(), nullptr, arguments.GetHandle(), 0);
}

Qel::Variant Thread::Execute(uint32_t function, const Qel::Params* params, uint32_t array,
                             uint32_t self) {
  ++executing_count_;
  Qel::Variant result;
  // Whatever happens, the arguments pushed here do not outlive the call.
  const int32_t top = stack_.TopIndex();
  int32_t first = 0;
  int32_t count = 0;
  // An array handle is used instead of params when given. A null function pushes nothing, and the
  // result stays empty.
  const bool pushed = function && (array ? push_array(array, first, count)
                                         : push_params(params, first, count));
  if (pushed) {
    // depth_ is 0 during the call, so unwind_stack leaves only the frames this call entered. For
    // example, at depth 3 the callee runs at depth 1, unwinding returns to 0, and depth_ becomes 3
    // again.
    const int depth = depth_;
    depth_ = 0;
    ClearError();
    // pop_count equals count, so the pushed arguments leave with the frame. want_result makes a
    // native push its result.
    if (call_start(function, first, count, self, count, true)) {
      // A native has already run; a script function's frame waits for the interpreter.
      if (depth_ > 0) {
        context_.thread_entry = true;
        // Zero slices set no instruction or time limit.
        interpret(0, 0);
      }
      // The result is the cell left above the frame base. On an error, or with nothing above the
      // base, it stays empty.
      if (!Error() && stack_.TopIndex() > stack_.FrameBaseIndex()) {
        result = *stack_.Top();
        stack_.Pop();
      }
      unwind_stack();
    } else if (pending_ && !error_) {
      handle_pending_exception();
    }
    depth_ = depth;
  }
  // Drops any arguments still above the old top, for example when the call never started.
  if (stack_.TopIndex() > top) stack_.SetTopIndex(top);
  // A Reset inside the call has already cleared the count.
  if (executing_count_ > 0) --executing_count_;
  return result;
}

xbool Thread::SetEntryPoint(const Qel::HBHandle<Qel::FunctionInterface>& function) {
  if (running_) {
    machine_->ReportError("Thread must be in terminated state before entry point can be set");
    return false;
  }
  FunctionObject* entry = function_object(function.GetHandle());
  // A handle that is not a function is accepted and changes nothing. Only natives are refused.
  if (!entry) return true;
  if (entry->IsNative()) {
    machine_->ReportError("Cannot set a native function as a thread entry point");
    return false;
  }
  entry_point_ = function.GetHandle();
  return true;
}

xbool Thread::Start(const Qel::HBHandle<Qel::FunctionInterface>& function, Qel::Params* params) {
  return start(function.GetHandle(), params, 0);
}

xbool Thread::Start(const Qel::HBHandle<Qel::FunctionInterface>& function,
                    const Qel::HBHandle<Qel::ArrayInterface>& arguments) {
  return start(function.GetHandle(), nullptr, arguments.GetHandle());
}

xbool Thread::Start(Qel::Params* params) { return start(entry_point_, params, 0); }

xbool Thread::Start(const Qel::HBHandle<Qel::ArrayInterface>& arguments) {
  return start(entry_point_, nullptr, arguments.GetHandle());
}

xbool Thread::start(uint32_t function, const Qel::Params* params, uint32_t array) {
  if (running_) {
    machine_->ReportError("Thread already running");
    return false;
  }
  FunctionObject* entry = function_object(function);
  if (!entry) {
    machine_->ReportError("Cannot start thread - no entry point");
    return false;
  }
  if (entry->IsNative()) {
    machine_->ReportError("Cannot set a native function as a thread entry point");
    return false;
  }
  // This is set before the executing check, so a start refused there still changes the entry
  // point.
  entry_point_ = function;
  if (executing_count_) {
    machine_->ReportError(
        "Thread can not be started while code is currently executing on the thread");
    return false;
  }
  ClearError();
  // saved_depth_ keeps any enclosing depth, and Terminate restores it.
  saved_depth_ = depth_;
  depth_ = 0;
  const int32_t top = stack_.TopIndex();
  int32_t first = 0;
  int32_t count = 0;
  if (!(array ? push_array(array, first, count) : push_params(params, first, count))) {
    return false;
  }
  running_ = 1;
  type_ = PlainThread;
  // Only an entered frame whose context has a module counts as started. Its code waits for Run to
  // interpret it.
  if (call_start(entry_point_, first, count, 0, count, false) && context_.module) {
    context_.thread_entry = true;
    return true;
  }
  if (pending_ && !error_) handle_pending_exception();
  // running_ was already set, so Terminate is what unwinds the entered frames and clears it.
  Terminate(Qel::Nil);
  // The arguments of a call that was never entered go as well.
  stack_.SetTopIndex(top);
  return false;
}

// True means the host should call Run again. A suspended or still-sleeping thread answers true
// without running.
xbool Thread::Run() {
  // Refused before a start, inside a synchronous Execute, for coroutines, and after an error.
  if (!running_ || executing_count_ || type_ == Coroutine || error_) return false;
  if (suspend_count_) return true;
  if (wake_time_) {
    // For example, after Sleep(250) at time T, Run answers true until Now reaches T + 250,000,
    // then clears the wake time and runs one slice.
    if (now() < wake_time_) return true;
    wake_time_ = 0;
  }
  interpret(static_cast<int>(instruction_slice_), time_slice_);
  // False once the script ended (running_ cleared) or raised.
  return running_ && !Error();
}

xbool Thread::Sleep(int ms) {
  // A clock reading of 0 fails too, since 0 in wake_time_ means not sleeping.
  if (ms == 0) return false;
  wake_time_ = now();
  if (wake_time_ == 0) return false;
  // ms * 1000000 / 1000, so 250 ms adds 250,000.
  wake_time_ += static_cast<uint64_t>(static_cast<int64_t>(ms)) * 1000000u / 1000u;
  return true;
}

xbool Thread::Terminate(const Qel::Variant& value) {
  // The frames belong to the synchronous call, so it cannot end them.
  if (executing_count_) {
    Exception("Cannot terminate thread from a synchronous call");
    return false;
  }
  // A thread that is not running answers true and keeps its earlier result.
  if (running_) {
    running_ = 0;
    unwind_stack();
    StoreCell(result_, value);
    depth_ = saved_depth_;
    ClearError();
  }
  return true;
}

xbool Thread::SetTimeSlice(unsigned long long microseconds) {
  time_slice_ = microseconds;
  return true;
}

xbool Thread::SetInstructionSlice(unsigned int instructions) {
  instruction_slice_ = instructions;
  return true;
}

Qel::Variant Thread::Result() const {
  Qel::Variant result;
  result = result_;
  return result;
}

xbool Thread::SetCoroutine(const Qel::HBHandle<Qel::FunctionInterface>& function) {
  if (running_) {
    machine_->ReportError("Thread already running");
    return false;
  }
  FunctionObject* entry = function_object(function.GetHandle());
  // Unlike SetEntryPoint, a handle that is not a function answers false.
  if (!entry) return false;
  if (entry->IsNative()) {
    machine_->ReportError("Native functions cannot be used as co-routines");
    return false;
  }
  type_ = Coroutine;
  entry_point_ = function.GetHandle();
  return true;
}

// Coroutines are marked and skipped by Run; nothing transfers control to or from one.
Qel::Variant Thread::Call(const Qel::Variant&) {
  if (type_ != Coroutine) Exception("Calling thread that is not a co-routine");
  return {};
}

Qel::Variant Thread::Yield(const Qel::Variant&) {
  if (type_ != Coroutine) Exception("Yielding thread that is not a co-routine");
  return {};
}

Qel::HBHandle<Qel::StringInterface> Thread::Name() const {
  if (name_) return Qel::HBHandle<Qel::StringInterface>(name_);
  return machine_->GetString(kNoName);
}

const char* Thread::NameText() const { return name_ ? name_->Text() : nullptr; }

int Thread::State() const {
  // The order sets priority: a suspended thread with an error reports Excepted, and a suspended
  // running thread reports Suspended.
  if (error_) return Excepted;
  if (suspend_count_) return Suspended;
  if (executing_count_ || running_) return Running;
  return Idle;
}

Qel::HBHandle<Qel::FunctionInterface> Thread::GetEntryPoint() const {
  return Qel::HBHandle<Qel::FunctionInterface>(entry_point_);
}

void Thread::SetStackGrowSize(int bytes) {
  // For example, 100 becomes 1024.
  grow_size_ = bytes < kLeastGrowSize ? kLeastGrowSize : bytes;
  stack_.SetGrowth(grow_size_, max_size_);
}

void Thread::SetStackMaxSize(int bytes) {
  max_size_ = bytes;
  stack_.SetGrowth(grow_size_, max_size_);
}

// After the first success the handle id is cached. A failure returns null and is tried again on
// the next call.
Qel::HBHandle<Qel::ObjectInterface> Thread::GetThreadObject() {
  if (thread_object_) return Qel::HBHandle<Qel::ObjectInterface>(thread_object_);
  const Qel::Handle<Qel::ModuleInterface> module =
      machine_->ImportModule(kThreadsModule, Qel::Handle<Qel::ThreadInterface>(this));
  // A namespace that is not an Assoc leaves names null, and that fails below.
  auto* names = module ? dynamic_cast<Assoc*>(HandleSpace::Object(module->NamespaceHandle()))
                       : nullptr;
  Qel::Variant type;
  Qel::HBHandle<Qel::ClassInterface> thread_class;
  if (!names || !names->GetValueByIdentString(kThreadClass, type) || !type.Get(thread_class)) {
    return {};
  }
  Qel::HBHandle<Qel::ObjectInterface> object =
      machine_->NewObject(thread_class, static_cast<Qel::Params*>(nullptr));
  if (!object) return object;
  Qel::Variant key;
  // The new object's Handle member holds this thread, so script code can reach it from the object.
  key = machine_->GetIdent(kHandleMember);
  Qel::Variant self;
  self = Qel::Handle<Qel::ThreadInterface>(this);
  object->SetValueByKey(key, self);
  thread_object_ = object.GetHandle();
  return object;
}

}  // namespace Qelvm
