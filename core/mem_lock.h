#pragma once
// The memory manager's lock: an engine semaphore of count 1 used as a mutex, so threads
// blocked on it are seen by the system's scheduler like any other waiter. Not recursive:
// the manager never takes it twice on one path. A member semaphore, so the manager can
// never run unlocked for want of one.

#include "core/async.h"

namespace Mem {

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() { Async::WaitForSemaphore(&semaphore_); }
  void Release() { Async::PostSemaphore(&semaphore_); }

 private:
  Async::WiiSemaphore semaphore_{1};
};

// Holds the lock for a scope when `active` (the manager's thread-safe mode).
class LockGuard {
 public:
  LockGuard(Lock& lock, bool active) : lock_(active ? &lock : nullptr) {
    if (lock_ != nullptr) lock_->Acquire();
  }
  ~LockGuard() {
    if (lock_ != nullptr) lock_->Release();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock* lock_;
};

}  // namespace Mem
