#pragma once
// Stand-in for the console's disc library: the disc is a host folder.
//
// Files open by their path on the disc ("/" is the disc's root; a leading slash is
// optional). A path that names anything outside the folder (a ".." step, or a link that
// leads out of it) does not open. Reads go to a drive thread that serves them one at a time,
// most urgent priority first and in request order within a priority, and calls the
// request's completion callback on that thread. The drive asks of its callers what the
// console's drive asks: a buffer at a 32-byte aligned address, an offset that is a multiple
// of 4 and a length that is a multiple of 32; it refuses any other request. As the drive
// reads whole blocks, a read may run up to 31 bytes past the end of the file (those bytes
// read as zero), but no further.
//
// Each open file has one command block: at most one read of it is in flight. While a read
// has failed the block reports the drive's status (no disc, wrong disc, retry, ...) and the
// drive tries the read again by itself; tests decide when a read fails and for how long
// through Plat::Test.

#include <cstdint>
#include <string>
#include <vector>

namespace Plat::Dvd {

// Command block states, as GetCommandBlockStatus answers them.
inline constexpr int32_t kStateEnd = 0;        // no read in flight (the last one finished)
inline constexpr int32_t kStateBusy = 1;       // a read waits for the drive or is being read
inline constexpr int32_t kStateNoDisc = 4;     // a read failed: there is no disc in the drive
inline constexpr int32_t kStateCoverOpen = 5;  // a read failed: the drive's cover is open
inline constexpr int32_t kStateWrongDisc = 6;  // a read failed: another disc is in the drive
inline constexpr int32_t kStateCanceled = 10;  // the last read was cancelled
inline constexpr int32_t kStateRetry = 11;     // a read failed: the disc could not be read
inline constexpr int32_t kStateFatal = -1;     // the host could not read the file

// Results handed to completion callbacks besides a byte count.
inline constexpr int32_t kResultCanceled = -3;

// Read priorities: 0 is the most urgent, 3 the least.
inline constexpr int32_t kPriorityHighest = 0;
inline constexpr int32_t kPriorityLowest = 3;

class FileInfo;

// Called when a read ends: on the drive thread with the bytes read, or on the cancelling
// thread with kResultCanceled. It must not close the file.
using Callback = void (*)(int32_t result, FileInfo* info);

// One open disc file and its command block. The stand-in's own record: only `length` is
// for the caller to read.
class FileInfo {
 public:
  FileInfo() = default;
  ~FileInfo();
  FileInfo(const FileInfo&) = delete;
  FileInfo& operator=(const FileInfo&) = delete;

  uint32_t length = 0;  // the file's length in bytes

 private:
  friend struct Drive;
  friend bool Open(const char* path, FileInfo* info);
  friend bool Close(FileInfo* info);
  friend int32_t ReadPrio(FileInfo* info, void* buffer, int32_t length, int32_t offset,
                          int32_t priority);
  friend bool ReadAsyncPrio(FileInfo* info, void* buffer, int32_t length, int32_t offset,
                            Callback callback, int32_t priority);
  friend int32_t GetCommandBlockStatus(FileInfo* info);
  friend bool Cancel(FileInfo* info);

  int descriptor_ = -1;
  std::string path_;  // as the caller named it, for the read log

  // The command block, guarded by the drive's lock.
  int32_t state_ = kStateEnd;
  bool queued_ = false;
  bool reading_ = false;       // the drive is reading it right now
  bool failed_ = false;        // the drive failed it and holds it for another try
  uint32_t failed_polls_ = 0;  // status queries left to answer with the failure
  int32_t failure_ = kStateEnd;
  void* buffer_ = nullptr;
  uint32_t request_length_ = 0;
  uint32_t request_offset_ = 0;
  int32_t priority_ = 0;
  uint64_t sequence_ = 0;  // request order, among requests of one priority
  Callback callback_ = nullptr;
};

// Makes a host folder the disc (never the host's root). False when it is not a folder; the
// disc is then empty.
bool Mount(const char* host_folder);

// Starts the drive. Reads are refused until it runs; a second call does nothing.
void Init();

// Opens the file at `path`. False when there is no such file on the disc or the path leads
// outside it. `info` must not hold an open file.
bool Open(const char* path, FileInfo* info);
// Cancels a read still waiting and closes the file (a read in progress is let finish
// first). False when the file was not open.
bool Close(FileInfo* info);

// Reads and returns the byte count once the read is over; -1 when the request is refused
// or the read fails.
int32_t ReadPrio(FileInfo* info, void* buffer, int32_t length, int32_t offset, int32_t priority);
// Queues a read and returns at once: true when the drive accepted it. `callback` (which may
// be null) is called when it ends.
bool ReadAsyncPrio(FileInfo* info, void* buffer, int32_t length, int32_t offset, Callback callback,
                   int32_t priority);

// The state of the file's command block (kStateEnd ... kStateRetry).
int32_t GetCommandBlockStatus(FileInfo* info);

// Cancels the file's read when it waits for the drive or has failed: its callback gets
// kResultCanceled and the block reads kStateCanceled. A read in progress is let finish.
// True when a read was cancelled.
bool Cancel(FileInfo* info);

}  // namespace Plat::Dvd

namespace Plat::Test {

// One read request that reached the drive, accepted or refused.
struct DiscRead {
  std::string path;
  int64_t offset = 0;
  int64_t length = 0;
  bool buffer_aligned = false;
  bool accepted = false;
  bool async = false;
};

// The next read the drive accepts fails: its command block reports `status` (one of the
// failure states; others are ignored) to the next `polls` status queries; the query after
// them finds the drive busy reading it again, and then it succeeds. A synchronous read that
// meets the failure returns -1 at once.
void FailNextRead(int32_t status, uint32_t polls);

// Every read request since the last call, oldest first.
std::vector<DiscRead> TakeDiscReads();

// While held, the drive takes no request from its queue; requests wait, busy.
void HoldDrive(bool hold);

// Forgets pending failures and the read log, and lets the drive go.
void ResetDrive();

}  // namespace Plat::Test
