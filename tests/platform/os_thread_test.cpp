/*
 * Tests the platform's thread calls against the virtual clock: creation and its argument checks,
 * nested suspend and resume counts, joins, the order in which semaphores wake their waiters,
 * sleeping against deadlines, cancelling a thread in each kind of wait, and switching to the host
 * clock. Most bodies are std::function objects handed to CreateThread through run_body, which
 * casts the void* back and calls it, so each function must outlive its thread. Tests step the
 * workers with WaitUntilThreadsBlocked before they check results, move the clock or signal. SetUp
 * resets the clock to 0, so tick values in the checks are absolute.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/os.h"
#include "tests/support/host_threads.h"

namespace {

using Plat::Os::MillisecondsToTicks;
using Plat::Os::Time;

class OsThreads : public ::testing::Test {
 protected:
  using Body = std::function<void()>;

  void SetUp() override { Plat::Test::SetTime(0); }

  // A suspended thread that will run `body`, which must outlive it.
  static bool Create(Plat::Os::Thread& thread, Body& body, int priority = 16) {
    // Priority defaults to 16. The creation test refuses -1 and 32 and accepts 0 and 31.
    return Plat::Os::CreateThread(thread, &run_body, &body, nullptr, 8192, priority);
  }

  // An ASSERT inside a helper returns only from the helper, so a failed join here does not stop
  // the calling test.
  static void StartAndJoin(Plat::Os::Thread& thread) {
    Plat::Os::ResumeThread(thread);
    ASSERT_TRUE(Plat::Os::JoinThread(thread));
  }

 private:
  static void run_body(void* body) { (*static_cast<Body*>(body))(); }
};

TEST_F(OsThreads, CreatedThreadRunsOnlyOnceResumed) {
  std::atomic<bool> ran{false};
  Body body = [&] { ran = true; };
  Plat::Os::Thread thread;
  ASSERT_TRUE(Create(thread, body));
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(Plat::Os::IsThreadTerminated(thread));

  // Resume and suspend return the suspend count from before the call. A new thread starts at 1, so
  // this resume returns 1 and lets it run. -1 means the thread has ended.
  EXPECT_EQ(Plat::Os::ResumeThread(thread), 1);
  ASSERT_TRUE(Plat::Os::JoinThread(thread));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(Plat::Os::IsThreadTerminated(thread));
  EXPECT_EQ(Plat::Os::ResumeThread(thread), -1);
  EXPECT_EQ(Plat::Os::SuspendThread(thread), -1);
}

TEST_F(OsThreads, CreationRefusesBadArguments) {
  Body body = [] {};
  Plat::Os::Thread thread;
  EXPECT_FALSE(Plat::Os::CreateThread(thread, nullptr, nullptr, nullptr, 8192, 16));
  EXPECT_FALSE(Create(thread, body, -1));
  EXPECT_FALSE(Create(thread, body, 32));
  // A refused creation leaves the object without a live thread, and that reads as terminated.
  EXPECT_TRUE(Plat::Os::IsThreadTerminated(thread));

  ASSERT_TRUE(Create(thread, body, 31));
  EXPECT_FALSE(Create(thread, body)) << "the object still holds a live thread";
  // The refused second Create left the priority-31 thread untouched.
  EXPECT_EQ(Plat::Os::GetThreadPriority(thread), 31);
  EXPECT_FALSE(Plat::Os::SetThreadPriority(thread, 32));
  EXPECT_TRUE(Plat::Os::SetThreadPriority(thread, 0));
  EXPECT_EQ(Plat::Os::GetThreadPriority(thread), 0);
  StartAndJoin(thread);
  EXPECT_TRUE(Create(thread, body)) << "an ended thread's object can be used again";
  StartAndJoin(thread);
}

// Suspends nest: every suspend needs its own resume before the thread runs.
TEST_F(OsThreads, SuspendCountsNest) {
  std::atomic<bool> ran{false};
  Body body = [&] { ran = true; };
  Plat::Os::Thread thread;
  ASSERT_TRUE(Create(thread, body));
  // The count goes from 1 to 2. The resumes then return 2 and 1, and only the second one lets the
  // body run.
  EXPECT_EQ(Plat::Os::SuspendThread(thread), 1);
  EXPECT_EQ(Plat::Os::ResumeThread(thread), 2);
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_FALSE(ran);
  EXPECT_EQ(Plat::Os::ResumeThread(thread), 1);
  ASSERT_TRUE(Plat::Os::JoinThread(thread));
  EXPECT_TRUE(ran);
}

TEST_F(OsThreads, SelfSuspendedThreadWaitsForEachResume) {
  std::atomic<int> wakes{0};
  Plat::Os::Thread thread;
  Body body = [&] {
    for (int i = 0; i < 3; ++i) {
      // The thread suspends itself once per pass, so each resume from the test wakes exactly one
      // pass.
      Plat::Os::SuspendThread(thread);
      ++wakes;
    }
  };
  ASSERT_TRUE(Create(thread, body));
  Plat::Os::ResumeThread(thread);
  for (int expected = 0; expected < 3; ++expected) {
    Plat::Test::WaitUntilThreadsBlocked();
    // wakes lags the loop by one: before the first resume it is 0, after the last one it reaches
    // 3.
    EXPECT_EQ(wakes, expected);
    EXPECT_EQ(Plat::Os::ResumeThread(thread), 1);
  }
  ASSERT_TRUE(Plat::Os::JoinThread(thread));
  EXPECT_EQ(wakes, 3);
}

// The thread is resumed while it still runs, just before it suspends itself: the wake-up
// must carry over to that suspend.
TEST_F(OsThreads, ResumeBeforeSuspendIsKept) {
  Plat::Os::Semaphore go(0);
  std::atomic<bool> done{false};
  Plat::Os::Thread thread;
  Body body = [&] {
    Plat::Os::WaitSemaphore(go);
    Plat::Os::SuspendThread(thread);
    done = true;
  };
  ASSERT_TRUE(Create(thread, body));
  Plat::Os::ResumeThread(thread);
  Plat::Test::WaitUntilThreadsBlocked();  // waiting on `go`, not suspended

  // 0 shows the thread was not suspended. This resume must be remembered so that the later
  // self-suspend returns at once.
  EXPECT_EQ(Plat::Os::ResumeThread(thread), 0);
  Plat::Os::SignalSemaphore(go);
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_TRUE(done) << "the early resume was lost";
  // Resumes the thread anyway, so the join cannot hang if the early resume was lost.
  if (!done) Plat::Os::ResumeThread(thread);
  ASSERT_TRUE(Plat::Os::JoinThread(thread));
}

TEST_F(OsThreads, JoiningOneselfIsRefused) {
  std::atomic<int> result{-1};
  Plat::Os::Thread thread;
  // A join on the calling thread itself must fail, which gives 0. The outer join still succeeds.
  Body body = [&] { result = Plat::Os::JoinThread(thread) ? 1 : 0; };
  ASSERT_TRUE(Create(thread, body));
  StartAndJoin(thread);
  EXPECT_EQ(result, 0);
  Plat::Os::Thread never_created;
  // An object that never held a thread cannot be joined.
  EXPECT_FALSE(Plat::Os::JoinThread(never_created));
}

TEST_F(OsThreads, SemaphoreServesWaitersInArrivalOrder) {
  Plat::Os::Semaphore semaphore(0);
  std::atomic<int> passed_first{0};
  std::atomic<int> passed_second{0};
  Plat::Os::Thread first;
  Plat::Os::Thread second;
  Body first_body = [&] {
    Plat::Os::WaitSemaphore(semaphore);
    ++passed_first;
  };
  Body second_body = [&] {
    Plat::Os::WaitSemaphore(semaphore);
    ++passed_second;
  };
  ASSERT_TRUE(Create(first, first_body));
  ASSERT_TRUE(Create(second, second_body));
  Plat::Os::ResumeThread(first);
  // Letting the first thread block before resuming the second fixes the order they queue on the
  // semaphore.
  Plat::Test::WaitUntilThreadsBlocked();
  Plat::Os::ResumeThread(second);
  Plat::Test::WaitUntilThreadsBlocked();

  EXPECT_EQ(Plat::Os::SignalSemaphore(semaphore), 0);
  // The first waiter takes this signal, so the second stays blocked and the count stays 0.
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(passed_first, 1);
  EXPECT_EQ(passed_second, 0);
  EXPECT_EQ(Plat::Os::GetSemaphoreCount(semaphore), 0) << "the count went to the waiter";

  Plat::Os::SignalSemaphore(semaphore);
  ASSERT_TRUE(Plat::Os::JoinThread(first));
  ASSERT_TRUE(Plat::Os::JoinThread(second));
  EXPECT_EQ(passed_second, 1);
  EXPECT_EQ(Plat::Os::SignalSemaphore(semaphore), 0);
  EXPECT_EQ(Plat::Os::WaitSemaphore(semaphore), 1) << "a positive count passes at once";
}

TEST_F(OsThreads, SleeperWakesWhenTheClockPassesItsDeadline) {
  std::atomic<Time> woke_at{0};
  Body body = [&] {
    Plat::Os::SleepTicks(MillisecondsToTicks(5));
    woke_at = Plat::Os::GetTime();
  };
  Plat::Os::Thread thread;
  ASSERT_TRUE(Create(thread, body));
  Plat::Os::ResumeThread(thread);
  Plat::Test::WaitUntilThreadsBlocked();

  // One tick short of the 5 ms deadline the sleeper must still sleep. The next tick wakes it at
  // exactly MillisecondsToTicks(5), since the clock started at 0.
  Plat::Test::AdvanceTime(MillisecondsToTicks(5) - 1);
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(woke_at, 0u);
  EXPECT_FALSE(Plat::Os::IsThreadTerminated(thread));

  Plat::Test::AdvanceTime(1);
  ASSERT_TRUE(Plat::Os::JoinThread(thread));
  EXPECT_EQ(woke_at, MillisecondsToTicks(5));
}

// With every thread blocked, the clock jumps to the earliest wake-up, so a sleeping test
// (or a test waiting for a sleeping thread) never hangs.
TEST_F(OsThreads, ClockJumpsWhenEveryThreadIsBlocked) {
  // The test thread sleeps itself. With nothing else able to run, the clock jumps straight to its
  // 3 ms deadline.
  Plat::Os::SleepTicks(MillisecondsToTicks(3));
  EXPECT_EQ(Plat::Os::GetTime(), MillisecondsToTicks(3));

  std::atomic<Time> woke_at{0};
  Body body = [&] {
    Plat::Os::SleepTicks(MillisecondsToTicks(10));
    woke_at = Plat::Os::GetTime();
  };
  Plat::Os::Thread thread;
  ASSERT_TRUE(Create(thread, body));
  StartAndJoin(thread);
  // The 3 ms already passed plus the worker's 10 ms sleep give 13 ms, reached by a jump while the
  // test was blocked in the join.
  EXPECT_EQ(woke_at, MillisecondsToTicks(13));

  // A zero sleep leaves the clock where it is.
  Plat::Os::SleepTicks(0);
  EXPECT_EQ(Plat::Os::GetTime(), MillisecondsToTicks(13));
}

TEST_F(OsThreads, CancelEndsAThreadThatNeverRan) {
  std::atomic<bool> ran{false};
  Body body = [&] { ran = true; };
  Plat::Os::Thread thread;
  ASSERT_TRUE(Create(thread, body));
  // A thread that was never resumed ends as soon as it is cancelled, before any join.
  Plat::Os::CancelThread(thread);
  EXPECT_TRUE(Plat::Os::IsThreadTerminated(thread));
  EXPECT_TRUE(Plat::Os::JoinThread(thread));
  EXPECT_EQ(Plat::Os::ResumeThread(thread), -1);
  // Gives the cancelled thread any chance to run its body before the check that it did not.
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_FALSE(ran);
}

// A blocked thread that is cancelled stops for good: it leaves its semaphore's queue, takes
// no count, and does not run again when its wait would have ended.
TEST_F(OsThreads, CancelStopsABlockedThreadForGood) {
  Plat::Os::Semaphore semaphore(0);
  std::atomic<int> went_on{0};
  Plat::Os::Thread threads[3];
  Body waiter = [&] {
    Plat::Os::WaitSemaphore(semaphore);
    ++went_on;
  };
  Body sleeper = [&] {
    Plat::Os::SleepTicks(MillisecondsToTicks(1));
    ++went_on;
  };
  Body idle_worker = [&] {
    Plat::Os::SuspendThread(threads[2]);
    ++went_on;
  };
  ASSERT_TRUE(Create(threads[0], waiter));
  ASSERT_TRUE(Create(threads[1], sleeper));
  ASSERT_TRUE(Create(threads[2], idle_worker));
  // Each worker reaches a different wait: the semaphore, a 1 ms sleep, or a self-suspend.
  for (Plat::Os::Thread& thread : threads) Plat::Os::ResumeThread(thread);
  Plat::Test::WaitUntilThreadsBlocked();

  for (Plat::Os::Thread& thread : threads) {
    Plat::Os::CancelThread(thread);
    EXPECT_TRUE(Plat::Os::IsThreadTerminated(thread));
    EXPECT_TRUE(Plat::Os::JoinThread(thread));
  }
  // With the waiter gone from the queue, this signal raises the count to 1 instead of waking
  // anyone.
  EXPECT_EQ(Plat::Os::SignalSemaphore(semaphore), 0);
  EXPECT_EQ(Plat::Os::GetSemaphoreCount(semaphore), 1) << "nobody waits any more";
  EXPECT_EQ(Plat::Os::ResumeThread(threads[2]), -1);
  // Moving 2 ms past the sleeper's 1 ms deadline checks that it stays stopped.
  Plat::Test::AdvanceTime(MillisecondsToTicks(2));
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(went_on, 0);
}

// However a thread stops (blocked, cancelling itself, or at its next wait), its host thread
// is gone once a join returns, and what its frames held has been let go.
TEST_F(OsThreads, ACancelledThreadLeavesNoHostThreadOnceJoined) {
  enum class Stop { blocked, itself, next_wait };
  Plat::Os::Semaphore never(0);
  Plat::Os::Semaphore started(0);
  std::atomic<bool> cancelled{false};
  Plat::Os::Thread thread;
  const auto held = std::make_shared<int>(0);
  Stop stop = Stop::blocked;
  Body body = [&] {
    // A copy kept in the thread's frame. A use_count of 1 after the join shows that the frame let
    // it go.
    const std::shared_ptr<int> mine = held;
    // Cancelling itself happens before the signal, so the test does not wait on started in this
    // round.
    if (stop == Stop::itself) Plat::Os::CancelThread(thread);
    Plat::Os::SignalSemaphore(started);
    // Spins, without waiting, until the test has cancelled it. The cancel then lands while the
    // thread runs and has to take effect at the wait below.
    while (stop == Stop::next_wait && !cancelled) {
    }
    // never is never signalled, so this wait ends only by cancellation.
    Plat::Os::WaitSemaphore(never);
  };
  for (const Stop s : {Stop::blocked, Stop::itself, Stop::next_wait}) {
    stop = s;
    cancelled = false;
    const size_t before = Support::HostThreadCount();
    ASSERT_TRUE(Create(thread, body));
    Plat::Os::ResumeThread(thread);
    if (s != Stop::itself) {
      Plat::Os::WaitSemaphore(started);
      // Only the blocked round waits for the thread to sit in its wait. The next_wait thread must
      // still be spinning when it is cancelled.
      if (s == Stop::blocked) Plat::Test::WaitUntilThreadsBlocked();
      Plat::Os::CancelThread(thread);
      cancelled = true;
    }
    EXPECT_TRUE(Plat::Os::JoinThread(thread)) << static_cast<int>(s);
    EXPECT_EQ(Support::HostThreadCount(), before) << static_cast<int>(s);
    EXPECT_EQ(held.use_count(), 1) << static_cast<int>(s);
    // In the itself round the test never takes started, so a count of 0 shows the self-cancel
    // stopped the thread before its signal.
    EXPECT_EQ(Plat::Os::GetSemaphoreCount(started), 0) << static_cast<int>(s);
  }
}

TEST_F(OsThreads, HostClockRunsOnItsOwnUntilTimeGoesBackToVirtual) {
  Plat::Test::SetTime(1000);
  // The host clock carries on from the virtual time, so readings start at 1000 or later.
  Plat::Os::UseHostClock();
  const Time start = Plat::Os::GetTime();
  EXPECT_GE(start, 1000u);
  // Spins until the host clock has moved on by at least one tick.
  while (Plat::Os::GetTime() == start) {
  }
  // Back on the virtual clock, time holds at a value past start and no longer moves on its own.
  Plat::Test::UseVirtualClock();
  const Time frozen = Plat::Os::GetTime();
  EXPECT_GT(frozen, start);
  EXPECT_EQ(Plat::Os::GetTime(), frozen);
}

TEST(OsThreadsDeathTest, DestroyingASemaphoreWithWaitersPanics) {
  // The threadsafe style re-runs the test binary for the death statement, so the thread it starts
  // exists only in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression matched against the dying process's standard error.
  EXPECT_DEATH(
      {
        auto* semaphore = new Plat::Os::Semaphore(0);
        std::function<void()> body = [&] { Plat::Os::WaitSemaphore(*semaphore); };
        Plat::Os::Thread thread;
        Plat::Os::CreateThread(
            thread, [](void* p) { (*static_cast<std::function<void()>*>(p))(); }, &body, nullptr,
            8192, 16);
        Plat::Os::ResumeThread(thread);
        Plat::Test::WaitUntilThreadsBlocked();
        delete semaphore;
      },
      "semaphore destroyed while threads wait on it");
}

}  // namespace
