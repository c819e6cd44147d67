// The disc stand-in: a host folder, a drive thread that serves queued reads by priority, and
// failures that tests plan.

#include "platform/dvd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/host_folder.h"
#include "platform/os.h"

namespace Plat::Dvd {

namespace {

using Lock = std::unique_lock<std::mutex>;

// The drive's request rules, checked in Accept. For example, a 100-byte file takes a read at
// offset 0 of 128 bytes, because 0 + 128 is no more than 100 + 31 = 131. It refuses one of 160
// bytes.
inline constexpr uint32_t kBufferAlignment = 32;
inline constexpr uint32_t kOffsetAlignment = 4;
inline constexpr uint32_t kLengthMultiple = 32;
inline constexpr int64_t kPastEndAllowance = 31;
inline constexpr int kDrivePriority = 8;

// Only these states can be planned by FailNextRead. The busy, end and cancelled states are not
// failures and are ignored there.
bool is_failure_state(int32_t status) {
  return status == kStateNoDisc || status == kStateCoverOpen || status == kStateWrongDisc ||
         status == kStateRetry || status == kStateFatal;
}

// The host path of a disc path, when it names a regular file inside the disc folder.
bool resolve(const std::string& root, const char* path, std::string& host_path) {
  // An empty root means no disc is mounted, so nothing opens.
  if (root.empty() || path == nullptr) return false;
  std::string joined = root;
  std::string_view rest(path);
  // Splits the disc path at each slash. Empty steps (from a leading or doubled slash) and "." are
  // skipped, so "/a//b" and "a/b" join to the same host path. Any ".." refuses before the host is
  // asked anything.
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") return false;
    joined += '/';
    joined += step;
  }
  // realpath follows links, so the prefix check below sees where a link really leads rather than
  // where it sits.
  char* real = realpath(joined.c_str(), nullptr);
  if (real == nullptr) return false;
  host_path = real;
  std::free(real);
  // The character after the prefix must be a slash. Otherwise a root of "/x/disc" would wrongly
  // accept the sibling "/x/disc2/f", which shares its first characters.
  if (host_path.size() <= root.size() || host_path.compare(0, root.size(), root) != 0 ||
      host_path[root.size()] != '/') {
    return false;  // a link that leads out of the disc, or the root itself
  }
  struct stat status;
  return stat(host_path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Reads `length` bytes at `offset`; bytes past the end of the file read as zero. The count,
// or -1 when the host fails.
int32_t read_file(int descriptor, void* buffer, uint32_t length, uint32_t offset,
                  uint32_t file_length) {
  auto* out = static_cast<char*>(buffer);
  // Only the bytes the file still holds are read from the host. For example, with file_length 100,
  // offset 96 and length 32, present is 4 and 28 zero bytes follow. An offset at or past the end
  // gives present 0, so the whole buffer is zeroed.
  const uint32_t present = offset < file_length ? std::min(length, file_length - offset) : 0;
  uint32_t done = 0;
  while (done < present) {
    // pread may return fewer bytes than asked, hence the loop until present is reached.
    const ssize_t got = pread(descriptor, out + done, present - done, offset + done);
    if (got < 0) return -1;
    if (got == 0) break;  // the file shrank under us: the rest reads as zero
    done += static_cast<uint32_t>(got);
  }
  std::memset(out + done, 0, length - done);
  // On success the count is always the full requested length, even when part of it was
  // zero-filled.
  return static_cast<int32_t>(length);
}

}  // namespace

// One drive, shared by every file. Its mutex guards the queue and every command block field.
// read_done wakes Cancel callers that wait for a read in progress to finish.
struct Drive {
  std::mutex mutex;
  std::condition_variable read_done;
  std::vector<FileInfo*> queue;
  // Stamps each queued request so that equal priorities are served in the order they were queued.
  uint64_t next_sequence = 0;
  bool held = false;
  bool started = false;
  std::string root;  // real path of the disc folder; empty without a disc

  // Signalled once per queued request and on release. The thread drains the whole queue per
  // wake-up, so surplus signals only cause an empty pass.
  Plat::Os::Semaphore work{0};
  Plat::Os::Thread thread;

  // kStateEnd here means no failure is planned.
  int32_t planned_failure = kStateEnd;
  uint32_t planned_polls = 0;
  std::vector<Plat::Test::DiscRead> log;

  static Drive& Get() {
    static Drive* const drive = new Drive;  // never destroyed: its thread runs to the end
    return *drive;
  }

  // Any of these flags means the block is busy, so Accept refuses a second request on the same
  // file.
  static bool InFlight(const FileInfo& info) {
    return info.queued_ || info.reading_ || info.failed_;
  }

  // Logs the request and answers whether the drive takes it; then hands it the planned
  // failure, if any. Lock held.
  bool Accept(FileInfo* info, const void* buffer, int32_t length, int32_t offset, int32_t priority,
              bool async) {
    // Every request is logged, including refused ones, so tests can see what was asked.
    Plat::Test::DiscRead record;
    record.offset = offset;
    record.length = length;
    record.async = async;
    record.buffer_aligned =
        buffer != nullptr && reinterpret_cast<uintptr_t>(buffer) % kBufferAlignment == 0;
    if (info != nullptr) record.path = info->path_;
    // The end check is done in 64 bits so a large offset plus length cannot overflow. The
    // short-circuit keeps info from being touched when it is null.
    record.accepted = started && info != nullptr && info->descriptor_ >= 0 && !InFlight(*info) &&
                      record.buffer_aligned && offset >= 0 && offset % kOffsetAlignment == 0 &&
                      length >= 0 && length % kLengthMultiple == 0 &&
                      priority >= kPriorityHighest && priority <= kPriorityLowest &&
                      int64_t{offset} + length <= int64_t{info->length} + kPastEndAllowance;
    log.push_back(record);
    if (!record.accepted) return false;
    // The first accepted request, sync or async, consumes the plan. With zero polls the failure
    // never shows: Serve reads at once and ReadPrio goes on.
    info->failed_polls_ = planned_polls;
    info->failure_ = planned_failure;
    planned_polls = 0;
    planned_failure = kStateEnd;
    return true;
  }

  // Also used to re-queue a failed read. It then gets a fresh sequence, so it goes behind
  // same-priority requests made meanwhile.
  void Enqueue(FileInfo* info) {
    info->queued_ = true;
    info->state_ = kStateBusy;
    info->sequence_ = next_sequence++;
    queue.push_back(info);
    Plat::Os::SignalSemaphore(work);
  }

  void Dequeue(FileInfo* info) {
    queue.erase(std::remove(queue.begin(), queue.end(), info), queue.end());
    info->queued_ = false;
  }

  // The lowest priority number wins, then the lowest sequence. Priorities and sequences of (2,5),
  // (0,7), (0,6) take the (0,6) request. The queue must not be empty.
  FileInfo* TakeMostUrgent() {
    auto most_urgent = std::min_element(queue.begin(), queue.end(), [](FileInfo* a, FileInfo* b) {
      return a->priority_ != b->priority_ ? a->priority_ < b->priority_
                                          : a->sequence_ < b->sequence_;
    });
    FileInfo* info = *most_urgent;
    queue.erase(most_urgent);
    info->queued_ = false;
    return info;
  }

  // Serves the queue until it is empty or held.
  void Serve() {
    // The lock is taken again for each request, so a hold or a new urgent request takes effect
    // between reads.
    for (;;) {
      Lock lock(mutex);
      if (held || queue.empty()) return;
      FileInfo* info = TakeMostUrgent();
      // A failed read leaves the queue and gets no callback. It returns only when
      // GetCommandBlockStatus has used up its polls and re-queues it.
      if (info->failed_polls_ > 0) {
        info->failed_ = true;  // it waits for its status queries, then comes back
        info->state_ = info->failure_;
        continue;
      }
      // Set before unlocking so that Cancel waits and Accept refuses while the read runs without
      // the lock.
      info->reading_ = true;
      const int descriptor = info->descriptor_;
      void* const buffer = info->buffer_;
      const uint32_t length = info->request_length_;
      const uint32_t offset = info->request_offset_;
      const uint32_t file_length = info->length;
      const Callback callback = info->callback_;
      // The host read runs unlocked, so status queries and requests on other files are not held up
      // by it.
      lock.unlock();

      const int32_t result = read_file(descriptor, buffer, length, offset, file_length);
      // The block stays busy through the callback, so a poller that sees it end also sees
      // what the callback stored.
      if (callback != nullptr) callback(result, info);

      lock.lock();
      info->reading_ = false;
      // A host error turns into the fatal state. The callback has already received the -1.
      info->state_ = result < 0 ? kStateFatal : kStateEnd;
      read_done.notify_all();
    }
  }

  static void s_run(void*) {
    Drive& drive = Get();
    for (;;) {
      Plat::Os::WaitSemaphore(drive.work);
      drive.Serve();
    }
  }
};

// Close cancels any waiting read before the descriptor goes.
FileInfo::~FileInfo() { Close(this); }

// An empty root leaves no disc, and Open fails from then on. Files already open stay open.
bool Mount(const char* host_folder) {
  const std::string root = HostFolderRoot(host_folder);
  Drive& drive = Drive::Get();
  Lock lock(drive.mutex);
  drive.root = root;
  return !root.empty();
}

void Init() {
  Drive& drive = Drive::Get();
  Lock lock(drive.mutex);
  // If the thread cannot be made, started stays false, so every read is refused and a later Init
  // tries again.
  if (drive.started) return;
  if (!Plat::Os::CreateThread(drive.thread, &Drive::s_run, nullptr, nullptr, 0, kDrivePriority)) {
    return;
  }
  drive.started = true;
  Plat::Os::ResumeThread(drive.thread);
}

bool Open(const char* path, FileInfo* info) {
  // A descriptor of 0 or more means info already holds an open file.
  if (info == nullptr || info->descriptor_ >= 0) return false;
  Drive& drive = Drive::Get();
  std::string root;
  {
    Lock lock(drive.mutex);
    root = drive.root;
  }
  std::string host_path;
  if (!resolve(root, path, host_path)) return false;
  const int descriptor = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status;
  // Offsets and lengths are int32 in this interface, so larger files are refused.
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > static_cast<off_t>(INT32_MAX)) {
    close(descriptor);
    return false;
  }
  Lock lock(drive.mutex);
  info->descriptor_ = descriptor;
  info->path_ = path;
  info->length = static_cast<uint32_t>(status.st_size);
  info->state_ = kStateEnd;
  return true;
}

bool Close(FileInfo* info) {
  if (info == nullptr) return false;
  // Cancel waits out a read in progress, so the descriptor is never closed under the drive thread.
  Cancel(info);
  Drive& drive = Drive::Get();
  Lock lock(drive.mutex);
  if (info->descriptor_ < 0) return false;
  close(info->descriptor_);
  info->descriptor_ = -1;
  info->state_ = kStateEnd;
  return true;
}

// Runs the read on the calling thread and never queues it. The priority is only range-checked, and
// state_ stays as it was.
int32_t ReadPrio(FileInfo* info, void* buffer, int32_t length, int32_t offset, int32_t priority) {
  Drive& drive = Drive::Get();
  Lock lock(drive.mutex);
  if (!drive.Accept(info, buffer, length, offset, priority, false)) return -1;
  // A planned failure makes a synchronous read fail at once. The count is cleared so the block
  // does not stay failed.
  if (info->failed_polls_ > 0) {
    info->failed_polls_ = 0;
    return -1;
  }
  // Marks the block busy so async requests are refused and Cancel waits while the read runs
  // unlocked.
  info->reading_ = true;
  lock.unlock();
  const int32_t result = read_file(info->descriptor_, buffer, static_cast<uint32_t>(length),
                                   static_cast<uint32_t>(offset), info->length);
  lock.lock();
  info->reading_ = false;
  drive.read_done.notify_all();
  return result;
}

bool ReadAsyncPrio(FileInfo* info, void* buffer, int32_t length, int32_t offset, Callback callback,
                   int32_t priority) {
  Drive& drive = Drive::Get();
  Lock lock(drive.mutex);
  if (!drive.Accept(info, buffer, length, offset, priority, true)) return false;
  // The request is stored under the lock before Enqueue wakes the drive, so the drive never sees a
  // half-written request.
  info->buffer_ = buffer;
  info->request_length_ = static_cast<uint32_t>(length);
  info->request_offset_ = static_cast<uint32_t>(offset);
  info->priority_ = priority;
  info->callback_ = callback;
  drive.Enqueue(info);
  return true;
}

// After FailNextRead(kStateRetry, 2) and the drive taking the read, the first two queries return
// kStateRetry (polls 2 to 1 to 0). The third re-queues it and returns kStateBusy, and later
// queries see kStateEnd.
int32_t GetCommandBlockStatus(FileInfo* info) {
  if (info == nullptr) return kStateEnd;
  Drive& drive = Drive::Get();
  Lock lock(drive.mutex);
  if (info->failed_) {
    if (info->failed_polls_ > 0) {
      --info->failed_polls_;
    } else {
      info->failed_ = false;
      drive.Enqueue(info);  // the drive tries again
    }
  }
  return info->state_;
}

bool Cancel(FileInfo* info) {
  if (info == nullptr) return false;
  Drive& drive = Drive::Get();
  Lock lock(drive.mutex);
  // A read in progress is let finish, callback included, before anything is cancelled.
  drive.read_done.wait(lock, [info] { return !info->reading_; });
  // Nothing waiting or failed: the block's state is left untouched.
  if (!info->queued_ && !info->failed_) return false;
  drive.Dequeue(info);
  info->failed_ = false;
  info->failed_polls_ = 0;
  info->state_ = kStateCanceled;
  const Callback callback = info->callback_;
  // The callback runs unlocked, on the cancelling thread.
  lock.unlock();
  if (callback != nullptr) callback(kResultCanceled, info);
  return true;
}

}  // namespace Plat::Dvd

namespace Plat::Test {

// A later plan replaces an unconsumed earlier one. Non-failure states leave the current plan as it
// is.
void FailNextRead(int32_t status, uint32_t polls) {
  if (!Plat::Dvd::is_failure_state(status)) return;
  Plat::Dvd::Drive& drive = Plat::Dvd::Drive::Get();
  std::lock_guard<std::mutex> lock(drive.mutex);
  drive.planned_failure = status;
  drive.planned_polls = polls;
}

std::vector<DiscRead> TakeDiscReads() {
  Plat::Dvd::Drive& drive = Plat::Dvd::Drive::Get();
  std::lock_guard<std::mutex> lock(drive.mutex);
  return std::exchange(drive.log, {});
}

void HoldDrive(bool hold) {
  Plat::Dvd::Drive& drive = Plat::Dvd::Drive::Get();
  std::lock_guard<std::mutex> lock(drive.mutex);
  drive.held = hold;
  // Releasing wakes the drive so requests queued while held are served.
  if (!hold) Plat::Os::SignalSemaphore(drive.work);
}

// Requests already queued stay queued. The signal lets the drive serve them if it was held.
void ResetDrive() {
  Plat::Dvd::Drive& drive = Plat::Dvd::Drive::Get();
  std::lock_guard<std::mutex> lock(drive.mutex);
  drive.planned_failure = Plat::Dvd::kStateEnd;
  drive.planned_polls = 0;
  drive.log.clear();
  drive.held = false;
  Plat::Os::SignalSemaphore(drive.work);
}

}  // namespace Plat::Test
