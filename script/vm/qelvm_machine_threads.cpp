// The machine's script threads: the thread pool, the machine thread that runs calls given
// no thread, the thread list and its lookups, and what items ask of threads.

#include <cstring>
#include <new>

#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_thread.h"
#include "script/vm/qelvm_thread_side.h"

namespace Qelvm {

namespace {

// FindThread("(machine)") returns the machine thread, since that is the name it is given.
constexpr const char* kMachineThreadName = "(machine)";
// The collection an empty thread pool asks for.
constexpr int kCollectFull = 1;

// Routes ThreadSide requests to the Thread objects of whichever machine owns the function being
// called.
class MachineThreadSide final : public ThreadSide {
 public:
  void SetPendingError(Thread* thread, int code) override {
    if (thread) thread->SetPendingCode(code);
  }

  Variant Execute(Thread* thread, uint32_t function, const CallArguments& arguments,
                  uint32_t object) override {
    // With no thread given, the call runs on the machine thread of the machine that owns the
    // function's handle. If neither exists, the result is nil.
    if (!thread) {
      const Machine* machine = HandleSpace::MachineOf(function);
      thread = machine ? machine->MachineThread() : nullptr;
    }
    if (!thread) return {};
    Qel::Variant result = thread->Execute(function, arguments.params, arguments.array, object);
    // The caller takes the result's reference.
    const Variant cell(result.Tag(), result.Payload());
    // The original is cleared without releasing its reference, so that reference moves into the
    // returned cell instead of being dropped when `result` goes out of scope.
    result.RawSetWithNoAcquire(Variant());
    return cell;
  }
};

// A single instance serves every machine, as it keeps no state of its own.
MachineThreadSide s_thread_side;

}  // namespace

bool Machine::init_threads() {
  // The side is installed before any thread is made.
  SetThreadSide(&s_thread_side);
  if (!thread_pool_.Create(static_cast<unsigned>(max_threads_), sizeof(Thread),
                           VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, alignof(Thread)),
                           &BaseMemory())) {
    ReportError("failed to create thread pool of %d threads", max_threads_);
    return false;
  }
  // The machine thread takes the first item from the pool. The extra Acquire keeps it alive for
  // the machine's whole lifetime.
  machine_thread_ = NewQelvmThread(kMachineThreadName, stack_size_);
  if (!machine_thread_) return false;
  machine_thread_->Acquire();
  return true;
}

void Machine::uninit_threads() {
  threads_.Reset();
  machine_thread_ = nullptr;
  // The list is emptied before the pool that holds its threads is deleted.
  thread_pool_.Delete();
}

Thread* Machine::NewQelvmThread(const char* name, int stack_size) {
  void* item = thread_pool_.GetItem();
  if (!item) {
    CollectGarbage(kCollectFull);
    item = thread_pool_.GetItem();
  }
  if (!item) {
    ReportError("No more threads avaiable. Increase thread pool size with SetMaxThreads()");
    return nullptr;
  }
  auto* thread = new (item) Thread(this);
  // A stack_size of 0 means the machine's default stack size.
  if (!thread->Init(name, stack_size ? stack_size : stack_size_, stack_grow_, stack_max_)) {
    thread->Delete();
    return nullptr;
  }
  // New threads join the list that FindThread, GetThread and AttachDebugger walk, and they start
  // with the current debugger hook.
  threads_.AddToTail(thread->ListLink());
  thread->SetDebugger(debugger_);
  return thread;
}

Qel::Handle<Qel::ThreadInterface> Machine::NewThread(const char* name, int stack_size) {
  if (!check_init("NewThread")) return {};
  return Qel::Handle<Qel::ThreadInterface>(NewQelvmThread(name, stack_size));
}

Qel::Handle<Qel::ThreadInterface> Machine::GetThread(int index) const {
  // A negative index is rejected here. Any upper bound is left to the list.
  if (index < 0) return {};
  return Qel::Handle<Qel::ThreadInterface>(static_cast<Thread*>(threads_.GetItem(index)));
}

Qel::Handle<Qel::ThreadInterface> Machine::FindThread(const char* name) const {
  if (!name) return {};
  VUR::VoidListIterator threads(threads_);
  for (void* item = threads.First(); item; item = threads.Next()) {
    auto* thread = static_cast<Thread*>(item);
    // Threads with no name are skipped, so they can never be found by name.
    if (thread->NameText() && std::strcmp(thread->NameText(), name) == 0) {
      return Qel::Handle<Qel::ThreadInterface>(thread);
    }
  }
  return {};
}

Qel::Variant Machine::Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                              Qel::Params* params) {
  // Before init_threads succeeds, or after uninit_threads, there is no machine thread, and the
  // result is nil.
  return machine_thread_ ? machine_thread_->Execute(function, params) : Qel::Variant();
}

Qel::Variant Machine::Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                              const Qel::HBHandle<Qel::ArrayInterface>& arguments) {
  return machine_thread_ ? machine_thread_->Execute(function, arguments) : Qel::Variant();
}

void Machine::AttachDebugger(const DebuggerHook& hook) {
  // The hook is kept for threads made later and is also pushed to every thread that already
  // exists.
  debugger_ = hook;
  VUR::VoidListIterator threads(threads_);
  for (void* item = threads.First(); item; item = threads.Next()) {
    static_cast<Thread*>(item)->SetDebugger(hook);
  }
}

}  // namespace Qelvm
