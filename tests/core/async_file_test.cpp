/*
 * Exercises the asynchronous file manager over a disc folder holding one 1000-byte pattern file.
 * Open and read jobs are queued on g_ManagerAsync, run on its worker thread, and polled by the
 * requester until they finish. The fixture brings up the drive, the native file system, the file
 * manager and the async manager in that order, and tears them down in reverse. Hand-made streams
 * and file systems let a test make a read fail or block, or record which paths an open reaches.
 * The last test drives the manager from four engine threads at once.
 */
#include "core/async_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/filesys.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "tests/support/disc_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using StreamPtr = std::unique_ptr<File::Stream>;

// Runs a function on an engine thread.
class Worker {
 public:
  // The thread starts at once, so the body may run before the constructor returns. The destructor
  // waits for the thread to end before destroying it, which joins the body when the Worker leaves
  // scope.
  explicit Worker(std::function<void()> body) : body_(std::move(body)) {
    Async::Thread::Data data;
    data.name = "requester";
    data.priority = 3;
    data.entry = &s_run;
    data.argument = this;
    thread_ = Async::CreateThread(&data);
    thread_->Start();
  }
  ~Worker() {
    thread_->WaitForEnd();
    Async::DestroyThread(thread_);
  }

 private:
  // Entry trampoline: the argument is the Worker itself, and the call forwards to its stored body.
  static void s_run(void* self) { static_cast<Worker*>(self)->body_(); }
  std::function<void()> body_;
  Async::Thread* thread_ = nullptr;
};

// Polls a job the way requesters do, once a millisecond, until it is done or failed.
File::Job::State wait_for(const File::Job& job) {
  while (!job.IsFinished()) Async::Sleep(1);
  return job.GetState();
}

class AsyncFiles : public ::testing::Test {
 protected:
  // Each step relies on the one before. The file is written before the folder is mounted, and the
  // async manager is set up last, over a manager that opens through the native system.
  void SetUp() override {
    Plat::Test::SetTime(0);
    Plat::Dvd::Init();
    Plat::Test::ResetDrive();
    disc_.Write("data.bin", bytes_);
    ASSERT_TRUE(Plat::Dvd::Mount(disc_.Path().c_str()));
    ASSERT_TRUE(File::NativeSystem::Setup(false, 0));
    ASSERT_NE(File::Manager::Setup(File::g_NativeSystem), nullptr);
    ASSERT_TRUE(File::AsyncManager::Setup());
  }
  // Shuts down in the reverse order of SetUp.
  void TearDown() override {
    File::AsyncManager::Shutdown();
    File::Manager::Shutdown();
    File::NativeSystem::Shutdown();
  }

  // Opens straight through the native system, not through a job. The returned stream belongs to
  // the caller.
  static StreamPtr OpenDirect(const char* path) {
    return StreamPtr(File::g_NativeSystem->OpenFile(path, File::kModeArchiveRead));
  }

  // Returns the expected bytes of data.bin from offset, count bytes long. offset + count must stay
  // within the 1000 bytes.
  Bytes Slice(size_t offset, size_t count) const {
    return Bytes(bytes_.begin() + static_cast<ptrdiff_t>(offset),
                 bytes_.begin() + static_cast<ptrdiff_t>(offset + count));
  }

  Support::DiscFolder disc_;
  const Bytes bytes_ = Support::PatternBytes(1'000);
};

// Each callback records a running index and the thread it ran on.
struct Trace {
  std::vector<uint32_t> order;  // written on the worker only
  std::thread::id worker;
};

// Callback shared by the jobs below; context->argument is the Trace the test passed when queuing.
void s_trace(File::Job::Context* context) {
  auto* trace = static_cast<Trace*>(context->argument);
  trace->order.push_back(static_cast<uint32_t>(trace->order.size()));
  trace->worker = std::this_thread::get_id();
}

TEST_F(AsyncFiles, ReadsOnOneStreamRunInTheOrderQueued) {
  StreamPtr stream = OpenDirect("data.bin");
  ASSERT_NE(stream, nullptr);
  Trace trace;
  // Five reads of 3 items of 10 bytes share one stream position. Job i gets bytes 30i to 30i + 29
  // only if the jobs run in the order queued, and their ids are expected to rise by one each.
  std::vector<Bytes> buffers(5, Bytes(30));
  std::vector<File::Job*> jobs;
  for (Bytes& buffer : buffers) {
    jobs.push_back(
        File::g_ManagerAsync->Read(stream.get(), buffer.data(), 10, 3, &s_trace, &trace));
    ASSERT_NE(jobs.back(), nullptr);
    EXPECT_EQ(jobs.back()->GetType(), File::Job::kRead);
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(wait_for(*jobs[i]), File::Job::kDone);
    EXPECT_EQ(jobs[i]->GetContext().items_read, 3u);
    EXPECT_EQ(buffers[i], Slice(i * 30, 30)) << "job " << i << " read in its turn";
  }
  for (size_t i = 1; i < jobs.size(); ++i) EXPECT_EQ(jobs[i]->GetId(), jobs[i - 1]->GetId() + 1);
  // Finished jobs belong to the requester, which deletes them.
  for (File::Job* job : jobs) delete job;
  EXPECT_EQ(trace.order.size(), 5u);
  EXPECT_NE(trace.worker, std::this_thread::get_id()) << "callbacks run on the worker";
}

TEST_F(AsyncFiles, ReadAtTheEndIsDoneWithFewerItems) {
  StreamPtr stream = OpenDirect("data.bin");
  ASSERT_NE(stream, nullptr);
  stream->Seek(990, File::Stream::kBaseStart);
  Bytes buffer(32);
  // The seek to 990 leaves 10 bytes. Asking for 4 items of 8 yields one whole item, and the job
  // still ends done rather than failed.
  File::Job* job = File::g_ManagerAsync->Read(stream.get(), buffer.data(), 8, 4, nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(wait_for(*job), File::Job::kDone);
  EXPECT_EQ(job->GetContext().items_read, 1u) << "10 bytes make one item of 8";
  delete job;
}

TEST_F(AsyncFiles, OpensThroughTheCurrentFileSystem) {
  Trace trace;
  File::Job* found =
      File::g_ManagerAsync->Open("data.bin", File::kModeArchiveRead, &s_trace, &trace);
  File::Job* missing = File::g_ManagerAsync->Open("nowhere.bin", File::kModeRead, &s_trace, &trace);
  ASSERT_NE(found, nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(found->GetType(), File::Job::kOpen);
  EXPECT_EQ(wait_for(*found), File::Job::kDone);
  EXPECT_EQ(wait_for(*missing), File::Job::kFailed);
  EXPECT_EQ(missing->GetContext().stream, nullptr);
  EXPECT_EQ(trace.order.size(), 2u) << "the callback runs for a failed open too";

  // The opened stream passes to the test, which owns it and deletes it through StreamPtr. The
  // failed open left its stream null.
  StreamPtr stream(found->GetContext().stream);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetLength(), bytes_.size());
  EXPECT_EQ(stream->GetMode(), File::kModeArchiveRead);
  delete found;
  delete missing;
}

// Records every path it is asked to open and opens nothing, so each open job that reaches it
// fails.
class RecordingSystem : public File::System {
 public:
  File::Stream* OpenFile(const char* path, uint32_t /*mode*/) override {
    paths.emplace_back(path);
    return nullptr;
  }
  bool FileExists(const char*) override { return false; }
  std::vector<std::string> paths;  // read once the jobs are over
};

// A path that does not fit the job's buffer is not cut to some other file's name: the job
// fails without opening anything.
TEST_F(AsyncFiles, PathLongerThanTheJobBufferIsRefused) {
  RecordingSystem system;
  // From here the manager opens through this local system. Every job is waited for before the
  // system leaves scope.
  File::g_Manager->SetFileSystem(&system);
  // 255 characters fit the job's path buffer and 300 do not; a null path is refused as well. Only
  // the fitting path is expected to reach OpenFile.
  const std::string longest(255, 'a');
  const std::string too_long(300, 'b');
  File::Job* fits = File::g_ManagerAsync->Open(longest.c_str(), File::kModeRead, nullptr, nullptr);
  File::Job* refused =
      File::g_ManagerAsync->Open(too_long.c_str(), File::kModeRead, nullptr, nullptr);
  File::Job* null_path = File::g_ManagerAsync->Open(nullptr, File::kModeRead, nullptr, nullptr);
  EXPECT_EQ(wait_for(*fits), File::Job::kFailed);
  EXPECT_EQ(wait_for(*refused), File::Job::kFailed);
  EXPECT_EQ(wait_for(*null_path), File::Job::kFailed);
  EXPECT_EQ(system.paths, std::vector<std::string>{longest});
  delete fits;
  delete refused;
  delete null_path;
}

// A stream whose reads fail, or block until the test lets them go.
class GatedStream : public File::Stream {
 public:
  bool Open(const char*, uint32_t) override { return false; }
  bool IsOpen() const override { return true; }
  bool Close() override { return true; }
  // When gated, each read blocks until the test posts the gate once. It then returns result as the
  // count read, and a negative result fails the job.
  int Read(char*, int, int) override {
    if (gated) Async::WaitForSemaphore(&gate);
    return result;
  }
  int Write(const char*, int, int) override { return -1; }
  uint32_t Seek(uint32_t, BaseType) override { return 0; }
  uint32_t Tell() const override { return 0; }
  uint32_t GetLength() const override { return 0; }

  int result = 0;
  bool gated = false;
  // The gate starts at 0, so the first gated read waits.
  Async::WiiSemaphore gate{0};
};

TEST_F(AsyncFiles, NegativeReadFailsTheJob) {
  GatedStream stream;
  stream.result = -1;
  char buffer[4];
  File::Job* job = File::g_ManagerAsync->Read(&stream, buffer, 4, 1, nullptr, nullptr);
  EXPECT_EQ(wait_for(*job), File::Job::kFailed);
  delete job;
  // A null stream also ends the job failed instead of being read.
  File::Job* no_stream = File::g_ManagerAsync->Read(nullptr, buffer, 4, 1, nullptr, nullptr);
  EXPECT_EQ(wait_for(*no_stream), File::Job::kFailed);
  delete no_stream;
}

// Shut-down lets the running job finish; the jobs behind it never run and end failed.
TEST_F(AsyncFiles, ShutdownFailsTheJobsStillQueued) {
  GatedStream stream;
  stream.gated = true;
  stream.result = 4;
  char buffer[4];
  // All three jobs read the same gated stream. The first blocks inside Read, so the other two stay
  // queued behind it.
  File::Job* running = File::g_ManagerAsync->Read(&stream, buffer, 1, 4, nullptr, nullptr);
  File::Job* queued[2] = {File::g_ManagerAsync->Read(&stream, buffer, 1, 4, nullptr, nullptr),
                          File::g_ManagerAsync->Read(&stream, buffer, 1, 4, nullptr, nullptr)};
  while (running->GetState() != File::Job::kRunning) Async::Sleep(1);
  {
    // Shutdown is called on this thread while the running job is blocked, so the gate is opened
    // from another thread after 5 ms. Leaving this block joins that thread before the checks run.
    Worker opener([&] {
      Async::Sleep(5);
      Async::PostSemaphore(&stream.gate);
    });
    File::AsyncManager::Shutdown();
  }
  // Shutdown also clears the global pointer.
  EXPECT_EQ(File::g_ManagerAsync, nullptr);
  EXPECT_EQ(running->GetState(), File::Job::kDone);
  for (File::Job* job : queued) {
    EXPECT_EQ(job->GetState(), File::Job::kFailed);
    delete job;
  }
  delete running;
}

// Several threads queue opens and reads, and each deletes its jobs the moment it sees them
// done or failed.
TEST_F(AsyncFiles, RequestersDeletingFinishedJobsAtOnceRunClean) {
  // Four threads run 40 rounds each. In a third of the rounds, picked by (round + seed) % 3, the
  // missing file is opened.
  constexpr int kRequesters = 4;
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0};
  std::atomic<int> callbacks{0};
  // Counts every callback, for opens and reads alike, through the atomic passed as the argument.
  auto count_callback = [](File::Job::Context* context) {
    ++*static_cast<std::atomic<int>*>(context->argument);
  };
  auto requester = [&](int seed) {
    for (int round = 0; round < kRounds; ++round) {
      const bool missing = (round + seed) % 3 == 0;
      File::Job* open = File::g_ManagerAsync->Open(
          missing ? "nowhere.bin" : "data.bin", File::kModeArchiveRead, count_callback, &callbacks);
      if (wait_for(*open) != (missing ? File::Job::kFailed : File::Job::kDone)) ++wrong;
      // The stream is taken before the job is deleted, right after it finishes. A failed open
      // leaves the stream null, which skips the read.
      StreamPtr stream(open->GetContext().stream);
      delete open;
      if (!stream) continue;
      // Offsets stay below 900, so the 100-byte read always lies inside the file. For example,
      // round 3 with seed 1 gives (111 + 101) % 900 = 212.
      const uint32_t offset = static_cast<uint32_t>((round * 37 + seed * 101) % 900);
      stream->Seek(offset, File::Stream::kBaseStart);
      Bytes buffer(100);
      File::Job* read = File::g_ManagerAsync->Read(stream.get(), buffer.data(), 1, 100,
                                                   count_callback, &callbacks);
      if (wait_for(*read) != File::Job::kDone || buffer != Slice(offset, 100)) ++wrong;
      delete read;
    }
  };
  {
    // Leaving this scope destroys the workers, each joining its thread, so the counts below are
    // final.
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < kRequesters; ++i) {
      workers.push_back(std::make_unique<Worker>([&requester, i] { requester(i); }));
    }
  }
  EXPECT_EQ(wrong, 0);
  // The 160 opens alone give exactly 160 callbacks, so the total exceeds that only if read
  // callbacks ran too.
  EXPECT_GT(callbacks, kRequesters * kRounds);
}

}  // namespace
