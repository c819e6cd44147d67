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

  void Acquire() { Async::WaitForSemaphore(&m_semaphore); }
  void Release() { Async::PostSemaphore(&m_semaphore); }

 private:
  Async::WiiSemaphore m_semaphore{1};
};

// Holds the lock for a scope when `active` (the manager's thread-safe mode).
class LockGuard {
 public:
  LockGuard(Lock& lock, bool active) : m_lock(active ? &lock : nullptr) {
    if (m_lock != nullptr) m_lock->Acquire();
  }
  ~LockGuard() {
    if (m_lock != nullptr) m_lock->Release();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock* m_lock;
};

}  // namespace Mem
