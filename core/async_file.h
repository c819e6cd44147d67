#pragma once
// The asynchronous file manager: file opens and stream reads run on a worker thread
// ("Async_Manager"), so that no other thread blocks inside the disc library.
//
// A request returns at once with a job that belongs to the requester, who polls its state
// (queued, running, done, failed), takes the results from its context and deletes it once
// it is done or failed. Jobs run one at a time in the order they were queued; the callback,
// when given, runs on the worker once the job's work is over and before its final state is
// published. The worker is through with a job when the requester can see the final state,
// so the job may be deleted the moment that state shows. A disc error inside a read does
// not fail the job: the read waits for the disc, and the job stays running meanwhile.

#include <atomic>
#include <cstdint>

#include "core/async.h"
#include "core/filesys.h"
#include "core/link.h"
#include "core/mem.h"

namespace File {

class Job : public Mem::Allocated {
 public:
  enum Type { kOpen = 0, kRead = 1 };
  enum State { kQueued = 0, kRunning = 1, kDone = 2, kFailed = 3 };

  static constexpr uint32_t kPathSize = 256;  // terminator included

  // The request and its results, as the callback sees them.
  struct Context {
    using Callback = void (*)(Context* context);

    void* buffer = nullptr;       // read: the destination
    void* argument = nullptr;     // the requester's
    uint32_t size = 0;            // read: the item size
    uint32_t count = 0;           // read: the item count
    uint32_t items_read = 0;      // read: bytes read / item size (when the size is not 0)
    Callback callback = nullptr;  // optional
    Stream* stream = nullptr;     // open: the opened stream; read: the stream to read
    char path[kPathSize] = {};    // open
    uint32_t mode = 0;            // open
  };

  ~Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  Type GetType() const { return type_; }
  State GetState() const { return state_.load(std::memory_order_acquire); }
  bool IsFinished() const { return GetState() >= kDone; }
  uint32_t GetId() const { return id_; }
  // Read by the requester only once the job is finished.
  const Context& GetContext() const { return context_; }

 private:
  friend class AsyncManager;

  Job(Type type, uint32_t id) : type_(type), id_(id) {}

  // Runs the request and the callback; returns the final state, not yet published.
  State execute();
  State open_file();
  State read_stream();

  Link::Node<Job> node_{this};
  Type type_;
  Context context_;
  std::atomic<State> state_{kQueued};
  uint32_t id_;
  bool path_fits_ = true;
};

class AsyncManager : public Mem::Allocated {
 public:
  static constexpr uint32_t kStackSize = 8192;
  static constexpr int kPriorityClass = 5;

  // Creates g_ManagerAsync and starts its worker; true when it runs (or already ran).
  static bool Setup();
  // Stops the worker once its current job is over and destroys the manager. Jobs still
  // queued are never run: they end failed.
  static void Shutdown();

  // Reads size x count bytes of the stream into the buffer. Null when no job could be made.
  Job* Read(Stream* stream, void* buffer, unsigned int size, unsigned int count,
            Job::Context::Callback callback, void* argument);
  // Opens the path through the file manager's current file system. A path that does not
  // fit the job's buffer is not cut: its job fails without opening anything.
  Job* Open(const char* path, unsigned int mode, Job::Context::Callback callback, void* argument);

 private:
  AsyncManager() = default;
  ~AsyncManager() = default;

  static void s_work_code(void* manager);

  bool start();
  void stop();
  Job* make_job(Job::Type type);
  void queue(Job* job);
  void run_jobs();

  Link::List<Job> queue_;
  Async::Thread* worker_ = nullptr;
  Async::Semaphore* lock_ = nullptr;     // guards the queue and the job ids
  Async::Semaphore* pending_ = nullptr;  // counts the requests the worker has not taken yet
  void* stack_ = nullptr;
  std::atomic<bool> quit_{false};
  uint32_t next_job_id_ = 0;
};

extern AsyncManager* g_ManagerAsync;

}  // namespace File
