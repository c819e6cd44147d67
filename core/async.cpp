/*
 * Maps the engine's threads and semaphores onto Plat::Os calls. The free functions create the
 * concrete thread and semaphore types, and later calls cast the base pointer back to reach the
 * system object inside. A thread is created suspended and runs only from Start; DestroyThread
 * cancels it, joins it, then deletes it.
 */
#include "core/async.h"

#include <cstddef>
#include <new>

namespace Async {

namespace {

// Valid only for semaphores made by CreateSemaphore, since the static_cast takes the concrete type
// for granted.
Plat::Os::Semaphore& os_semaphore_of(Semaphore& semaphore) {
  return static_cast<WiiSemaphore&>(semaphore).GetOsSemaphore();
}

}  // namespace

int PriorityOfClass(int priority_class) {
  // For example, class 2 gives 15, while a class such as -1 or 6 falls back to 16.
  static constexpr int kPriorities[] = {31, 20, 15, 10, 5, 1};
  if (priority_class < 0 || priority_class > 5) return 16;
  return kPriorities[priority_class];
}

int WiiThread::WaitForEnd() {
  Plat::Os::JoinThread(os_thread_);
  return 0;
}

int WiiThread::Start() {
  Plat::Os::ResumeThread(os_thread_);
  return 0;
}

bool WiiThread::Suspend() { return Plat::Os::SuspendThread(os_thread_) == -1; }

bool WiiThread::Resume() { return Plat::Os::ResumeThread(os_thread_) == -1; }

Thread* CreateThread(Thread::Data* data) {
  if (data == nullptr) return nullptr;
  auto* thread = new (std::nothrow) WiiThread(*data);
  if (thread == nullptr) return nullptr;
  // The system takes the stack's top address: an 8192-byte stack at S is passed as S + 8192.
  void* stack_top =
      data->stack == nullptr ? nullptr : static_cast<std::byte*>(data->stack) + data->stack_size;
  if (!Plat::Os::CreateThread(thread->GetOsThread(), data->entry, data->argument, stack_top,
                              data->stack_size, PriorityOfClass(data->priority))) {
    delete thread;
    return nullptr;
  }
  return thread;
}

bool StartThread(Thread*& slot, const char* name, int priority_class, Thread::Entry entry,
                 void* argument, void* stack, uint32_t stack_size) {
  Thread::Data data;
  data.name = name;
  data.priority = priority_class;
  data.entry = entry;
  data.stack = stack;
  data.stack_size = stack_size;
  data.argument = argument;
  slot = CreateThread(&data);
  if (slot == nullptr) return false;
  slot->Start();
  return true;
}

void DestroyThread(Thread* thread) {
  if (thread == nullptr) return;
  Plat::Os::Thread& os_thread = static_cast<WiiThread*>(thread)->GetOsThread();
  // The join waits until the cancelled thread has stopped, so the delete never frees the object of
  // a thread that is still running.
  Plat::Os::CancelThread(os_thread);
  Plat::Os::JoinThread(os_thread);
  delete thread;
}

Semaphore* CreateSemaphore(int /*unused*/, int count) {
  return new (std::nothrow) WiiSemaphore(count);
}

void DestroySemaphore(Semaphore* semaphore) { delete semaphore; }

void WaitForSemaphore(Semaphore* semaphore) {
  if (semaphore != nullptr) Plat::Os::WaitSemaphore(os_semaphore_of(*semaphore));
}

void PostSemaphore(Semaphore* semaphore) {
  if (semaphore != nullptr) Plat::Os::SignalSemaphore(os_semaphore_of(*semaphore));
}

void Sleep(unsigned int milliseconds) {
  Plat::Os::SleepTicks(Plat::Os::MillisecondsToTicks(milliseconds));
}

}  // namespace Async
