// Threads, semaphores, sleeping and the time base of the operating-system stand-in.
//
// One scheduler holds every thread's state under one lock. Each waiting thread sleeps on its
// own condition variable, and whoever ends a wait (a resume, a signal, the clock, the end of
// a joined thread, a cancel) marks the waiter runnable itself, so the count of running
// threads is exact at every moment: that count is what lets the virtual clock jump ahead
// only when nobody could still act before the next wake-up.
//
// Taking turns (Plat::Test::TakeTurns): the host runs one of the stand-in's threads at a time,
// as the console's one processor does. The thread whose turn it is runs until it waits in the
// stand-in (a sleep, a semaphore, a suspend, a join) or ends; then the turn goes to the most
// urgent runnable thread, the one that became runnable first among equals. A thread made
// runnable meanwhile waits for its turn; nobody is interrupted. Every switch is so fixed by
// what the threads do, never by the host's scheduler, and with the virtual clock a run is
// the same every time: a job a thread hands to a worker runs when the thread next waits.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os.h"

namespace Plat::Os {

namespace {

enum class Wait : uint8_t { none, suspended, sleeping, semaphore, joining };

}  // namespace

struct ThreadRecord {
  // A host thread nobody joined is let go with its last record.
  ~ThreadRecord() {
    if (host_held) pthread_detach(host);
  }

  std::condition_variable wake;
  Wait wait = Wait::none;
  bool registered = false;
  bool cancelled = false;
  bool ended = false;
  // Above 0: suspended. -1: a resume came while it ran; its next suspend returns at once.
  int32_t suspend_count = 0;
  int priority = 16;
  ThreadEntry entry = nullptr;
  void* argument = nullptr;

  Time deadline = 0;                          // while sleeping
  Semaphore* semaphore = nullptr;             // while queued on one
  ThreadRecord* next_waiter = nullptr;        // in that semaphore's queue
  const ThreadRecord* join_target = nullptr;  // while joining

  pthread_t host{};        // the host thread of a created thread,
  bool host_held = false;  // until a joiner reaps it
};

struct ThreadAccess {
  static std::shared_ptr<ThreadRecord>& Record(Thread& thread) { return thread.record_; }
  static const std::shared_ptr<ThreadRecord>& Record(const Thread& thread) {
    return thread.record_;
  }
};

struct SemaphoreAccess {
  static int32_t& Count(Semaphore& semaphore) { return semaphore.count_; }
  static ThreadRecord*& First(Semaphore& semaphore) { return semaphore.first_waiter_; }
  static ThreadRecord*& Last(Semaphore& semaphore) { return semaphore.last_waiter_; }
};

namespace {

using Lock = std::unique_lock<std::mutex>;
using Clock = std::chrono::steady_clock;

inline constexpr Time kNever = std::numeric_limits<Time>::max();

// Thrown where a cancelled thread stops; only the thread's own start frame catches it, so
// its host stack unwinds and the host thread ends.
struct Cancelled {};

Time add_saturating(Time a, Time b) { return b > kNever - a ? kNever : a + b; }

// 1 tick is 4000 / 243 ns.
Time ticks_from_nanoseconds(uint64_t ns) { return ns / 4000 * 243 + ns % 4000 * 243 / 4000; }

std::chrono::nanoseconds nanoseconds_from_ticks(Time ticks) {
  constexpr Time kLongestWait = 3600ull * kTimerClock;  // the waiter looks again after that
  return std::chrono::nanoseconds(std::min(ticks, kLongestWait) * 4000 / 243);
}

class Scheduler {
 public:
  std::mutex& Mutex() { return mutex_; }

  // Everything below expects the lock held.

  Time Now() const {
    if (!host_clock_) return virtual_now_;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - host_start_);
    return host_start_ticks_ + ticks_from_nanoseconds(static_cast<uint64_t>(elapsed.count()));
  }

  bool OnHostClock() const { return host_clock_; }

  // From now on the threads take turns, the caller's first; or they all run again at once.
  void TakeTurns(bool on) {
    if (on == turns_) return;
    turns_ = on;
    turn_ = on ? &Self() : nullptr;
    for (ThreadRecord* waiting : ready_) waiting->wake.notify_one();
    ready_.clear();
  }

  void UseHostClock() {
    if (host_clock_) return;
    host_start_ticks_ = virtual_now_;
    host_start_ = Clock::now();
    host_clock_ = true;
    // Sleepers switch to timed waits.
    for (ThreadRecord* thread : threads_) {
      if (thread->wait == Wait::sleeping) thread->wake.notify_one();
    }
  }

  void UseVirtualClock() {
    if (!host_clock_) return;
    virtual_now_ = Now();
    host_clock_ = false;
    wake_due_sleepers();
    advance_if_idle();
  }

  void SetVirtualTime(Time now) {
    if (host_clock_) return;
    virtual_now_ = now;
    wake_due_sleepers();
  }

  // Joins a thread to those the scheduler knows; `running` unless it starts out suspended.
  void Add(ThreadRecord& thread) {
    threads_.push_back(&thread);
    thread.registered = true;
    if (thread.wait != Wait::none) return;
    ++running_;
    if (turns_ && turn_ == nullptr) turn_ = &thread;
  }

  void Remove(ThreadRecord& thread) {
    if (!thread.registered) return;
    threads_.erase(std::find(threads_.begin(), threads_.end(), &thread));
    thread.registered = false;
    ready_.erase(std::remove(ready_.begin(), ready_.end(), &thread), ready_.end());
    if (turn_ == &thread) pass_turn();
    if (thread.wait == Wait::none) {
      --running_;
      blocked_changed_.notify_all();
      advance_if_idle();
    }
  }

  // The calling thread's record; a thread the stand-in did not create is taken in on its
  // first call and let go when it exits.
  ThreadRecord& Self();

  // Ends a wait from outside: the thread counts as running from this moment.
  void MakeRunnable(ThreadRecord& thread) {
    if (thread.wait == Wait::none) return;
    thread.wait = Wait::none;
    if (thread.registered) {
      ++running_;
      if (turns_) queue_for_turn(thread);
    }
    thread.wake.notify_one();
  }

  // Waits until it is the calling thread's turn; at once when the threads do not take turns.
  void AwaitTurn(Lock& lock, ThreadRecord& self) {
    while (turns_ && self.registered && !self.ended && turn_ != &self) self.wake.wait(lock);
  }

  // Blocks the calling thread until another thread (or the clock) ends the wait. A thread
  // suspended from outside stops here first; a cancelled one never comes back.
  void Block(Lock& lock, ThreadRecord& self, Wait wait) {
    if (self.cancelled) Park(lock, self);
    if (wait != Wait::suspended && self.suspend_count > 0) Block(lock, self, Wait::suspended);
    self.wait = wait;
    --running_;
    blocked_changed_.notify_all();
    if (turn_ == &self) pass_turn();
    advance_if_idle();
    while (self.wait != Wait::none && !self.ended) {
      if (self.wait == Wait::sleeping && host_clock_) {
        const Time now = Now();
        if (now >= self.deadline) {
          MakeRunnable(self);
          break;
        }
        self.wake.wait_for(lock, nanoseconds_from_ticks(self.deadline - now));
      } else {
        self.wake.wait(lock);
      }
    }
    AwaitTurn(lock, self);
    if (self.cancelled) Park(lock, self);
    if (wait != Wait::suspended && self.suspend_count > 0) Block(lock, self, Wait::suspended);
  }

  // The thread has stopped for good: joiners go on, and it is no longer counted.
  void Finish(ThreadRecord& thread) {
    if (thread.ended) return;
    thread.ended = true;
    for (ThreadRecord* other : threads_) {
      if (other->wait == Wait::joining && other->join_target == &thread) MakeRunnable(*other);
    }
    Remove(thread);
  }

  // A cancelled thread stops here and never runs again: its host thread ends.
  [[noreturn]] void Park(Lock& lock, ThreadRecord& self) {
    leave_semaphore(self);
    Finish(self);
    lock.unlock();
    throw Cancelled{};
  }

  void Cancel(Lock& lock, ThreadRecord& thread) {
    if (thread.ended) return;
    thread.cancelled = true;
    if (&thread == &Self()) Park(lock, thread);
    if (thread.wait == Wait::none) return;  // running: it stops at its next wait
    // Blocked: it is over now; its host thread ends on waking.
    leave_semaphore(thread);
    Finish(thread);
    thread.wake.notify_one();
  }

  void EnqueueWaiter(Semaphore& semaphore, ThreadRecord& self) {
    self.semaphore = &semaphore;
    self.next_waiter = nullptr;
    ThreadRecord*& last = SemaphoreAccess::Last(semaphore);
    (last == nullptr ? SemaphoreAccess::First(semaphore) : last->next_waiter) = &self;
    last = &self;
  }

  // Hands one count to the first waiter; false when nobody waits.
  bool GrantFirstWaiter(Semaphore& semaphore) {
    ThreadRecord* first = SemaphoreAccess::First(semaphore);
    if (first == nullptr) return false;
    unlink_waiter(semaphore, *first);
    MakeRunnable(*first);
    return true;
  }

  // Taking turns, the caller lends its turn to the others meanwhile and takes it back once
  // they all wait.
  void WaitUntilOthersBlocked(Lock& lock) {
    ThreadRecord& self = Self();
    const bool lend = turn_ == &self;
    if (lend) pass_turn();
    blocked_changed_.wait(lock, [this, &self] { return running_ <= 1 && (turn_ == nullptr || turn_ == &self); });
    if (lend) turn_ = &self;
  }

 private:
  void queue_for_turn(ThreadRecord& thread) {
    ready_.push_back(&thread);
    if (turn_ == nullptr && !gathering_) pass_turn();
  }

  // The turn goes to the most urgent thread waiting for one, the earliest among equals; to
  // nobody when none waits.
  void pass_turn() {
    turn_ = nullptr;
    if (ready_.empty()) {
      blocked_changed_.notify_all();
      return;
    }
    auto next = std::min_element(ready_.begin(), ready_.end(), [](const ThreadRecord* a, const ThreadRecord* b) {
      return a->priority < b->priority;
    });
    turn_ = *next;
    ready_.erase(next);
    turn_->wake.notify_one();
  }

  // A waiter that stops for good leaves its semaphore's queue.
  void leave_semaphore(ThreadRecord& thread) {
    if (thread.semaphore != nullptr) {
      unlink_waiter(*thread.semaphore, thread);
    }
  }

  void unlink_waiter(Semaphore& semaphore, ThreadRecord& thread) {
    ThreadRecord** link = &SemaphoreAccess::First(semaphore);
    ThreadRecord* previous = nullptr;
    while (*link != nullptr && *link != &thread) {
      previous = *link;
      link = &(*link)->next_waiter;
    }
    if (*link == nullptr) return;
    *link = thread.next_waiter;
    if (SemaphoreAccess::Last(semaphore) == &thread) SemaphoreAccess::Last(semaphore) = previous;
    thread.next_waiter = nullptr;
    thread.semaphore = nullptr;
  }

  // Taking turns, the turn goes to the most urgent of them once all are runnable.
  void wake_due_sleepers() {
    const Time now = Now();
    gathering_ = true;
    for (ThreadRecord* thread : threads_) {
      if (thread->wait == Wait::sleeping && thread->deadline <= now) MakeRunnable(*thread);
    }
    gathering_ = false;
    if (turns_ && turn_ == nullptr) pass_turn();
  }

  // With every known thread blocked, nothing can happen before the earliest wake-up, so
  // virtual time jumps there.
  void advance_if_idle() {
    if (host_clock_ || running_ != 0) return;
    Time earliest = kNever;
    bool any = false;
    for (const ThreadRecord* thread : threads_) {
      if (thread->wait == Wait::sleeping) {
        earliest = std::min(earliest, thread->deadline);
        any = true;
      }
    }
    if (!any) return;
    virtual_now_ = std::max(virtual_now_, earliest);
    wake_due_sleepers();
  }

  std::mutex mutex_;
  std::condition_variable blocked_changed_;
  std::vector<ThreadRecord*> threads_;
  int running_ = 0;

  bool turns_ = false;
  bool gathering_ = false;            // several threads are being made runnable at once
  ThreadRecord* turn_ = nullptr;      // the thread whose turn it is, when they take turns
  std::vector<ThreadRecord*> ready_;  // runnable, waiting for a turn, in the order they came

  bool host_clock_ = false;
  Time virtual_now_ = 0;
  Time host_start_ticks_ = 0;
  Clock::time_point host_start_;
};

// Never destroyed: threads may outlive the program's static objects.
Scheduler& scheduler() {
  static Scheduler* const instance = new Scheduler;
  return *instance;
}

// The record of the thread running this code, when the stand-in created it.
thread_local ThreadRecord* t_current = nullptr;

// A host thread the stand-in did not create, known from its first call until it exits.
class ForeignThread {
 public:
  ForeignThread() : record_(std::make_shared<ThreadRecord>()) {
    scheduler().Add(*record_);  // the caller holds the lock
  }
  ~ForeignThread() {
    Lock lock(scheduler().Mutex());
    scheduler().Remove(*record_);
    t_current = nullptr;
  }
  ForeignThread(const ForeignThread&) = delete;
  ForeignThread& operator=(const ForeignThread&) = delete;

  ThreadRecord& Record() { return *record_; }

 private:
  std::shared_ptr<ThreadRecord> record_;
};

ThreadRecord& Scheduler::Self() {
  if (t_current == nullptr) {
    thread_local ForeignThread foreign;
    t_current = &foreign.Record();
  }
  return *t_current;
}

void* run_thread(void* holder) {
  const std::shared_ptr<ThreadRecord> record =
      std::move(*static_cast<std::shared_ptr<ThreadRecord>*>(holder));
  delete static_cast<std::shared_ptr<ThreadRecord>*>(holder);
  ThreadRecord& self = *record;
  t_current = &self;
  {
    Lock lock(scheduler().Mutex());
    while (self.wait != Wait::none && !self.ended) self.wake.wait(lock);
    scheduler().AwaitTurn(lock, self);
    if (self.ended) return nullptr;  // cancelled before it ever ran
  }
  try {
    self.entry(self.argument);
  } catch (const Cancelled&) {
    return nullptr;  // finished where it stopped
  }
  Lock lock(scheduler().Mutex());
  scheduler().Finish(self);
  return nullptr;
}

bool valid_priority(int priority) {
  return priority >= kHighestPriority && priority <= kLowestPriority;
}

}  // namespace

Thread::Thread() = default;
Thread::~Thread() = default;

bool CreateThread(Thread& thread, ThreadEntry entry, void* argument, void* /*stack_top*/,
                  uint32_t /*stack_size*/, int priority) {
  if (entry == nullptr || !valid_priority(priority)) return false;
  std::shared_ptr<ThreadRecord>& slot = ThreadAccess::Record(thread);
  Scheduler& s = scheduler();
  auto record = std::make_shared<ThreadRecord>();
  record->entry = entry;
  record->argument = argument;
  record->priority = priority;
  record->suspend_count = 1;
  record->wait = Wait::suspended;
  {
    Lock lock(s.Mutex());
    if (slot != nullptr && !slot->ended) return false;
    s.Self();
    s.Add(*record);
  }

  auto* holder = new std::shared_ptr<ThreadRecord>(record);
  pthread_t id;
  const int result = pthread_create(&id, nullptr, run_thread, holder);
  Lock lock(s.Mutex());
  if (result != 0) {
    delete holder;
    s.Remove(*record);
    return false;
  }
  record->host = id;
  record->host_held = true;
  lock.unlock();
  slot = std::move(record);
  return true;
}

int32_t ResumeThread(Thread& thread) {
  ThreadRecord* record = ThreadAccess::Record(thread).get();
  Scheduler& s = scheduler();
  Lock lock(s.Mutex());
  if (record == nullptr || record->ended) return -1;
  s.Self();
  const int32_t before = record->suspend_count;
  if (before > 0) {
    if (--record->suspend_count == 0 && record->wait == Wait::suspended) s.MakeRunnable(*record);
  } else {
    record->suspend_count = -1;  // kept for the next suspend
  }
  return std::max(before, 0);
}

int32_t SuspendThread(Thread& thread) {
  ThreadRecord* record = ThreadAccess::Record(thread).get();
  Scheduler& s = scheduler();
  Lock lock(s.Mutex());
  if (record == nullptr || record->ended) return -1;
  const int32_t before = record->suspend_count;
  ++record->suspend_count;
  if (record->suspend_count > 0 && record == &s.Self()) s.Block(lock, *record, Wait::suspended);
  return std::max(before, 0);
}

bool JoinThread(Thread& thread) {
  ThreadRecord* record = ThreadAccess::Record(thread).get();
  Scheduler& s = scheduler();
  Lock lock(s.Mutex());
  if (record == nullptr) return false;
  ThreadRecord& self = s.Self();
  if (record == &self) return false;
  if (!record->ended) {
    self.join_target = record;
    s.Block(lock, self, Wait::joining);
    self.join_target = nullptr;
  }
  // The first joiner waits for the host thread too, so that none is left once it returns.
  const bool reap = std::exchange(record->host_held, false);
  lock.unlock();
  if (reap) pthread_join(record->host, nullptr);
  return true;
}

void CancelThread(Thread& thread) {
  ThreadRecord* record = ThreadAccess::Record(thread).get();
  if (record == nullptr) return;
  Scheduler& s = scheduler();
  Lock lock(s.Mutex());
  s.Cancel(lock, *record);
}

bool IsThreadTerminated(const Thread& thread) {
  const ThreadRecord* record = ThreadAccess::Record(thread).get();
  if (record == nullptr) return true;
  Lock lock(scheduler().Mutex());
  return record->ended;
}

int GetThreadPriority(const Thread& thread) {
  const ThreadRecord* record = ThreadAccess::Record(thread).get();
  if (record == nullptr) return -1;
  Lock lock(scheduler().Mutex());
  return record->priority;
}

bool SetThreadPriority(Thread& thread, int priority) {
  ThreadRecord* record = ThreadAccess::Record(thread).get();
  if (record == nullptr || !valid_priority(priority)) return false;
  Lock lock(scheduler().Mutex());
  record->priority = priority;
  return true;
}

Semaphore::~Semaphore() {
  Lock lock(scheduler().Mutex());
  if (first_waiter_ != nullptr) {
    lock.unlock();
    Panic(__FILE__, __LINE__, "semaphore destroyed while threads wait on it");
  }
}

void InitSemaphore(Semaphore& semaphore, int32_t count) {
  Lock lock(scheduler().Mutex());
  if (SemaphoreAccess::First(semaphore) != nullptr) {
    lock.unlock();
    Panic(__FILE__, __LINE__, "semaphore initialised while threads wait on it");
  }
  SemaphoreAccess::Count(semaphore) = count;
}

int32_t WaitSemaphore(Semaphore& semaphore) {
  Scheduler& s = scheduler();
  Lock lock(s.Mutex());
  int32_t& count = SemaphoreAccess::Count(semaphore);
  const int32_t before = count;
  if (count > 0) {
    --count;
    return before;
  }
  ThreadRecord& self = s.Self();
  s.EnqueueWaiter(semaphore, self);
  s.Block(lock, self, Wait::semaphore);
  return before;
}

int32_t SignalSemaphore(Semaphore& semaphore) {
  Scheduler& s = scheduler();
  Lock lock(s.Mutex());
  int32_t& count = SemaphoreAccess::Count(semaphore);
  const int32_t before = count;
  if (!s.GrantFirstWaiter(semaphore)) ++count;
  return before;
}

int32_t TryWaitSemaphore(Semaphore& semaphore) {
  Lock lock(scheduler().Mutex());
  int32_t& count = SemaphoreAccess::Count(semaphore);
  const int32_t before = count;
  if (count > 0) --count;
  return before;
}

int32_t GetSemaphoreCount(Semaphore& semaphore) {
  Lock lock(scheduler().Mutex());
  return SemaphoreAccess::Count(semaphore);
}

Time GetTime() {
  Lock lock(scheduler().Mutex());
  // Reading the clock is often a host thread's first call: from here on it is counted, so
  // that a test waiting for its threads to block waits for this one too.
  scheduler().Self();
  return scheduler().Now();
}

void UseHostClock() {
  Lock lock(scheduler().Mutex());
  scheduler().UseHostClock();
}

void SleepTicks(Time ticks) {
  Scheduler& s = scheduler();
  Lock lock(s.Mutex());
  ThreadRecord& self = s.Self();
  self.deadline = add_saturating(s.Now(), ticks);
  if (ticks == 0) return;
  s.Block(lock, self, Wait::sleeping);
}

}  // namespace Plat::Os

namespace Plat::Test {

void SetTime(Plat::Os::Time ticks) {
  {
    Plat::Os::Scheduler& s = Plat::Os::scheduler();
    std::unique_lock<std::mutex> lock(s.Mutex());
    s.Self();
    s.SetVirtualTime(ticks);
  }
  FireDueAlarms();
}

void AdvanceTime(Plat::Os::Time ticks) {
  {
    Plat::Os::Scheduler& s = Plat::Os::scheduler();
    std::unique_lock<std::mutex> lock(s.Mutex());
    s.Self();
    s.SetVirtualTime(Plat::Os::add_saturating(s.Now(), ticks));
  }
  FireDueAlarms();
}

void UseVirtualClock() {
  std::unique_lock<std::mutex> lock(Plat::Os::scheduler().Mutex());
  Plat::Os::scheduler().UseVirtualClock();
}

void TakeTurns(bool on) {
  std::unique_lock<std::mutex> lock(Plat::Os::scheduler().Mutex());
  Plat::Os::scheduler().TakeTurns(on);
}

void WaitUntilThreadsBlocked() {
  Plat::Os::Scheduler& s = Plat::Os::scheduler();
  std::unique_lock<std::mutex> lock(s.Mutex());
  s.WaitUntilOthersBlocked(lock);
}

}  // namespace Plat::Test
