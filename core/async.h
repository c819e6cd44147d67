#pragma once
// The engine's threads, semaphores and sleeping, over the operating system's.
//
// Threads are made suspended and run from Start. Priority classes run from 0 (least
// urgent) to 5 (most urgent). Semaphores count; with a count of 1 they serve as mutexes.
// The objects come from the C library heap, not the memory manager, which locks with them.

#include <cstdint>

#include "platform/os.h"

namespace Async {

class Thread {
 public:
  using Entry = void (*)(void* argument);

  // What a creator fills in.
  struct Data {
    const char* name = nullptr;
    int priority = 0;  // class, 0 to 5
    Entry entry = nullptr;
    void* stack = nullptr;  // lowest address of the stack memory
    uint32_t stack_size = 0;
    void* argument = nullptr;
    uint32_t reserved = 0;
  };

  virtual ~Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Blocks until the thread ends; 0.
  virtual int WaitForEnd() = 0;
  // Lets the created thread run; 0.
  virtual int Start() = 0;
  // True when the system refused the call.
  virtual bool Suspend() = 0;
  virtual bool Resume() = 0;

  const Data& GetData() const { return data_; }

 protected:
  explicit Thread(const Data& data) : data_(data) {}

 private:
  Data data_;
};

class WiiThread final : public Thread {
 public:
  explicit WiiThread(const Data& data) : Thread(data) {}

  int WaitForEnd() override;
  int Start() override;
  bool Suspend() override;
  bool Resume() override;

  Plat::Os::Thread& GetOsThread() { return os_thread_; }

 private:
  Plat::Os::Thread os_thread_;
};

class Semaphore {
 public:
  Semaphore() = default;
  virtual ~Semaphore() = default;
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
};

class WiiSemaphore final : public Semaphore {
 public:
  explicit WiiSemaphore(int count) : os_semaphore_(count) {}

  Plat::Os::Semaphore& GetOsSemaphore() { return os_semaphore_; }

 private:
  Plat::Os::Semaphore os_semaphore_;
};

// The system thread priority of a priority class: 0 to 5 give 31, 20, 15, 10, 5, 1 (lower
// is more urgent); any other class gives 16.
int PriorityOfClass(int priority_class);

// A suspended thread with the class's priority, the entry and argument, and the stack
// whose top is stack + size; null when the system refuses it (or `data` is null).
Thread* CreateThread(Thread::Data* data);
// Cancels the thread, waits for it to stop and deletes it. Null is allowed.
void DestroyThread(Thread* thread);
// A worker: CreateThread with these settings, stored in `slot` before Start so that the
// worker may use its own handle at once; false (slot null) when it cannot be made.
bool StartThread(Thread*& slot, const char* name, int priority_class, Thread::Entry entry,
                 void* argument, void* stack, uint32_t stack_size);

// A semaphore whose count starts at `count`; the first argument is not used.
Semaphore* CreateSemaphore(int unused, int count);
// Null is allowed.
void DestroySemaphore(Semaphore* semaphore);
// Blocks until the count is positive, then lowers it. Does nothing for null.
void WaitForSemaphore(Semaphore* semaphore);
// Raises the count, waking one waiter. Does nothing for null.
void PostSemaphore(Semaphore* semaphore);

// Sleeps the calling thread for that many milliseconds.
void Sleep(unsigned int milliseconds);

// Holds a semaphore used as a mutex (count 1) for a scope.
class Locked {
 public:
  explicit Locked(Semaphore* lock) : lock_(lock) { WaitForSemaphore(lock_); }
  ~Locked() { PostSemaphore(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Semaphore* lock_;
};

}  // namespace Async
