/*
 * Runs file opens and stream reads on one worker thread fed by a queue. A request makes a Job
 * under lock_, appends it to queue_ and posts pending_. The worker wakes once per post, takes the
 * front job, runs it without the lock, then removes it under the lock and only afterwards stores
 * its final state. Requests rely on the semaphores that start creates, so Setup must have run
 * first. stop ends the worker before failing whatever is still queued.
 */
#include "core/async_file.h"

#include <cstring>

namespace File {

AsyncManager* g_ManagerAsync = nullptr;

namespace {

inline constexpr uint8_t kStackFill = 0xAB;

using Async::Locked;

}  // namespace

Job::State Job::execute() {
  // The release store pairs with GetState's acquire load. The final state is stored later, by
  // run_jobs, after the job has left the queue.
  state_.store(kRunning, std::memory_order_release);
  const State outcome = type_ == kRead ? read_stream() : open_file();
  // The callback runs on the worker while the state still reads kRunning, so the requester cannot
  // have deleted the job yet.
  if (context_.callback != nullptr) context_.callback(&context_);
  return outcome;
}

Job::State Job::open_file() {
  if (!path_fits_) return kFailed;
  System* system = g_Manager != nullptr ? g_Manager->GetFileSystem() : nullptr;
  context_.stream = system != nullptr ? system->OpenFile(context_.path, context_.mode) : nullptr;
  return context_.stream != nullptr ? kDone : kFailed;
}

Job::State Job::read_stream() {
  if (context_.stream == nullptr) return kFailed;
  const int got =
      context_.stream->Read(static_cast<char*>(context_.buffer), static_cast<int>(context_.size),
                            static_cast<int>(context_.count));
  if (got < 0) return kFailed;
  // items_read counts whole items: 10 bytes read with an item size of 4 gives 2, and a size of 0
  // leaves it at 0.
  if (context_.size != 0) context_.items_read = static_cast<uint32_t>(got) / context_.size;
  return kDone;
}

bool AsyncManager::Setup() {
  if (g_ManagerAsync != nullptr) return true;
  auto* manager = new AsyncManager;
  if (manager == nullptr) return false;
  if (!manager->start()) {
    manager->stop();
    delete manager;
    return false;
  }
  g_ManagerAsync = manager;
  return true;
}

void AsyncManager::Shutdown() {
  if (g_ManagerAsync == nullptr) return;
  g_ManagerAsync->stop();
  delete g_ManagerAsync;
  g_ManagerAsync = nullptr;
}

bool AsyncManager::start() {
  stack_ = Mem::Alloc(kStackSize);
  lock_ = Async::CreateSemaphore(0, 1);
  pending_ = Async::CreateSemaphore(0, 0);
  if (stack_ == nullptr || lock_ == nullptr || pending_ == nullptr) return false;
  std::memset(stack_, kStackFill, kStackSize);
  return Async::StartThread(worker_, "Async_Manager", kPriorityClass, &s_work_code, this, stack_,
                            kStackSize);
}

void AsyncManager::stop() {
  if (worker_ != nullptr) {
    // The extra post wakes the worker even when the queue is empty. The worker checks quit_ before
    // taking another job, so the job in progress finishes and no later one starts.
    quit_.store(true);
    Async::PostSemaphore(pending_);
    worker_->WaitForEnd();
    Async::DestroyThread(worker_);
    worker_ = nullptr;
  }
  if (lock_ != nullptr) {
    Locked locked(lock_);
    // Leftover jobs are unlinked and marked failed without running.
    while (Job* job = queue_.GetFirst()) {
      job->node_.Remove();
      job->state_.store(Job::kFailed, std::memory_order_release);
    }
  }
  Async::DestroySemaphore(pending_);
  Async::DestroySemaphore(lock_);
  pending_ = nullptr;
  lock_ = nullptr;
  Mem::Free(stack_);
  stack_ = nullptr;
}

Job* AsyncManager::make_job(Job::Type type) {
  Job* job;
  {
    Locked locked(lock_);
    job = new Job(type, next_job_id_);
    if (job != nullptr) ++next_job_id_;
  }
  return job;
}

Job* AsyncManager::Read(Stream* stream, void* buffer, unsigned int size, unsigned int count,
                        Job::Context::Callback callback, void* argument) {
  Job* job = make_job(Job::kRead);
  if (job == nullptr) return nullptr;
  Job::Context& context = job->context_;
  context.stream = stream;
  context.buffer = buffer;
  context.size = size;
  context.count = count;
  context.callback = callback;
  context.argument = argument;
  queue(job);
  return job;
}

Job* AsyncManager::Open(const char* path, unsigned int mode, Job::Context::Callback callback,
                        void* argument) {
  Job* job = make_job(Job::kOpen);
  if (job == nullptr) return nullptr;
  Job::Context& context = job->context_;
  // A null path counts as too long: it gets length kPathSize, so path_fits_ is false. A
  // 255-character path fits with its terminator; a 256-character path does not.
  const size_t length = path != nullptr ? std::strlen(path) : Job::kPathSize;
  job->path_fits_ = length < Job::kPathSize;
  if (job->path_fits_) std::memcpy(context.path, path, length + 1);
  context.mode = mode;
  context.callback = callback;
  context.argument = argument;
  queue(job);
  return job;
}

void AsyncManager::queue(Job* job) {
  {
    Locked locked(lock_);
    queue_.Append(&job->node_);
  }
  Async::PostSemaphore(pending_);
}

void AsyncManager::s_work_code(void* manager) { static_cast<AsyncManager*>(manager)->run_jobs(); }

// One job per request posted. A job's final state is published only after it has left the
// queue, and after that the worker never touches it again.
void AsyncManager::run_jobs() {
  for (;;) {
    Async::WaitForSemaphore(pending_);
    if (quit_.load()) return;
    Job* job;
    {
      Locked locked(lock_);
      job = queue_.GetFirst();
    }
    if (job == nullptr) continue;
    const Job::State outcome = job->execute();
    {
      Locked locked(lock_);
      job->node_.Remove();
    }
    job->state_.store(outcome, std::memory_order_release);
  }
}

}  // namespace File
