// The stand-in's threads taking turns: one runs at a time, and the order is fixed by what
// they do, so a test can say exactly what happened without waiting on the host's scheduler.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/os.h"

namespace {

using Plat::Os::MillisecondsToTicks;

class OsTurns : public ::testing::Test {
 protected:
  using Body = std::function<void()>;

  void SetUp() override {
    Plat::Test::SetTime(0);
    Plat::Test::TakeTurns(true);
  }
  void TearDown() override { Plat::Test::TakeTurns(false); }

  // Starts a thread that will run `body` once the test waits; `body` must outlive it.
  static void Start(Plat::Os::Thread& thread, Body& body, int priority) {
    ASSERT_TRUE(Plat::Os::CreateThread(thread, &run_body, &body, nullptr, 8192, priority));
    Plat::Os::ResumeThread(thread);
  }

  // What the threads did, in order. No lock: only one of them runs at a time.
  std::string log_;

 private:
  static void run_body(void* body) { (*static_cast<Body*>(body))(); }
};

TEST_F(OsTurns, AResumedThreadRunsOnlyOnceTheRunningOneWaitsAndTheMostUrgentGoesFirst) {
  Body a = [&] { log_ += 'a'; };
  Body b = [&] { log_ += 'b'; };
  Body c = [&] { log_ += 'c'; };
  Plat::Os::Thread first, second, third;
  Start(first, a, 10);
  Start(second, b, 5);
  Start(third, c, 10);
  EXPECT_EQ(log_, "") << "nobody runs while the test does";

  ASSERT_TRUE(Plat::Os::JoinThread(third));
  ASSERT_TRUE(Plat::Os::JoinThread(first));
  ASSERT_TRUE(Plat::Os::JoinThread(second));
  EXPECT_EQ(log_, "bac") << "the most urgent first, then those of one priority in the order they were resumed";
}

// Two workers that sleep the same time wake together on the virtual clock and go in the same
// order every time; a semaphore hands the turn on only when its waiter's turn comes.
TEST_F(OsTurns, SleepersAndSemaphoreWaitersInterleaveTheSameWayEveryRun) {
  Plat::Os::Semaphore go(0);
  Body sleeper = [&] {
    for (int i = 0; i < 3; ++i) {
      log_ += 's';
      Plat::Os::SleepTicks(MillisecondsToTicks(1));
    }
  };
  Body waiter = [&] {
    for (int i = 0; i < 3; ++i) {
      Plat::Os::WaitSemaphore(go);
      log_ += 'w';
    }
  };
  Body signaller = [&] {
    for (int i = 0; i < 3; ++i) {
      log_ += 'g';
      Plat::Os::SignalSemaphore(go);
      Plat::Os::SleepTicks(MillisecondsToTicks(1));
    }
  };
  Plat::Os::Thread threads[3];
  Start(threads[0], sleeper, 16);
  Start(threads[1], waiter, 16);
  Start(threads[2], signaller, 16);
  for (Plat::Os::Thread& thread : threads) ASSERT_TRUE(Plat::Os::JoinThread(thread));

  EXPECT_EQ(log_, "sgwsgwsgw");
  EXPECT_EQ(Plat::Os::GetTime(), MillisecondsToTicks(3));
}

TEST_F(OsTurns, WaitingForTheOthersLendsThemTheTurnAndTakesItBack) {
  Body worker = [&] {
    log_ += 'w';
    Plat::Os::SleepTicks(MillisecondsToTicks(1));
    log_ += 'x';
  };
  Plat::Os::Thread thread;
  Start(thread, worker, 16);
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(log_, "w");
  EXPECT_EQ(Plat::Os::GetTime(), 0u) << "the clock waits for the test";

  ASSERT_TRUE(Plat::Os::JoinThread(thread));
  EXPECT_EQ(log_, "wx");
}

}  // namespace
