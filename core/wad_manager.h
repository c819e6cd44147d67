#pragma once
// The archive manager: the file system through which every asset is found. It keeps WADs
// (archives and loose-file loaders) in named zones, opens and loads archives on a worker
// thread of its own, counts references to them, and answers whole-file requests (GetFile),
// stream opens (OpenFile, as the file manager's file system) and size and existence
// queries. Requests search the current zone's WADs, newest first; OpenFile also honours a
// zone prefix ("zone|path") and falls back to the disc system it was made over.
//
// Threads: requests come from the main thread; opens and loads run on the worker; the
// asynchronous file manager's worker opens and reads archives through OpenFile. One
// reentrant lock covers the zones, their WAD lists and references, every call into a WAD,
// and every call on a stream handed out from a WAD. A streamed archive has one stream that
// both its entry loads and the windows opened over it seek and then read, so the seek and
// the read must happen under one hold of the lock.

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/async.h"
#include "core/crc.h"
#include "core/filesys.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/wad_decompressor.h"
#include "core/wad_file.h"
#include "core/wad_zone.h"

namespace Wad {

class FileLoader;
class Manager;

inline constexpr checksum32 kGlobalZone = 0x17FA747C;  // "global"

// A lock one thread may take again while it holds it, over an engine semaphore so that a
// thread waiting on it counts as waiting for the system's scheduler.
class ReentrantLock {
 public:
  ReentrantLock() = default;
  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

  void Acquire();
  void Release();

 private:
  Async::WiiSemaphore semaphore_{1};
  std::atomic<std::thread::id> owner_{};
  uint32_t depth_ = 0;  // only the owner touches it
};

class ScopedLock {
 public:
  explicit ScopedLock(ReentrantLock& lock) : lock_(lock) { lock_.Acquire(); }
  ~ScopedLock() { lock_.Release(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  ReentrantLock& lock_;
};

// One queued open or load. The requester owns it: it polls the state until the job is done
// or failed, then deletes it (never before: the worker may still be using it), or hands it
// back with Manager::ReleaseJob at any time.
class Job : public Mem::Allocated {
 public:
  enum State { kQueued = 0, kRunning = 1, kDone = 2, kFailed = 3 };
  // Run on the worker when the job ends (at once, on the requester, when nothing needed
  // loading); the WAD is null on failure.
  using Callback = void (*)(WADFile* wad, void* argument);

  static constexpr uint32_t kPathSize = 256;  // terminator included
  // The longest name a job takes: the rest of the path buffer holds the "global|" prefix.
  static constexpr uint32_t kMaxNameLength = 248;

  ~Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  State GetState() const { return state_.load(std::memory_order_acquire); }
  bool IsFinished() const { return GetState() >= kDone; }
  // The WAD the job opened or shared, or null (also when the WAD was held already).
  // Read once the job is finished.
  WADFile* GetResult() const { return result_; }

 private:
  friend class Manager;

  Job(Callback callback, void* argument) : callback_(callback), argument_(argument) {}

  // Ends the job: the result, the callback, then the state the requester waits for.
  void finish(WADFile* wad, State state);

  Link::Node<Job> node_{this};  // in the queue, or in its leader's list of followers
  Link::List<Job> followers_;   // later requests for the same WAD, which share the outcome
  checksum32 zone_ = 0;
  checksum32 name_ = 0;
  bool load_whole_ = false;
  checksum32 data_allocator_ = 0;
  checksum32 record_allocator_ = 0;
  checksum32 fallback_allocator_ = 0;
  char path_[kPathSize] = {};
  Callback callback_;
  void* argument_;
  WADFile* result_ = nullptr;
  std::atomic<State> state_{kQueued};
  bool released_ = false;  // its requester let go of it; under the queue lock
};

class Manager : public File::System {
 public:
  static constexpr uint32_t kZoneStackSize = 32;
  static constexpr uint32_t kStackSize = 8192;
  static constexpr int kPriorityClass = 4;

  // Creates g_Manager over the disc system (which may be null) and starts its worker; an
  // existing manager is returned as it is. Null when it could not be made.
  static Manager* Setup(File::System* fallback);
  // Stops the worker once its current job is over (queued jobs end failed) and destroys the
  // manager with every zone and WAD.
  static void Shutdown();

  // Queue a streamed open / a whole load of the archive `name` (looked up in the global
  // zone's WADs, then on the disc) into the current zone. When the zone holds that WAD
  // already, the job is done at once, the WAD gains a reference and the callback runs now;
  // when a job for it is still pending, the new job shares that job's outcome. A name
  // longer than Job::kMaxNameLength fails at once. Null only when no job could be made.
  Job* OpenWAD(const char* name, Job::Callback callback, void* argument,
               checksum32 data_allocator, checksum32 record_allocator);
  Job* LoadWAD(const char* name, Job::Callback callback, void* argument,
               checksum32 data_allocator, checksum32 record_allocator,
               checksum32 fallback_allocator);

  // The requester lets go of a job it will not poll again: a finished job is deleted now,
  // one still queued or running when the worker is done with it. Null is ignored.
  void ReleaseJob(Job* job);

  // The WAD of that name in the current zone, hidden ones included; null while its job
  // still runs.
  WADFile* GetWAD(checksum32 name);
  // Drops a reference to that WAD of the current zone; with none left it is destroyed.
  void UnloadWAD(checksum32 name);

  // The file from the first visible WAD of the current zone, newest first; null when none
  // has it. `align` and `allocator` go to the WAD (see WADFile::GetFile).
  FileDataRef GetFile(const char* name, int align, checksum32 allocator);

  // A stream over the file: from the named zone's visible WADs ("zone|path"; a zone that
  // does not exist is skipped) or the current zone's, else from the disc. A mode without
  // the read bit goes straight to the disc. Null when nothing opens.
  File::Stream* OpenFile(const char* path, uint32_t mode) override;
  // Whether a visible WAD of the current zone has the file (no prefix, no disc).
  bool FileExists(const char* name) override;
  // The size from the first visible WAD of the current zone that has the file, else -1.
  int GetFileSize(const char* name);

  // A loose-file loader over the disc folder `root` (with the separator at its end), in the
  // current zone, visible, with one reference, named by the root. Null when the root does
  // not fit the loader's path buffer or no memory was had.
  FileLoader* AddFiles(const char* root, checksum32 data_allocator, checksum32 record_allocator);

  bool ZoneExists(checksum32 id);
  // Null when the zone exists already.
  Zone* CreateNewZone(checksum32 id);
  // Destroys every WAD of the zone, whatever its references, then the zone. The global zone
  // stays. A destroyed current zone leaves the global zone current.
  void DestroyZone(checksum32 id);
  // Makes the zone current and empties the context stack. False when there is no such zone.
  bool SetZoneContext(checksum32 id);
  // Saves the current zone and makes this one current. False (and nothing changes) when
  // there is no such zone or the stack is full.
  bool PushZoneContext(checksum32 id);
  // Makes the last saved zone current again (the global zone when it no longer exists).
  // False on an empty stack.
  bool PopZoneContext();
  checksum32 GetZoneContext();
  uint32_t GetZoneContextDepth();

  // The disc system behind the WADs; null turns the disc fallback off.
  void SetFallback(File::System* fallback) { fallback_.store(fallback, std::memory_order_release); }
  File::System* GetFallback() const { return fallback_.load(std::memory_order_acquire); }
  // Given to every archive loaded from now on (not owned).
  void SetDecompressors(Decompressor* first, Decompressor* second);

  ReentrantLock& GetLock() { return lock_; }

 private:
  explicit Manager(File::System* fallback);
  ~Manager() override;

  static void s_work_code(void* manager);

  bool start();
  void stop();
  void run_jobs();
  void run_job(Job& job);
  void end_job(Job& job, WADFile* wad, Job::State state);
  static void fail_queued(Job& job);
  Job* request(const char* name, bool load_whole, Job::Callback callback, void* argument,
               checksum32 data_allocator, checksum32 record_allocator,
               checksum32 fallback_allocator);
  Job* find_pending(checksum32 zone, checksum32 name);

  Zone* find_zone(checksum32 id);
  // The zone's WAD of that name that has finished loading.
  static WADFile* find_held(Zone& zone, checksum32 name);
  static void destroy_wads(Zone& zone);
  File::Stream* open_in_zone(Zone& zone, const char* name, uint32_t mode);

  std::atomic<File::System*> fallback_;
  Decompressor* decompressors_[2] = {};

  Async::Thread* worker_ = nullptr;
  void* stack_ = nullptr;
  Async::Semaphore* queue_lock_ = nullptr;  // guards the queue and the jobs' follower lists
  Link::List<Job> queue_;                   // oldest first; a job stays in it while it runs
  std::atomic<bool> quit_{false};

  // Taken after the queue lock when both are held.
  ReentrantLock lock_;
  Link::List<Zone> zones_;
  Zone* current_ = nullptr;
  uint32_t depth_ = 0;
  checksum32 zone_stack_[kZoneStackSize] = {};
};

extern Manager* g_Manager;

// Makes a zone current for a scope: the named zone is pushed when it exists (and the stack
// has room), and popped again by the destructor.
class ZonePusher {
 public:
  explicit ZonePusher(const char* zone_name);
  ~ZonePusher();
  ZonePusher(const ZonePusher&) = delete;
  ZonePusher& operator=(const ZonePusher&) = delete;

  checksum32 GetPushed() const { return pushed_; }

 private:
  checksum32 pushed_ = 0;
};

}  // namespace Wad
