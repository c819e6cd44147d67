/*
 * Implements the shared parts of the file layers. Each stream gets a unique id from an atomic
 * counter, and two helpers give the byte-count and in-memory seek rules. It also has the global
 * Manager and NativeSystem singletons with their setup and teardown, and SubStream, a window of a
 * parent stream. NativeSystem::OpenFile chooses whole-file loading or a virtual buffer from the
 * preload flag and the mode bits, then opens the stream.
 */
#include "core/filesys.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/x_filesys.h"

namespace File {

Manager* g_Manager = nullptr;
NativeSystem* g_NativeSystem = nullptr;

// Ids come from a relaxed fetch_add, so they are unique across threads but carry no ordering.
Stream::Stream() : id_(s_next_id.fetch_add(1, std::memory_order_relaxed)) {}

uint32_t Stream::byte_count(int size, int count) {
  // Computed in 64 bits so the product cannot overflow. Size 4 and count -1 give 0; 70000 times
  // 70000 gives INT_MAX.
  const int64_t bytes = int64_t{size} * count;
  if (bytes <= 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(bytes, INT_MAX));
}

uint32_t Stream::seek_position(uint32_t position, uint32_t length, uint32_t offset,
                               BaseType origin) {
  switch (origin) {
    case kBaseStart:
      position = offset;
      break;
    case kBaseCurrent:
      // Unsigned addition wraps before the clamp. With length 100, position 90 and offset 20, the
      // sum 110 is clamped to 100.
      position += offset;
      break;
    default:
      position = length - offset;
      break;
  }
  return std::min(position, length);
}

Manager* Manager::Setup(System* system) {
  // A second Setup ignores its argument and returns the existing manager.
  if (g_Manager == nullptr) g_Manager = new Manager(system);
  return g_Manager;
}

void Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
}

NativeStream::~NativeStream() { free_data(); }

void NativeStream::create_virtual_buffer(uint32_t size) {
  // A size of 0 leaves any existing data untouched. Any other size frees the old data first, so a
  // failed allocation leaves the stream with no data and buffered_ unchanged.
  if (size == 0) return;
  free_data();
  allocation_ = Mem::Alloc(size);
  if (allocation_ == nullptr) return;
  data_ = static_cast<char*>(allocation_);
  position_ = 0;
  data_size_ = size;
  buffered_ = true;
}

void NativeStream::free_data() {
  // Clears the pointers and size but leaves position_ and buffered_ as they were.
  Mem::Free(allocation_);
  allocation_ = nullptr;
  data_ = nullptr;
  data_size_ = 0;
}

bool NativeSystem::Setup(bool preload, uint32_t virtual_buffer_size) {
  if (g_NativeSystem != nullptr) return true;
  // The lock starts at 0 with a maximum of 1.
  Async::Semaphore* lock = Async::CreateSemaphore(0, 1);
  if (lock == nullptr) return false;
  g_NativeSystem = new NativeSystem(preload, virtual_buffer_size, lock);
  if (g_NativeSystem == nullptr) {
    Async::DestroySemaphore(lock);
    return false;
  }
  return true;
}

void NativeSystem::Shutdown() {
  if (g_NativeSystem == nullptr) return;
  Async::DestroySemaphore(g_NativeSystem->lock_);
  g_NativeSystem->lock_ = nullptr;
  delete g_NativeSystem;
  g_NativeSystem = nullptr;
}

Stream* NativeSystem::OpenFile(const char* path, uint32_t mode) {
  // Whole-file loading applies only with preload and without the direct bit. A write-mode stream
  // under preload gets a virtual buffer before it opens.
  auto* stream = new WiiStream(preload_ && (mode & kModeDirect) == 0);
  if (stream == nullptr) return nullptr;
  if (preload_ && (mode & kModeWrite) != 0)
    static_cast<NativeStream*>(stream)->create_virtual_buffer(virtual_buffer_size_);
  if (!stream->Open(path, mode)) {
    delete stream;
    return nullptr;
  }
  return stream;
}

bool NativeSystem::FileExists(const char* path) {
  Stream* stream = OpenFile(path, kModeRead);
  // Opens a real read stream to test existence, then deletes it at once; only null or non-null is
  // used afterwards.
  delete stream;
  return stream != nullptr;
}

SubStream::SubStream(Stream* parent, uint32_t offset, uint32_t size, bool buffered)
    : parent_(parent), offset_(offset), size_(size) {
  // Unbuffered windows, and those with no parent, read through the parent on every Read.
  if (!buffered || parent_ == nullptr) return;
  copy_ = static_cast<char*>(Mem::Alloc(size_));
  if (copy_ == nullptr) return;  // read through the parent instead
  parent_->Seek(offset_, kBaseStart);
  const int got = parent_->Read(copy_, static_cast<int>(std::min<uint32_t>(size_, INT_MAX)), 1);
  // copied_ may be less than size_ when the parent ends early or fails. Read then serves only the
  // delivered bytes.
  copied_ = got > 0 ? static_cast<uint32_t>(got) : 0;
}

SubStream::~SubStream() { Mem::Free(copy_); }

bool SubStream::Open(const char* /*path*/, uint32_t mode) {
  // Records the mode only. A SubStream is usable from construction, so there is no path to open.
  mode_ = mode;
  return false;
}

int SubStream::Read(char* buffer, int size, int count) {
  uint32_t n = byte_count(size, count);
  // The window is cut at size_: with size 100 and position 90, a 20-byte request reads 10.
  if (position_ >= size_) return 0;
  n = std::min(n, size_ - position_);
  if (n == 0 || buffer == nullptr) return 0;
  if (copy_ == nullptr) return read_parent(buffer, n);
  // Only what the parent delivered when the copy was taken.
  n = position_ < copied_ ? std::min(n, copied_ - position_) : 0;
  std::memcpy(buffer, copy_ + position_, n);
  position_ += n;
  return static_cast<int>(n);
}

int SubStream::read_parent(char* buffer, uint32_t count) {
  if (parent_ == nullptr) return -1;
  const uint32_t where = offset_ + position_;
  // If the parent cannot land on offset plus position, the read fails with -1 and the position is
  // left as it was.
  if (parent_->Seek(where, kBaseStart) != where) return -1;
  const int got = parent_->Read(buffer, static_cast<int>(count), 1);
  if (got < 0) return got;
  position_ += static_cast<uint32_t>(got);
  return got;
}

uint32_t SubStream::Seek(uint32_t offset, BaseType origin) {
  position_ = seek_position(position_, size_, offset, origin);
  return position_;
}

}  // namespace File
