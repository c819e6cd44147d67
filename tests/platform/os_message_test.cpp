// Message queues of the operating-system stand-in: order, jamming, full and empty queues,
// blocking waits, and a thread cancelled while it waits.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "platform/os.h"

namespace {

namespace Os = Plat::Os;

// Messages are bare pointers, so the tests carry small integers in them; value undoes message, so
// message(9) comes back as 9.
void* message(uintptr_t value) { return reinterpret_cast<void*>(value); }
uintptr_t value(void* m) { return reinterpret_cast<uintptr_t>(m); }

class MessageQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::SetTime(0);
    // The queue has three slots, backed by slots_. A third message fills it, and a fourth
    // non-blocking send or jam is refused. The clock restarts at 0 so every test begins at the
    // same virtual time.
    Os::InitMessageQueue(queue_, slots_, 3);
  }

  // Takes one message without waiting. An empty queue fails the expectation, and because a failed
  // receive is expected to leave m alone, the result is then 0.
  uintptr_t Take() {
    Os::Message m = nullptr;
    EXPECT_TRUE(Os::ReceiveMessage(queue_, &m, Os::kMessageNoBlock));
    return value(m);
  }

  Os::Message slots_[3] = {};
  Os::MessageQueue queue_;
};

TEST_F(MessageQueues, MessagesComeOutInOrderAndAJammedOneFirst) {
  EXPECT_TRUE(Os::SendMessage(queue_, message(1), Os::kMessageNoBlock));
  EXPECT_TRUE(Os::SendMessage(queue_, message(2), Os::kMessageBlock));
  // After 1 and 2 are queued, jamming 9 puts it at the head and fills the last slot, so the queue
  // reads 9, 1, 2. Taking 9 and 1 frees room for 3 behind 2.
  EXPECT_TRUE(Os::JamMessage(queue_, message(9), Os::kMessageNoBlock));
  EXPECT_FALSE(Os::SendMessage(queue_, message(4), Os::kMessageNoBlock));
  EXPECT_FALSE(Os::JamMessage(queue_, message(4), Os::kMessageNoBlock));
  EXPECT_EQ(Take(), 9u);
  EXPECT_EQ(Take(), 1u);
  EXPECT_TRUE(Os::SendMessage(queue_, message(3), Os::kMessageNoBlock));
  EXPECT_EQ(Take(), 2u);
  EXPECT_EQ(Take(), 3u);
  Os::Message m = message(77);
  // A failed receive must leave the caller's message as it was, here 77.
  EXPECT_FALSE(Os::ReceiveMessage(queue_, &m, Os::kMessageNoBlock));
  EXPECT_EQ(value(m), 77u);
}

// The test and the worker thread share this. Its fields are atomic because the test reads them
// while the worker may write them.
struct Exchange {
  Os::MessageQueue* queue = nullptr;
  std::atomic<uintptr_t> received{0};
  std::atomic<bool> after_wait{false};
};

void receiver(void* argument) {
  auto* exchange = static_cast<Exchange*>(argument);
  Os::Message m = nullptr;
  // The result is ignored. after_wait is stored only once the receive returns, so it shows whether
  // the thread got past its wait.
  Os::ReceiveMessage(*exchange->queue, &m, Os::kMessageBlock);
  exchange->received.store(value(m));
  exchange->after_wait.store(true);
}

TEST_F(MessageQueues, ABlockingReceiveWaitsForTheNextSend) {
  Exchange exchange;
  exchange.queue = &queue_;
  Os::Thread thread;
  ASSERT_TRUE(Os::CreateThread(thread, &receiver, &exchange, nullptr, 4096, 16));
  Os::ResumeThread(thread);
  Plat::Test::WaitUntilThreadsBlocked();
  // The receiver is blocked on the empty queue, so it cannot have passed its wait yet.
  EXPECT_FALSE(exchange.after_wait.load());
  EXPECT_TRUE(Os::SendMessage(queue_, message(5), Os::kMessageBlock));
  EXPECT_TRUE(Os::JoinThread(thread));
  EXPECT_EQ(exchange.received.load(), 5u);
}

void sender(void* argument) {
  auto* exchange = static_cast<Exchange*>(argument);
  // Three sends fill the queue and the fourth blocks until a slot frees, so after_wait stays false
  // until the test takes a message.
  for (uintptr_t i = 1; i <= 4; ++i) Os::SendMessage(*exchange->queue, message(i), Os::kMessageBlock);
  exchange->after_wait.store(true);
}

TEST_F(MessageQueues, ABlockingSendWaitsForRoom) {
  Exchange exchange;
  exchange.queue = &queue_;
  Os::Thread thread;
  ASSERT_TRUE(Os::CreateThread(thread, &sender, &exchange, nullptr, 4096, 16));
  Os::ResumeThread(thread);
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_FALSE(exchange.after_wait.load());
  // Taking 1 frees a slot, which lets the blocked fourth send go in and the thread finish, so the
  // join can return.
  EXPECT_EQ(Take(), 1u);
  EXPECT_TRUE(Os::JoinThread(thread));
  EXPECT_EQ(Take(), 2u);
  EXPECT_EQ(Take(), 3u);
  EXPECT_EQ(Take(), 4u);
}

TEST_F(MessageQueues, AThreadCancelledWhileItWaitsStopsThere) {
  Exchange exchange;
  exchange.queue = &queue_;
  Os::Thread thread;
  ASSERT_TRUE(Os::CreateThread(thread, &receiver, &exchange, nullptr, 4096, 16));
  Os::ResumeThread(thread);
  Plat::Test::WaitUntilThreadsBlocked();
  // Cancelled while blocked in its receive, the thread must not come back to take the next
  // message.
  Os::CancelThread(thread);
  EXPECT_TRUE(Os::JoinThread(thread));
  EXPECT_TRUE(Os::IsThreadTerminated(thread));
  // The message stays for the next receiver.
  EXPECT_TRUE(Os::SendMessage(queue_, message(6), Os::kMessageNoBlock));
  // Gives a wrongly woken receiver its chance to run before the check that it did not.
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_FALSE(exchange.after_wait.load());
  EXPECT_EQ(Take(), 6u);
}

}  // namespace
