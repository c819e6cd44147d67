// Message queues and the cache calls of the operating-system stand-in.
//
// Two semaphores count the free slots and the queued messages, so every wait is a
// semaphore wait of the scheduler (cancellable, seen by the virtual clock); the ring itself
// changes under a short host lock that no wait is made under.

#include <mutex>

#include "platform/os.h"

namespace Plat::Os {

struct MessageQueueAccess {
  static Semaphore& FreeSlots(MessageQueue& q) { return q.free_slots_; }
  static Semaphore& Messages(MessageQueue& q) { return q.messages_; }

  static void Reset(MessageQueue& q, Message* slots, int32_t capacity) {
    std::lock_guard guard(lock());
    q.slots_ = slots;
    q.capacity_ = slots != nullptr && capacity > 0 ? capacity : 0;
    q.first_ = 0;
    q.count_ = 0;
  }
  static void PushBack(MessageQueue& q, Message message) {
    std::lock_guard guard(lock());
    q.slots_[(q.first_ + q.count_) % q.capacity_] = message;
    ++q.count_;
  }
  static void PushFront(MessageQueue& q, Message message) {
    std::lock_guard guard(lock());
    q.first_ = (q.first_ + q.capacity_ - 1) % q.capacity_;
    q.slots_[q.first_] = message;
    ++q.count_;
  }
  static Message PopFront(MessageQueue& q) {
    std::lock_guard guard(lock());
    const Message message = q.slots_[q.first_];
    q.first_ = (q.first_ + 1) % q.capacity_;
    --q.count_;
    return message;
  }
  static int32_t Capacity(MessageQueue& q) {
    std::lock_guard guard(lock());
    return q.capacity_;
  }

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
};

namespace {

using Access = MessageQueueAccess;

// Takes one count of the semaphore: waiting for it, or only when there is one.
bool take(Semaphore& semaphore, int32_t flags) {
  if (flags == kMessageBlock) {
    WaitSemaphore(semaphore);
    return true;
  }
  return TryWaitSemaphore(semaphore) > 0;
}

bool put(MessageQueue& queue, Message message, int32_t flags, bool in_front) {
  if (Access::Capacity(queue) == 0 || !take(Access::FreeSlots(queue), flags)) return false;
  if (in_front) {
    Access::PushFront(queue, message);
  } else {
    Access::PushBack(queue, message);
  }
  SignalSemaphore(Access::Messages(queue));
  return true;
}

}  // namespace

void InitMessageQueue(MessageQueue& queue, Message* slots, int32_t capacity) {
  Access::Reset(queue, slots, capacity);
  InitSemaphore(Access::FreeSlots(queue), Access::Capacity(queue));
  InitSemaphore(Access::Messages(queue), 0);
}

bool SendMessage(MessageQueue& queue, Message message, int32_t flags) {
  return put(queue, message, flags, false);
}

bool JamMessage(MessageQueue& queue, Message message, int32_t flags) {
  return put(queue, message, flags, true);
}

bool ReceiveMessage(MessageQueue& queue, Message* message, int32_t flags) {
  if (Access::Capacity(queue) == 0 || !take(Access::Messages(queue), flags)) return false;
  const Message received = Access::PopFront(queue);
  if (message != nullptr) *message = received;
  SignalSemaphore(Access::FreeSlots(queue));
  return true;
}

void LcEnable() {}
void LcDisable() {}
void DcInvalidateRange(void*, uint32_t) {}
void DcFlushRange(void*, uint32_t) {}

}  // namespace Plat::Os
