/*
 * Tests the engine's thread and semaphore layer: the mapping from priority classes to system
 * priorities, thread creation, start, suspension and destruction, counted semaphores, and sleeping
 * against the test clock. A small worker built from these pieces checks that a request arriving
 * just as the worker goes to suspend is still served. The fixture resets the clock to 0 before
 * each test, so time readings are exact.
 */
#include "core/async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/system_time.h"

namespace {

TEST(Async, PriorityClassesMapToSystemPriorities) {
  const struct {
    int priority_class;
    int priority;
  } cases[] = {{0, 31}, {1, 20}, {2, 15}, {3, 10}, {4, 5}, {5, 1}, {6, 16}, {-1, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(Async::PriorityOfClass(c.priority_class), c.priority) << "class " << c.priority_class;
  }
}

class AsyncThreads : public ::testing::Test {
 protected:
  void SetUp() override { Plat::Test::SetTime(0); }

  // Every thread built from this data runs on the one static stack_, so a test may run at most one
  // of them at a time.
  static Async::Thread::Data MakeData(Async::Thread::Entry entry, void* argument,
                                      int priority_class = 5) {
    Async::Thread::Data data;
    data.name = "Test_Thread";
    // priority takes a class, not a system priority: class 4 reads back below as priority 5.
    data.priority = priority_class;
    data.entry = entry;
    data.stack = stack_;
    data.stack_size = sizeof(stack_);
    data.argument = argument;
    return data;
  }

 private:
  alignas(16) static inline unsigned char stack_[8192];
};

TEST_F(AsyncThreads, CreatedThreadKeepsItsDataAndRunsFromStart) {
  std::atomic<int> runs{0};
  Async::Thread::Data data =
      MakeData([](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &runs, 4);
  Async::Thread* thread = Async::CreateThread(&data);
  ASSERT_NE(thread, nullptr);
  EXPECT_STREQ(thread->GetData().name, "Test_Thread");
  EXPECT_EQ(Plat::Os::GetThreadPriority(static_cast<Async::WiiThread*>(thread)->GetOsThread()), 5);
  // The thread exists but has not run before Start.
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(runs, 0);

  // Start and WaitForEnd return 0, and the entry runs exactly once.
  EXPECT_EQ(thread->Start(), 0);
  EXPECT_EQ(thread->WaitForEnd(), 0);
  EXPECT_EQ(runs, 1);
  Async::DestroyThread(thread);
}

TEST_F(AsyncThreads, CreationFailsWithoutAnEntry) {
  Async::Thread::Data data = MakeData(nullptr, nullptr);
  // Both a null entry and null data are refused. DestroyThread accepts null.
  EXPECT_EQ(Async::CreateThread(&data), nullptr);
  EXPECT_EQ(Async::CreateThread(nullptr), nullptr);
  Async::DestroyThread(nullptr);
}

// A semaphore made with (10, 1) lets one waiter through; the second waits for a post.
TEST_F(AsyncThreads, SemaphoreOfCountOneLetsOneWaiterPass) {
  struct Shared {
    Async::Semaphore* semaphore = Async::CreateSemaphore(10, 1);
    std::atomic<int> passed{0};
  } shared;
  Async::Thread::Data data = MakeData(
      [](void* p) {
        auto& s = *static_cast<Shared*>(p);
        for (int i = 0; i < 2; ++i) {
          Async::WaitForSemaphore(s.semaphore);
          ++s.passed;
        }
      },
      &shared);
  Async::Thread* thread = Async::CreateThread(&data);
  ASSERT_NE(thread, nullptr);
  thread->Start();
  // The first wait takes the single count, and the second blocks until the post below.
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(shared.passed, 1);

  Async::PostSemaphore(shared.semaphore);
  thread->WaitForEnd();
  EXPECT_EQ(shared.passed, 2);
  Async::DestroyThread(thread);
  Async::DestroySemaphore(shared.semaphore);
  Async::DestroySemaphore(nullptr);
}

// The worker-queue pattern: a request queues a job under a count-1 semaphore and resumes
// the worker; the worker drains the queue, unlocks and suspends itself. The test can hold
// the worker in the gap between its unlock and its suspend.
class Worker {
 public:
  // The semaphores are member initialisers, so they exist before the thread starts and its loop
  // can take lock_ at once.
  Worker() {
    Async::Thread::Data data;
    data.name = "Test_Worker";
    data.priority = 5;
    data.entry = [](void* self) { static_cast<Worker*>(self)->work(); };
    data.argument = this;
    thread_ = Async::CreateThread(&data);
    thread_->Start();
  }
  ~Worker() {
    // quit_ is set before the resume so the woken loop exits instead of suspending again. The
    // semaphores are destroyed only after the thread ends, because work uses them.
    quit_ = true;
    thread_->Resume();
    thread_->WaitForEnd();
    Async::DestroyThread(thread_);
    for (Async::Semaphore* semaphore : {lock_, in_gap_, leave_gap_})
      Async::DestroySemaphore(semaphore);
  }

  // Counts the request under the lock, then resumes the worker outside it. The resume can land
  // before the worker suspends, which is the case the gap test sets up.
  void Request() {
    Async::WaitForSemaphore(lock_);
    ++queued_;
    Async::PostSemaphore(lock_);
    thread_->Resume();
  }

  // The next pass stops after its unlock until LeaveGap; WaitInGap returns once it is there.
  void HoldInGap() { hold_ = true; }
  void WaitInGap() { Async::WaitForSemaphore(in_gap_); }
  void LeaveGap() { Async::PostSemaphore(leave_gap_); }

  int Done() const { return done_; }
  void Nudge() { thread_->Resume(); }

 private:
  void work() {
    while (!quit_) {
      // The lock is dropped while each job is done so requests can queue meanwhile, and it is
      // retaken before queued_ is read again.
      Async::WaitForSemaphore(lock_);
      while (queued_ > 0) {
        --queued_;
        Async::PostSemaphore(lock_);
        ++done_;
        Async::WaitForSemaphore(lock_);
      }
      Async::PostSemaphore(lock_);
      // exchange clears hold_, so only one pass stops in the gap.
      if (hold_.exchange(false)) {
        Async::PostSemaphore(in_gap_);
        Async::WaitForSemaphore(leave_gap_);
      }
      thread_->Suspend();
    }
  }

  Async::Thread* thread_ = nullptr;
  Async::Semaphore* lock_ = Async::CreateSemaphore(10, 1);
  Async::Semaphore* in_gap_ = Async::CreateSemaphore(10, 0);
  Async::Semaphore* leave_gap_ = Async::CreateSemaphore(10, 0);
  int queued_ = 0;
  std::atomic<int> done_{0};
  std::atomic<bool> hold_{false};
  std::atomic<bool> quit_{false};
};

TEST_F(AsyncThreads, WorkerServesARequestQueuedWhileItGoesToSuspend) {
  Worker worker;
  worker.HoldInGap();
  worker.Request();
  worker.WaitInGap();
  EXPECT_EQ(worker.Done(), 1);

  worker.Request();  // finds the queue unlocked and the worker not yet suspended
  worker.LeaveGap();
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(worker.Done(), 2) << "the wake-up was lost";
  // Resumes a worker that missed its wake-up so the queued request is drained before the worker is
  // destroyed.
  if (worker.Done() != 2) worker.Nudge();
}

TEST_F(AsyncThreads, WorkerServesEveryRequestOfABurst) {
  Worker worker;
  // All 1000 requests must be served, however many resumes land while the worker is already
  // running.
  for (int i = 0; i < 1000; ++i) worker.Request();
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(worker.Done(), 1000);
}

// Destroying a worker that waits for work forever (suspended) stops and deletes it.
TEST_F(AsyncThreads, DestroyStopsASuspendedThread) {
  struct Shared {
    Async::Thread* thread = nullptr;
    std::atomic<int> loops{0};
  } shared;
  Async::Thread::Data data = MakeData(
      [](void* p) {
        auto& s = *static_cast<Shared*>(p);
        for (;;) {
          ++s.loops;
          s.thread->Suspend();
        }
      },
      &shared);
  shared.thread = Async::CreateThread(&data);
  ASSERT_NE(shared.thread, nullptr);
  shared.thread->Start();
  Plat::Test::WaitUntilThreadsBlocked();
  Async::DestroyThread(shared.thread);
  // The loop ran once and the thread was suspended when destroyed, so it never looped again.
  EXPECT_EQ(shared.loops, 1);
}

TEST_F(AsyncThreads, SleepTakesItsMillisecondsOfTimeBase) {
  const uint32_t before = Tmr::GetSystemTime();
  Async::Sleep(7);
  EXPECT_EQ(Tmr::GetSystemTime() - before, 7u);
  // The clock started at 0, so the OS clock reads 60750 ticks for each millisecond slept.
  EXPECT_EQ(Plat::Os::GetTime(), 7u * 60'750);
}

}  // namespace
