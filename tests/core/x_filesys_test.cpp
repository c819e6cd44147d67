/*
 * Drives disc streams opened through the native file system against a simulated drive mounted on a
 * temporary folder, and checks both the bytes returned and each request the drive logs. Unbuffered
 * streams fill one shared cache in aligned pieces, while preloaded streams read the whole file
 * when they open. Failed reads loop through the disc-error screen, the console buttons and the
 * render gate. The recording display and console control are installed through setters and set
 * back to null in TearDown, and Worker runs a read on an engine thread so the main thread can hold
 * or wait for the gate.
 */
#include "core/x_filesys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/disc_error_hooks.h"
#include "core/render_gate.h"
#include "core/mainloop.h"
#include "core/task.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "tests/support/disc_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using StreamPtr = std::unique_ptr<File::Stream>;

// The disc-error screen as the stream drives it.
class RecordingDisplay : public File::DiscErrorDisplay {
 public:
  // Setup raises this flag and Shutdown lowers it; the tests check that it is down once the read
  // has finished.
  bool IsSetup() const override { return set_up_; }
  void Setup() override {
    set_up_ = true;
    ++setups;
  }
  // Each call records one status, so a status held for k polls leaves k equal entries.
  void SetDiscError(int status) override {
    statuses.push_back(status);
    ++shows;
  }
  void Shutdown() override {
    set_up_ = false;
    ++shutdowns;
  }

  // Atomic because the loop may run on a Worker thread while the main thread watches these counts.
  std::atomic<int> setups{0};
  std::atomic<int> shows{0};
  std::atomic<int> shutdowns{0};
  std::vector<int> statuses;  // read once the reader is done

 private:
  std::atomic<bool> set_up_{false};
};

// The reset and power buttons: one of them is pressed from a given poll on.
class RecordingControl : public File::ConsoleControl {
 public:
  // Only this query adds to polls; PowerCalled reads the count left by the latest ResetCalled
  // without changing it. A press_at of 0 keeps both buttons unpressed, and with press_at 3 the
  // third call is the first to see a press.
  bool ResetCalled() const override { return ++polls >= press_at && press_at > 0 && !power; }
  bool PowerCalled() const override { return polls >= press_at && press_at > 0 && power; }
  // Each action is logged in call order so a test can compare the whole sequence at once.
  void StopMotor(int channel) override { calls.push_back("motor " + std::to_string(channel)); }
  void BlackOutVideo() override { calls.push_back("black"); }
  void Restart() override { calls.push_back("restart"); }
  void ShutdownSystem() override { calls.push_back("power off"); }

  int press_at = 0;  // 0: never
  bool power = false;
  // Mutable so the const queries can count; atomic because a Worker thread polls while the main
  // thread spins on this value.
  mutable std::atomic<int> polls{0};
  std::vector<std::string> calls;
};

// Counts render passes through the main loop's render-start task.
class RenderCounter {
 public:
  // Binds the task to s_count with this counter as its data, so each run of the task adds one
  // pass.
  RenderCounter() : task_(&s_count, *this, 0) {}
  void Register(Mlp::Manager& loop) { loop.RegisterRenderStartTask(task_); }
  std::atomic<int> passes{0};

 private:
  static void s_count(Tsk::Task<RenderCounter>& task) { ++task.GetData().passes; }
  Tsk::Task<RenderCounter> task_;
};

// Runs a function on an engine thread.
class Worker {
 public:
  // The thread starts at once; s_run gets this object back through the argument pointer and calls
  // the stored body.
  explicit Worker(std::function<void()> body) : body_(std::move(body)) {
    Async::Thread::Data data;
    data.name = "reader";
    data.priority = 3;
    data.entry = &s_run;
    data.argument = this;
    thread_ = Async::CreateThread(&data);
    thread_->Start();
  }
  // Joining on destruction keeps the body from running past the locals it captures by reference.
  ~Worker() { Join(); }
  // Because thread_ is cleared after the first join, a later call does nothing.
  void Join() {
    if (thread_ == nullptr) return;
    thread_->WaitForEnd();
    Async::DestroyThread(thread_);
    thread_ = nullptr;
  }

 private:
  static void s_run(void* self) { static_cast<Worker*>(self)->body_(); }
  std::function<void()> body_;
  Async::Thread* thread_ = nullptr;
};

class DiscStream : public ::testing::Test {
 protected:
  // Time starts at 0 for the elapsed-time checks. The three files are written before the folder is
  // mounted, and the file system starts without preloading.
  void SetUp() override {
    Plat::Test::SetTime(0);
    Plat::Dvd::Init();
    Plat::Test::ResetDrive();
    disc_.Write("big.bin", big_);
    disc_.Write("other.bin", other_);
    disc_.Write("small.bin", small_);
    ASSERT_TRUE(Plat::Dvd::Mount(disc_.Path().c_str()));
    ASSERT_TRUE(File::NativeSystem::Setup(false, 0));
  }
  void TearDown() override {
    // The display and control belong to the finished test's stack, so they are cleared before the
    // file system and the loop shut down.
    File::SetDiscErrorDisplay(nullptr);
    File::SetConsoleControl(nullptr);
    File::NativeSystem::Shutdown();
    Mlp::Manager::Shutdown();
    Plat::Test::ResetDrive();
  }

  static StreamPtr Open(const char* path, uint32_t mode = File::kModeAssetRead) {
    // Takes ownership of whatever OpenFile returns; a null result, as for a missing file, gives an
    // empty pointer.
    return StreamPtr(File::g_NativeSystem->OpenFile(path, mode));
  }

  // A zero or negative count becomes an empty vector, so a failed or exhausted read compares equal
  // to no bytes.
  static Bytes Read(File::Stream& stream, int count) {
    Bytes bytes(static_cast<size_t>(count));
    const int got = stream.Read(reinterpret_cast<char*>(bytes.data()), 1, count);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  }

  static Bytes Slice(const Bytes& bytes, size_t offset, size_t count) {
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(offset),
                 bytes.begin() + static_cast<ptrdiff_t>(offset + count));
  }

  // Every request since the last call kept the drive's rules; returns them.
  static std::vector<Plat::Test::DiscRead> TakeReadsKeepingTheRules() {
    std::vector<Plat::Test::DiscRead> reads = Plat::Test::TakeDiscReads();
    for (const Plat::Test::DiscRead& read : reads) {
      EXPECT_TRUE(read.accepted) << read.path << " at " << read.offset;
      EXPECT_TRUE(read.buffer_aligned);
      EXPECT_EQ(read.offset % 4, 0);
      EXPECT_EQ(read.length % 32, 0);
      EXPECT_LE(read.length, int64_t{File::WiiStream::kCacheBytes});
    }
    return reads;
  }

  Support::DiscFolder disc_;
  const Bytes big_ = Support::PatternBytes(120'000, 1);
  const Bytes other_ = Support::PatternBytes(70'000, 2);
  const Bytes small_ = Support::PatternBytes(1'000, 3);
};

// Trace: the first 51,000 bytes come from one fill of 51,200. The next 1,000 cross 51,200 and
// cause a second fill there. The 60,000 from 52,000 to 112,000 cross 102,400 and cause a third
// fill of 120,000 − 102,400 = 17,600 bytes, itself a multiple of 32.
TEST_F(DiscStream, ReadSpanningTheCacheEndReturnsEveryByte) {
  StreamPtr stream = Open("big.bin");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetLength(), big_.size());
  // A null GetData marks a stream that reads from the disc rather than from a preloaded copy.
  EXPECT_EQ(stream->GetData(), nullptr);
  EXPECT_EQ(Read(*stream, 51'000), Slice(big_, 0, 51'000));
  EXPECT_EQ(Read(*stream, 1'000), Slice(big_, 51'000, 1'000));
  EXPECT_EQ(Read(*stream, 60'000), Slice(big_, 52'000, 60'000));
  EXPECT_EQ(stream->Tell(), 112'000u);

  const auto reads = TakeReadsKeepingTheRules();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].offset, 0);
  EXPECT_EQ(reads[0].length, 51'200);
  EXPECT_EQ(reads[1].offset, 51'200);
  EXPECT_EQ(reads[2].offset, 102'400);
  EXPECT_EQ(reads[2].length, 17'600) << "the last fill asks only for what is left";
}

TEST_F(DiscStream, ReadsAtOddOffsetsAreCorrect) {
  StreamPtr stream = Open("big.bin");
  ASSERT_NE(stream, nullptr);
  struct Case {
    uint32_t offset;
    int count;
  };
  // The offsets cover odd bytes, both sides of the fill edges at 51,200 and 102,400, and the
  // file's last bytes; 102,397 + 17,603 is exactly the 120,000-byte length.
  const Case cases[] = {{1, 1},      {3, 7},      {5, 100},          {51'199, 10},
                        {51'201, 3}, {3, 60'000}, {102'397, 17'603}, {119'995, 10},
                        {119'999, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(stream->Seek(c.offset, File::Stream::kBaseStart), c.offset);
    // Reads past the end are cut short, so {119'995, 10} expects only 5 bytes.
    const size_t expected = std::min<size_t>(c.count, big_.size() - c.offset);
    EXPECT_EQ(Read(*stream, c.count), Slice(big_, c.offset, expected)) << c.offset;
  }
  TakeReadsKeepingTheRules();
}

TEST_F(DiscStream, TwoStreamsReadAlternatelyShareOneCache) {
  StreamPtr a = Open("big.bin");
  StreamPtr b = Open("other.bin");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Each stream advances by its own read size, so a's i-th read starts at i × 101 and b's at i ×
  // 99.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Read(*a, 101), Slice(big_, i * 101, 101)) << i;
    EXPECT_EQ(Read(*b, 99), Slice(other_, i * 99, 99)) << i;
  }
  const auto reads = TakeReadsKeepingTheRules();
  ASSERT_EQ(reads.size(), 16u) << "every switch takes the cache over";
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].path, i % 2 == 0 ? "big.bin" : "other.bin");
  }
}

TEST_F(DiscStream, EndOfFileGivesShortReads) {
  StreamPtr stream = Open("small.bin");
  ASSERT_NE(stream, nullptr);
  // 990 + 100 runs past the 1,000-byte end, so only 10 bytes come back and the next read gets
  // none.
  stream->Seek(990, File::Stream::kBaseStart);
  EXPECT_EQ(Read(*stream, 100), Slice(small_, 990, 10));
  EXPECT_TRUE(Read(*stream, 100).empty());
  EXPECT_EQ(stream->Seek(0, File::Stream::kBaseEnd), 1'000u);
  EXPECT_TRUE(Read(*stream, 1).empty());
  // With kBaseEnd the offset counts back from the end: 1,000 − 4 = 996, which leaves 4 bytes for
  // an 8-byte read.
  EXPECT_EQ(stream->Seek(4, File::Stream::kBaseEnd), 996u);
  EXPECT_EQ(Read(*stream, 8), Slice(small_, 996, 4));
  // The cast wraps −6 to a large unsigned value, which kBaseCurrent must treat as a step back from
  // 1,000 to 994.
  EXPECT_EQ(stream->Seek(static_cast<uint32_t>(-6), File::Stream::kBaseCurrent), 994u);
  EXPECT_EQ(Read(*stream, 8), Slice(small_, 994, 6));
  TakeReadsKeepingTheRules();
}

// Offset 6 is already in the cache after the first two reads, yet the seek still causes a new
// request.
TEST_F(DiscStream, SeekRefillsTheCacheEvenInsideIt) {
  StreamPtr stream = Open("big.bin");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Read(*stream, 10), Slice(big_, 0, 10));
  EXPECT_EQ(Read(*stream, 10), Slice(big_, 10, 10));
  stream->Seek(6, File::Stream::kBaseStart);
  EXPECT_EQ(Read(*stream, 10), Slice(big_, 6, 10));
  const auto reads = TakeReadsKeepingTheRules();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1].offset, 4) << "from the new position rounded down to 4";
}

TEST_F(DiscStream, ClosedStreamGivesUpTheCache) {
  StreamPtr first = Open("small.bin");
  ASSERT_NE(first, nullptr);
  Read(*first, 10);
  // Close reports true only the first time; on an already closed stream it reports false.
  EXPECT_TRUE(first->Close());
  EXPECT_FALSE(first->IsOpen());
  EXPECT_FALSE(first->Close());
  EXPECT_TRUE(Read(*first, 10).empty());
  // A new stream on the same file reads from offset 0, so the closed one must have left the cache
  // free.
  StreamPtr second = Open("small.bin");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Read(*second, 10), Slice(small_, 0, 10));
}

TEST_F(DiscStream, MissingFileOpensNothing) {
  EXPECT_EQ(Open("nowhere.bin"), nullptr);
  EXPECT_FALSE(File::g_NativeSystem->FileExists("nowhere.bin"));
  EXPECT_TRUE(File::g_NativeSystem->FileExists("small.bin"));
}

// With preloading, the whole file is in memory, read once at open time; reads and the end
// never reach into the padding past the file's real end.
TEST_F(DiscStream, PreloadedStreamReadsOnlyTheRealLength) {
  // Restarts the file system with preloading on and 64 as the second argument, for the rest of
  // this test.
  File::NativeSystem::Shutdown();
  ASSERT_TRUE(File::NativeSystem::Setup(true, 64));
  StreamPtr stream = Open("small.bin");
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(stream->GetData(), nullptr);
  // The copy starts on a 32-byte boundary and holds 1,024 bytes, which is the 1,000-byte file
  // rounded up to a multiple of 32.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(stream->GetData()) % 32, 0u);
  EXPECT_EQ(stream->GetDataSize(), 1'024u);
  EXPECT_EQ(Bytes(stream->GetData(), stream->GetData() + 1'000), small_);
  auto reads = TakeReadsKeepingTheRules();
  ASSERT_EQ(reads.size(), 1u);
  // The single whole-file request made at open is synchronous.
  EXPECT_FALSE(reads[0].async);
  EXPECT_EQ(reads[0].length, 1'024);

  EXPECT_EQ(stream->Seek(0, File::Stream::kBaseEnd), 1'000u);
  // The end is the real length of 1,000 and not the buffer's 1,024, so a read at the end gets
  // nothing.
  EXPECT_TRUE(Read(*stream, 10).empty());
  stream->Seek(990, File::Stream::kBaseStart);
  EXPECT_EQ(Read(*stream, 100), Slice(small_, 990, 10));
  EXPECT_TRUE(TakeReadsKeepingTheRules().empty()) << "read from memory";

  StreamPtr direct = Open("small.bin", File::kModeArchiveRead);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->GetData(), nullptr) << "the direct bit keeps it on the disc";
  StreamPtr read_write = Open("small.bin", File::kModeRead | File::kModeWrite);
  ASSERT_NE(read_write, nullptr) << "its virtual buffer gives way to the whole file";
  EXPECT_EQ(read_write->GetDataSize(), 1'024u);
  StreamPtr write_only = Open("small.bin", File::kModeWrite);
  ASSERT_NE(write_only, nullptr);
  // A write-only open gets a 64-byte buffer, matching the 64 passed to Setup, and still needs the
  // file to exist.
  EXPECT_EQ(write_only->GetDataSize(), 64u);
  EXPECT_EQ(Open("nowhere.bin", File::kModeWrite), nullptr);

  Plat::Test::FailNextRead(Plat::Dvd::kStateRetry, 1);
  EXPECT_EQ(Open("small.bin"), nullptr) << "a short whole-file read fails the open";
}

// A drive status that stays for k polls: the screen is set up once, shown the status on
// every poll with frames drawn, shut down, and the data is right.
TEST_F(DiscStream, FailedReadShowsTheDiscErrorScreenUntilTheDataArrives) {
  // The main loop must exist so that render passes happen while the read waits.
  ASSERT_NE(Mlp::Manager::Setup(), nullptr);
  RenderCounter renders;
  renders.Register(*Mlp::g_Manager);
  struct Case {
    int32_t status;
    uint32_t polls;
    bool two_pass;
  };
  // Each case holds a drive status for a number of polls. The two-pass case doubles the passes, so
  // 4 polls must give 8.
  const Case cases[] = {{Plat::Dvd::kStateRetry, 1, false},
                        {Plat::Dvd::kStateNoDisc, 3, false},
                        {Plat::Dvd::kStateWrongDisc, 4, true},
                        {Plat::Dvd::kStateCoverOpen, 2, false}};
  for (const Case& c : cases) {
    RecordingDisplay display;
    File::SetDiscErrorDisplay(&display);
    Mlp::g_Manager->SetTwoPassRender(c.two_pass);
    renders.passes = 0;
    // Taken before the read so the elapsed ticks cover each poll's wait; 3 polls must take at
    // least 300 ms.
    const Plat::Os::Time start = Plat::Os::GetTime();

    StreamPtr stream = Open("big.bin");
    ASSERT_NE(stream, nullptr);
    // By the rounding shown in SeekRefillsTheCacheEvenInsideIt, the failing fill starts at 1,000,
    // yet the returned bytes must begin at 1,001.
    stream->Seek(1'001, File::Stream::kBaseStart);
    Plat::Test::FailNextRead(c.status, c.polls);
    EXPECT_EQ(Read(*stream, 2'000), Slice(big_, 1'001, 2'000)) << c.status;

    EXPECT_EQ(display.setups, 1);
    EXPECT_EQ(display.statuses, std::vector<int>(c.polls, c.status));
    EXPECT_EQ(display.shutdowns, 1);
    EXPECT_FALSE(display.IsSetup());
    EXPECT_EQ(renders.passes, static_cast<int>(c.polls) * (c.two_pass ? 2 : 1));
    // s_disc_error still holds the last status after the screen is gone.
    EXPECT_EQ(File::s_disc_error, c.status);
    EXPECT_GE(Plat::Os::GetTime() - start, Plat::Os::MillisecondsToTicks(100) * c.polls)
        << "100 ms between polls";
  }
}

TEST_F(DiscStream, FailedReadWithoutAScreenStillDelivers) {
  StreamPtr stream = Open("small.bin");
  ASSERT_NE(stream, nullptr);
  Plat::Test::FailNextRead(Plat::Dvd::kStateRetry, 5);
  EXPECT_EQ(Read(*stream, 1'000), small_);
}

// Reset or power during the loop: the remotes stop rumbling, the picture goes black, the
// console is asked to restart or switch off, and the read is given up so the program can
// wind down.
TEST_F(DiscStream, ResetOrPowerDuringTheLoopActsAndGivesTheReadUp) {
  for (bool power : {false, true}) {
    RecordingDisplay display;
    RecordingControl control;
    // The press comes on the third poll, so three statuses are shown before the loop acts.
    control.press_at = 3;
    control.power = power;
    File::SetDiscErrorDisplay(&display);
    File::SetConsoleControl(&control);
    StreamPtr stream = Open("small.bin");
    ASSERT_NE(stream, nullptr);
    // A status held for a million polls leaves the button press as the only way out of the loop.
    Plat::Test::FailNextRead(Plat::Dvd::kStateNoDisc, 1'000'000);
    EXPECT_TRUE(Read(*stream, 100).empty());
    // The motors of channels 0 to 3 stop first, then the picture goes black, then the matching
    // restart or power-off is requested.
    EXPECT_EQ(control.calls, (std::vector<std::string>{"motor 0", "motor 1", "motor 2", "motor 3",
                                                       "black", power ? "power off" : "restart"}));
    EXPECT_EQ(display.statuses.size(), 3u);
    EXPECT_EQ(display.shutdowns, 1);

    // With the control removed, the next read reaches the drive again and gets the first 100
    // bytes.
    File::SetConsoleControl(nullptr);
    EXPECT_EQ(Read(*stream, 100), Slice(small_, 0, 100)) << "the failed request was cancelled";
  }
}

// While another thread draws, the loop draws nothing but keeps retrying; it puts the screen
// up once the gate is free.
TEST_F(DiscStream, LoopDrawsOnlyWhenNoOtherThreadDraws) {
  ASSERT_NE(Mlp::Manager::Setup(), nullptr);
  RenderCounter renders;
  renders.Register(*Mlp::g_Manager);
  RecordingDisplay display;
  RecordingControl control;
  File::SetDiscErrorDisplay(&display);
  File::SetConsoleControl(&control);
  StreamPtr stream = Open("small.bin");
  ASSERT_NE(stream, nullptr);

  // Holding the gate on the main thread plays the part of another thread that is drawing.
  Mlp::RenderGate::Enter();
  Plat::Test::FailNextRead(Plat::Dvd::kStateRetry, 6);
  Bytes got;
  Worker reader([&] { got = Read(*stream, 1'000); });
  while (control.polls < 2) Async::Sleep(50);
  EXPECT_EQ(display.setups, 0);
  EXPECT_EQ(renders.passes, 0);
  // Leaving the gate lets the loop put the screen up for the remaining polls.
  Mlp::RenderGate::Leave();
  reader.Join();

  EXPECT_EQ(got, small_);
  // Six polls in all, matching the six failing polls requested.
  EXPECT_EQ(control.polls, 6);
  EXPECT_EQ(display.setups, 1);
  EXPECT_EQ(display.shutdowns, 1);
  EXPECT_EQ(display.shows, 4) << "the polls after the gate opened";
  EXPECT_EQ(renders.passes, 4);
}

// While a worker shows the screen, a thread that wants to draw waits at the gate until the
// screen is down again.
TEST_F(DiscStream, MainThreadWaitsWhileTheLoopDraws) {
  RecordingDisplay display;
  File::SetDiscErrorDisplay(&display);
  StreamPtr stream = Open("small.bin");
  ASSERT_NE(stream, nullptr);
  Plat::Test::FailNextRead(Plat::Dvd::kStateRetry, 5);
  Bytes got;
  Worker reader([&] { got = Read(*stream, 1'000); });
  while (display.setups == 0) Async::Sleep(10);
  // Enter blocks here until the loop has taken the screen down after its fifth poll.
  Mlp::RenderGate::Enter();
  EXPECT_EQ(display.shutdowns, 1) << "the gate opened only once the screen was down";
  EXPECT_EQ(display.shows, 5);
  Mlp::RenderGate::Leave();
  reader.Join();
  EXPECT_EQ(got, small_);
}

}  // namespace
