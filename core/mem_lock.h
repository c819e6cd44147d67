#pragma once
// The memory manager's lock. A host mutex serves until the engine's own semaphores exist;
// this is the only place that knows which it is. Not recursive: the manager never takes it
// twice on one path.

#include <mutex>

namespace Mem {

class Lock {
 public:
  void Acquire() { m_mutex.lock(); }
  void Release() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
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
