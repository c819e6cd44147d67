/*
 * Runs the archive manager: a reentrant lock built on a semaphore, a worker thread that drains a
 * queue of open and load jobs, and the zone lookups that answer file requests. A request either
 * joins a pending job for the same zone and name, finishes at once on a WAD the zone already
 * holds, or is queued and wakes the worker. The worker's run_job builds and opens a WADLoader,
 * then ends the job and its followers with one shared outcome. The queue and follower lists are
 * guarded by queue_lock_ and the zones and WADs by lock_, taken in that order where both are held;
 * streams handed out from WADs are wrapped so that each call holds lock_.
 */
#include "core/wad_manager.h"

#include <cstring>

#include "core/wad_file_loader.h"
#include "core/wad_loader.h"

namespace Wad {

Manager* g_Manager = nullptr;

namespace {

// Archives are looked up in the global zone's WADs, then on the disc.
constexpr char kArchivePrefix[] = "global|";
// The prefix is 7 characters, so the assert checks 7 + 248 + 1 == 256: a prefixed name of the
// longest length and its terminator fill path_ exactly.
constexpr size_t kArchivePrefixLength = sizeof(kArchivePrefix) - 1;
static_assert(kArchivePrefixLength + Job::kMaxNameLength + 1 == Job::kPathSize);

using Async::Locked;

// A stream handed out from a WAD, every call of which holds the manager's lock: a window
// of a streamed archive seeks and reads the archive's one stream, which the archive's own
// entry loads and every other window use too.
class LockedStream : public File::Stream {
 public:
  // The wrapper owns `inner` from here on and deletes it in its destructor.
  LockedStream(File::Stream* inner, ReentrantLock& lock) : inner_(inner), lock_(lock) {
    mode_ = inner->GetMode();
  }
  // Deletion is done under the lock as well, the same as every other call on the inner stream.
  ~LockedStream() override {
    ScopedLock locked(lock_);
    delete inner_;
  }

  bool Open(const char* path, uint32_t mode) override {
    ScopedLock locked(lock_);
    return inner_->Open(path, mode);
  }
  bool IsOpen() const override {
    ScopedLock locked(lock_);
    return inner_->IsOpen();
  }
  bool Close() override {
    ScopedLock locked(lock_);
    return inner_->Close();
  }
  int Read(char* buffer, int size, int count) override {
    ScopedLock locked(lock_);
    return inner_->Read(buffer, size, count);
  }
  int Write(const char* buffer, int size, int count) override {
    ScopedLock locked(lock_);
    return inner_->Write(buffer, size, count);
  }
  uint32_t Seek(uint32_t offset, BaseType origin) override {
    ScopedLock locked(lock_);
    return inner_->Seek(offset, origin);
  }
  uint32_t Tell() const override {
    ScopedLock locked(lock_);
    return inner_->Tell();
  }
  uint32_t GetLength() const override {
    ScopedLock locked(lock_);
    return inner_->GetLength();
  }
  char* GetData() override {
    ScopedLock locked(lock_);
    return inner_->GetData();
  }
  uint32_t GetDataSize() const override {
    ScopedLock locked(lock_);
    return inner_->GetDataSize();
  }
  int GetStatus() const override {
    ScopedLock locked(lock_);
    return inner_->GetStatus();
  }

 private:
  File::Stream* inner_;
  ReentrantLock& lock_;
};

}  // namespace

// A nested Acquire by the owner only deepens the count. Any other thread waits on the semaphore,
// whose count starts at 1, and then records itself as the owner at depth 1.
void ReentrantLock::Acquire() {
  const std::thread::id self = std::this_thread::get_id();
  // Only this thread ever stores its own id, so a relaxed look is enough.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  Async::WaitForSemaphore(&semaphore_);
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

// Only the Release that brings the depth to zero clears the owner id before posting. If the stale
// id stayed, this thread's next Acquire would take the owner path and skip the wait, even while
// another thread held the lock.
void ReentrantLock::Release() {
  if (--depth_ != 0) return;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  Async::PostSemaphore(&semaphore_);
}

// The callback runs before the release store, so a requester that sees kDone or kFailed through
// GetState's acquire load also sees anything the callback wrote.
void Job::finish(WADFile* wad, State state) {
  if (callback_ != nullptr) callback_(wad, argument_);
  state_.store(state, std::memory_order_release);
}

// A manager whose global zone could not be made (current_ still null), or whose worker did not
// start, is stopped to free whatever start got, then deleted.
Manager* Manager::Setup(File::System* fallback) {
  if (g_Manager != nullptr) return g_Manager;
  auto* manager = new Manager(fallback);
  if (manager == nullptr) return nullptr;
  if (manager->current_ == nullptr || !manager->start()) {
    manager->stop();
    delete manager;
    return nullptr;
  }
  g_Manager = manager;
  return manager;
}

// The worker is stopped before the manager and its zones are destroyed, so no job is touching a
// zone while it goes away.
void Manager::Shutdown() {
  Manager* manager = g_Manager;
  if (manager == nullptr) return;
  manager->stop();
  g_Manager = nullptr;
  delete manager;
}

// The global zone is created first and made current. If it cannot be made, current_ stays null and
// Setup rejects the manager.
Manager::Manager(File::System* fallback) : fallback_(fallback) {
  auto* global = new Zone(kGlobalZone);
  if (global == nullptr) return;
  zones_.Append(&global->GetNode());
  current_ = global;
}

// Every zone goes with its WADs. destroy_wads deletes the referenced WADs and only unlinks the
// ones still loading.
Manager::~Manager() {
  ScopedLock locked(lock_);
  while (Zone* zone = zones_.GetFirst()) {
    destroy_wads(*zone);
    delete zone;
  }
}

// The stack and the queue lock must both exist before the thread starts, because run_jobs takes
// the queue lock at once.
bool Manager::start() {
  stack_ = Mem::Alloc(kStackSize);
  queue_lock_ = Async::CreateSemaphore(0, 1);
  if (stack_ == nullptr || queue_lock_ == nullptr) return false;
  return Async::StartThread(worker_, "WAD_Manager", kPriorityClass, &s_work_code, this, stack_,
                            kStackSize);
}

// quit_ is set before the Resume, so a suspended worker wakes, sees it and ends. Queued jobs are
// failed only after WaitForEnd, when nothing else touches them. Their callbacks do not run, and
// each leader's followers are failed before the leader itself.
void Manager::stop() {
  if (worker_ != nullptr) {
    quit_.store(true, std::memory_order_release);
    worker_->Resume();
    worker_->WaitForEnd();
    Async::DestroyThread(worker_);
    worker_ = nullptr;
  }
  if (queue_lock_ != nullptr) {
    Locked queue(queue_lock_);
    while (Job* job = queue_.GetFirst()) {
      job->node_.Remove();
      while (Job* follower = job->followers_.GetFirst()) {
        follower->node_.Remove();
        fail_queued(*follower);
      }
      fail_queued(*job);
    }
  }
  Async::DestroySemaphore(queue_lock_);
  queue_lock_ = nullptr;
  Mem::Free(stack_);
  stack_ = nullptr;
}

// Under the queue lock, with the worker gone.
void Manager::fail_queued(Job& job) {
  if (job.released_) {
    delete &job;
  } else {
    job.state_.store(Job::kFailed, std::memory_order_release);
  }
}

void Manager::s_work_code(void* manager) { static_cast<Manager*>(manager)->run_jobs(); }

// Runs the queue dry, then suspends until the next request resumes it. A resume that comes
// before the suspend is kept by the system, so a job queued meanwhile still runs.
void Manager::run_jobs() {
  while (!quit_.load(std::memory_order_acquire)) {
    // The head is read but not removed. The job stays queued while it runs so that find_pending
    // can still attach followers to it, and run_job takes it out.
    for (;;) {
      Job* job;
      {
        Locked queue(queue_lock_);
        job = queue_.GetFirst();
      }
      // quit_ is checked between jobs, so Shutdown waits for the current job only.
      if (job == nullptr || quit_.load(std::memory_order_acquire)) break;
      run_job(*job);
    }
    if (quit_.load(std::memory_order_acquire)) break;
    worker_->Suspend();
  }
}

void Manager::run_job(Job& job) {
  WADLoader* loader = nullptr;
  {
    // The loader is built under lock_ with the job's record allocator in scope, so the WADLoader
    // object itself comes from that allocator.
    ScopedLock locked(lock_);
    if (Zone* zone = find_zone(job.zone_)) {
      Mem::ScopedAllocator records(job.record_allocator_);
      loader = new WADLoader(zone, job.data_allocator_, job.record_allocator_,
                             job.fallback_allocator_);
      if (loader != nullptr) loader->SetDecompressors(decompressors_[0], decompressors_[1]);
    }
  }
  job.state_.store(Job::kRunning, std::memory_order_release);
  // The open runs outside both locks, so other threads can use the manager during a long read.
  // find_held does not return this loader yet, because its reference count is still 0.
  const bool opened = loader != nullptr && loader->OpenWAD(job.path_, job.load_whole_);

  // The WAD, its references and the end of the job change together, so a request made
  // meanwhile either joins this job or finds the WAD held.
  Link::List<Job> followers;
  {
    Locked queue(queue_lock_);
    ScopedLock locked(lock_);
    // A zone destroyed during the load has taken the loader out of its list.
    if (opened && loader->GetNode().IsLinked()) {
      loader->SetHidden(false);
      loader->AddRef();
    } else if (loader != nullptr) {
      loader->Delete();
      loader = nullptr;
    }
    job.node_.Remove();
    while (Job* follower = job.followers_.GetFirst()) {
      followers.Append(&follower->node_);
      if (loader != nullptr) loader->AddRef();
    }
  }
  const Job::State state = loader != nullptr ? Job::kDone : Job::kFailed;
  end_job(job, loader, state);
  // The followers were moved to a local list because the leader may be deleted by its requester as
  // soon as its state is stored.
  while (Job* follower = followers.GetFirst()) {
    follower->node_.Remove();
    end_job(*follower, loader, state);
  }
}

// The released flag is read and the state stored under one hold of the queue lock, so a
// ReleaseJob either sees the job finished and deletes it, or leaves the deleting to this.
// Once the state is stored the requester may delete the job.
void Manager::end_job(Job& job, WADFile* wad, Job::State state) {
  // A released job still has its result set and its callback run; it is deleted only afterwards.
  job.result_ = wad;
  if (job.callback_ != nullptr) job.callback_(wad, job.argument_);
  bool released;
  {
    Locked queue(queue_lock_);
    released = job.released_;
    if (!released) job.state_.store(state, std::memory_order_release);
  }
  if (released) delete &job;
}

// Once released_ is set, the worker's end_job or stop's fail_queued deletes the job instead of
// storing its state.
void Manager::ReleaseJob(Job* job) {
  if (job == nullptr) return;
  bool finished;
  {
    Locked queue(queue_lock_);
    finished = job->IsFinished();
    if (!finished) job->released_ = true;
  }
  if (finished) delete job;
}

Job* Manager::OpenWAD(const char* name, Job::Callback callback, void* argument,
                      checksum32 data_allocator, checksum32 record_allocator) {
  // A streamed open has no fallback allocator, so 0 is passed.
  return request(name, false, callback, argument, data_allocator, record_allocator, 0);
}

Job* Manager::LoadWAD(const char* name, Job::Callback callback, void* argument,
                      checksum32 data_allocator, checksum32 record_allocator,
                      checksum32 fallback_allocator) {
  return request(name, true, callback, argument, data_allocator, record_allocator,
                 fallback_allocator);
}

Job* Manager::request(const char* name, bool load_whole, Job::Callback callback, void* argument,
                      checksum32 data_allocator, checksum32 record_allocator,
                      checksum32 fallback_allocator) {
  auto* job = new Job(callback, argument);
  if (job == nullptr) return nullptr;
  // strnlen stops at kMaxNameLength + 1, so an overlong name reads as 249 and no more of it is
  // scanned.
  const size_t length = name != nullptr ? strnlen(name, Job::kMaxNameLength + 1) : 0;
  if (length == 0 || length > Job::kMaxNameLength) {
    // A rejected name still yields a job, already failed, and the requester must delete or release
    // it like any other.
    job->finish(nullptr, Job::kFailed);
    return job;
  }
  // The checksum is made from the bare name, not the prefixed path, so the same name matches in
  // both find_pending and find_held.
  job->name_ = Crc::GenerateCRCFromString(name);
  job->load_whole_ = load_whole;
  job->data_allocator_ = data_allocator;
  job->record_allocator_ = record_allocator;
  job->fallback_allocator_ = fallback_allocator;
  std::memcpy(job->path_, kArchivePrefix, kArchivePrefixLength);
  std::memcpy(job->path_ + kArchivePrefixLength, name, length);
  job->path_[kArchivePrefixLength + length] = '\0';

  WADFile* held = nullptr;
  {
    Locked queue(queue_lock_);
    ScopedLock locked(lock_);
    job->zone_ = current_->GetId();
    // A follower is not queued and does not wake the worker; its leader's run_job ends it.
    if (Job* leader = find_pending(job->zone_, job->name_)) {
      leader->followers_.Append(&job->node_);
      return job;
    }
    held = find_held(*current_, job->name_);
    if (held != nullptr) {
      held->AddRef();
    } else {
      queue_.Append(&job->node_);
    }
  }
  // The callback of a job served by a held WAD runs here on the requester's thread, after both
  // locks are released.
  if (held != nullptr) {
    job->finish(held, Job::kDone);
  } else {
    worker_->Resume();
  }
  return job;
}

Job* Manager::find_pending(checksum32 zone, checksum32 name) {
  for (Job* job : queue_) {
    if (job->zone_ == zone && job->name_ == name) return job;
  }
  return nullptr;
}

Zone* Manager::find_zone(checksum32 id) {
  for (Zone* zone : zones_) {
    if (zone->GetId() == id) return zone;
  }
  return nullptr;
}

// A WAD whose job still runs has no reference yet (and its name is being written).
WADFile* Manager::find_held(Zone& zone, checksum32 name) {
  // Only WADs with a reference count; a WAD still loading has none.
  for (WADFile* wad : zone.GetWADs()) {
    if (wad->GetRefCount() > 0 && wad->GetNameChecksum() == name) return wad;
  }
  return nullptr;
}

// A WAD still loading is only taken out of the zone: its job finds it unlisted and
// destroys it.
void Manager::destroy_wads(Zone& zone) {
  for (WADFile* wad : zone.GetWADs()) {
    if (wad->GetRefCount() > 0) {
      // A referenced WAD is deleted whatever its count.
      wad->Delete();
    } else {
      wad->GetNode().Remove();
    }
  }
}

WADFile* Manager::GetWAD(checksum32 name) {
  ScopedLock locked(lock_);
  return find_held(*current_, name);
}

void Manager::UnloadWAD(checksum32 name) {
  ScopedLock locked(lock_);
  WADFile* wad = find_held(*current_, name);
  // RemoveRef gives the count that is left. A WAD opened by a leader and one follower has 2
  // references, so the second UnloadWAD deletes it.
  if (wad != nullptr && wad->RemoveRef() < 1) wad->Delete();
}

FileDataRef Manager::GetFile(const char* name, int align, checksum32 allocator) {
  ScopedLock locked(lock_);
  for (WADFile* wad : current_->GetWADs()) {
    if (wad->IsHidden()) continue;
    // The call into the WAD is made under lock_, as all calls into a WAD are; the first non-null
    // result wins.
    FileDataRef file = wad->GetFile(name, align, allocator);
    if (file) return file;
  }
  return FileDataRef();
}

File::Stream* Manager::open_in_zone(Zone& zone, const char* name, uint32_t mode) {
  for (WADFile* wad : zone.GetWADs()) {
    if (wad->IsHidden()) continue;
    File::Stream* stream = wad->OpenStream(name, mode);
    if (stream == nullptr) continue;
    // A stream that comes back unopened is deleted and the next WAD is tried.
    if (!stream->IsOpen()) {
      delete stream;
      continue;
    }
    auto* locked = new LockedStream(stream, lock_);
    // When the wrapper cannot be made, the inner stream is deleted and null is returned without
    // trying the disc.
    if (locked == nullptr) delete stream;
    return locked;
  }
  return nullptr;
}

File::Stream* Manager::OpenFile(const char* path, uint32_t mode) {
  const ZoneNameStripper stripped(path);
  const char* name = stripped.GetFilePart();
  if (name == nullptr) return nullptr;
  if ((mode & File::kModeRead) != 0) {
    ScopedLock locked(lock_);
    const char* zone_name = stripped.GetZoneName();
    // A named zone that does not exist skips the WAD search, and the bare name then goes to the
    // disc with the prefix dropped.
    Zone* zone = zone_name != nullptr ? find_zone(Crc::GenerateCRCFromString(zone_name)) : current_;
    if (zone != nullptr) {
      if (File::Stream* stream = open_in_zone(*zone, name, mode)) return stream;
    }
  }
  // The disc fallback is reached outside lock_. fallback_ is atomic, so no lock is needed to read
  // it.
  File::System* disc = GetFallback();
  return disc != nullptr ? disc->OpenFile(name, mode) : nullptr;
}

bool Manager::FileExists(const char* name) {
  ScopedLock locked(lock_);
  for (WADFile* wad : current_->GetWADs()) {
    if (!wad->IsHidden() && wad->FileExists(name)) return true;
  }
  return false;
}

int Manager::GetFileSize(const char* name) {
  ScopedLock locked(lock_);
  for (WADFile* wad : current_->GetWADs()) {
    if (wad->IsHidden()) continue;
    const int size = wad->GetFileSize(name);
    if (size != -1) return size;
  }
  return -1;
}

FileLoader* Manager::AddFiles(const char* root, checksum32 data_allocator,
                              checksum32 record_allocator) {
  ScopedLock locked(lock_);
  FileLoader* loader;
  {
    Mem::ScopedAllocator records(record_allocator);
    // As in run_job, the loader object is allocated with the record allocator in scope.
    loader = new FileLoader(*this, current_, data_allocator, record_allocator);
  }
  if (loader == nullptr) return nullptr;
  // A root that does not fit is rejected, and the loader is discarded through Delete.
  if (!loader->SetRootPath(root)) {
    loader->Delete();
    return nullptr;
  }
  loader->SetName(root);
  loader->SetHidden(false);
  loader->AddRef();
  return loader;
}

bool Manager::ZoneExists(checksum32 id) {
  ScopedLock locked(lock_);
  return find_zone(id) != nullptr;
}

Zone* Manager::CreateNewZone(checksum32 id) {
  ScopedLock locked(lock_);
  if (find_zone(id) != nullptr) return nullptr;
  auto* zone = new Zone(id);
  if (zone != nullptr) zones_.Append(&zone->GetNode());
  return zone;
}

void Manager::DestroyZone(checksum32 id) {
  ScopedLock locked(lock_);
  // The global zone is never destroyed, and it is the one a destroyed current zone falls back to.
  Zone* zone = id != kGlobalZone ? find_zone(id) : nullptr;
  if (zone == nullptr) return;
  destroy_wads(*zone);
  if (current_ == zone) current_ = find_zone(kGlobalZone);
  delete zone;
}

bool Manager::SetZoneContext(checksum32 id) {
  ScopedLock locked(lock_);
  Zone* zone = find_zone(id);
  if (zone == nullptr) return false;
  current_ = zone;
  // Saved contexts are dropped, so a later PopZoneContext returns false.
  depth_ = 0;
  return true;
}

bool Manager::PushZoneContext(checksum32 id) {
  ScopedLock locked(lock_);
  Zone* zone = find_zone(id);
  if (zone == nullptr || depth_ >= kZoneStackSize) return false;
  // Ids are saved rather than pointers, so a zone destroyed while it is on the stack is caught by
  // find_zone when it is popped.
  zone_stack_[depth_++] = current_->GetId();
  current_ = zone;
  return true;
}

bool Manager::PopZoneContext() {
  ScopedLock locked(lock_);
  if (depth_ == 0) return false;
  const checksum32 id = zone_stack_[--depth_];
  zone_stack_[depth_] = 0;
  Zone* zone = find_zone(id);
  current_ = zone != nullptr ? zone : find_zone(kGlobalZone);
  return true;
}

checksum32 Manager::GetZoneContext() {
  ScopedLock locked(lock_);
  return current_->GetId();
}

uint32_t Manager::GetZoneContextDepth() {
  ScopedLock locked(lock_);
  return depth_;
}

void Manager::SetDecompressors(Decompressor* first, Decompressor* second) {
  ScopedLock locked(lock_);
  // run_job reads these under lock_, so only loaders created after this call receive the new pair.
  decompressors_[0] = first;
  decompressors_[1] = second;
}

ZonePusher::ZonePusher(const char* zone_name) {
  if (zone_name == nullptr || g_Manager == nullptr) return;
  const checksum32 id = Crc::GenerateCRCFromString(zone_name);
  // pushed_ stays 0 when the push fails, so the destructor pops only what this object pushed.
  if (g_Manager->PushZoneContext(id)) pushed_ = id;
}

ZonePusher::~ZonePusher() {
  if (pushed_ != 0 && g_Manager != nullptr) g_Manager->PopZoneContext();
}

}  // namespace Wad
