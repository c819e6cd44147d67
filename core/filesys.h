#pragma once
// The file layers. Every file the program reads goes through three of them: the file
// manager holds the current file system; a file system turns a path and an open mode into
// an open stream; streams read the bytes. The native file system opens files on the disc;
// the archive manager is a file system of its own that looks into the mounted archives
// first and falls back to the native one.
//
// Streams are used from the main thread and from the worker threads; the native system's
// lock serialises every disc-stream read and seek, because all disc streams share one read
// cache.

#include <atomic>
#include <cstdint>

#include "core/async.h"
#include "core/mem.h"

namespace File {

// Open modes: a bit set passed to every open and kept in the stream.
inline constexpr uint32_t kModeRead = 0x01;
inline constexpr uint32_t kModeWrite = 0x02;
inline constexpr uint32_t kModeAsset = 0x04;   // set by every asset reader; no stream acts on it
inline constexpr uint32_t kModeDirect = 0x40;  // the stream must not hold the whole file
inline constexpr uint32_t kModeAssetRead = kModeRead | kModeAsset;                  // 5
inline constexpr uint32_t kModeArchiveRead = kModeRead | kModeAsset | kModeDirect;  // 69

// A byte stream over a file or part of one.
class Stream : public Mem::Allocated {
 public:
  // The origin of a seek.
  enum BaseType { kBaseStart = 0, kBaseCurrent = 1, kBaseEnd = 2 };

  Stream();
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual bool Open(const char* path, uint32_t mode) = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Close() = 0;
  // Reads size x count bytes; the number read (fewer at the end), or a negative value on
  // failure.
  virtual int Read(char* buffer, int size, int count) = 0;
  virtual int Write(const char* buffer, int size, int count) = 0;
  // Moves the position (an offset from the current position wraps like the console's
  // unsigned arithmetic) and returns it. From the end, every stream lands on length -
  // offset.
  virtual uint32_t Seek(uint32_t offset, BaseType origin) = 0;
  virtual uint32_t Tell() const = 0;
  virtual uint32_t GetLength() const = 0;
  // The whole contents, when the stream holds them in memory; else null.
  virtual char* GetData() { return nullptr; }
  // The size of that memory.
  virtual uint32_t GetDataSize() const { return 0; }
  virtual uint32_t GetMode() const { return mode_; }
  virtual int GetStatus() const { return 1; }
  // Unique per stream made: counts up from 1.
  virtual uint32_t GetId() const { return id_; }

 protected:
  // size x count as a byte count: 0 when not positive, at most the largest int.
  static uint32_t byte_count(int size, int count);
  // The position a seek from `position` lands on in a stream of `length` bytes, clamped
  // (unsigned) to at most the length; the rule of the streams kept in memory.
  static uint32_t seek_position(uint32_t position, uint32_t length, uint32_t offset,
                                BaseType origin);

  uint32_t mode_ = 0;

 private:
  uint32_t id_;
  static inline std::atomic<uint32_t> s_next_id{1};
};

// Turns paths into open streams.
class System : public Mem::Allocated {
 public:
  System() = default;
  virtual ~System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // A new stream owned by the caller, or null.
  virtual Stream* OpenFile(const char* path, uint32_t mode) = 0;
  virtual bool FileExists(const char* path) = 0;
};

// Holds the file system every open goes through (not owned).
class Manager : public Mem::Allocated {
 public:
  // Creates g_Manager holding `system` (which may be null and be given later); an existing
  // manager is returned as it is. Null when it could not be made.
  static Manager* Setup(System* system);
  static void Shutdown();

  virtual ~Manager() = default;

  System* GetFileSystem() const { return system_.load(std::memory_order_acquire); }
  void SetFileSystem(System* system) { system_.store(system, std::memory_order_release); }

 private:
  explicit Manager(System* system) : system_(system) {}

  std::atomic<System*> system_;
};

extern Manager* g_Manager;

// The base of disc streams: the whole-file memory (or a virtual buffer) when buffered.
class NativeStream : public Stream {
 public:
  ~NativeStream() override;

  char* GetData() override { return data_; }
  uint32_t GetDataSize() const override { return data_size_; }

 protected:
  friend class NativeSystem;

  // With a non-zero size: a buffer of `size` bytes becomes the stream's data, and the
  // stream reads and seeks in memory.
  void create_virtual_buffer(uint32_t size);
  // Frees the memory behind the data.
  void free_data();

  char* data_ = nullptr;
  void* allocation_ = nullptr;  // the block behind data_, which may sit above its start
  uint32_t position_ = 0;
  uint32_t data_size_ = 0;
  bool buffered_ = false;
};

// Opens files on the disc.
class NativeSystem : public System {
 public:
  // Creates g_NativeSystem and its lock. With `preload`, streams opened for reading and
  // without the direct bit load the whole file when they open; streams opened for writing
  // then get a memory buffer of `virtual_buffer_size` bytes. False when it could not be
  // made; an existing system stays.
  static bool Setup(bool preload, uint32_t virtual_buffer_size);
  // Destroys the lock, then the system.
  static void Shutdown();

  Stream* OpenFile(const char* path, uint32_t mode) override;
  bool FileExists(const char* path) override;

  // Held around every disc-stream read and seek.
  Async::Semaphore* GetLock() const { return lock_; }

 private:
  NativeSystem(bool preload, uint32_t virtual_buffer_size, Async::Semaphore* lock)
      : preload_(preload), virtual_buffer_size_(virtual_buffer_size), lock_(lock) {}
  ~NativeSystem() override = default;

  bool preload_;
  uint32_t virtual_buffer_size_;
  Async::Semaphore* lock_;
};

extern NativeSystem* g_NativeSystem;

// A window of another stream (the parent, not owned), read through the parent or from a
// copy taken when it is made.
class SubStream : public Stream {
 public:
  // With `buffered`, the window is read whole now, into a copy of its own.
  SubStream(Stream* parent, uint32_t offset, uint32_t size, bool buffered);
  ~SubStream() override;

  bool Open(const char* path, uint32_t mode) override;
  bool IsOpen() const override { return true; }
  bool Close() override { return true; }
  // Cut at the end of the window; the bytes really read (or the parent's failure).
  int Read(char* buffer, int size, int count) override;
  int Write(const char*, int, int) override { return -1; }
  // The end is the window's size; the position never passes it.
  uint32_t Seek(uint32_t offset, BaseType origin) override;
  uint32_t Tell() const override { return position_; }
  uint32_t GetLength() const override { return size_; }
  int GetStatus() const override { return parent_ != nullptr ? parent_->GetStatus() : 0; }

 private:
  int read_parent(char* buffer, uint32_t count);

  Stream* parent_;
  char* copy_ = nullptr;
  uint32_t copied_ = 0;  // bytes of the copy the parent delivered
  uint32_t offset_;
  uint32_t size_;
  uint32_t position_ = 0;
};

}  // namespace File
