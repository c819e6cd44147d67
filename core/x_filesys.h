#pragma once
// The console's disc stream.
//
// Buffered streams load the whole file when they open. Unbuffered ones read through one
// read cache shared by every disc stream: 51,200 bytes filled by one asynchronous disc read
// from the reading stream's position. The drive wants reads at offsets that are multiples
// of 4, with lengths that are multiples of 32, into a 32-byte aligned buffer: a fill starts
// at the position rounded down to 4 (the skew is skipped in the cache) and asks for the
// length rounded up to 32. The cache belongs to the stream that filled it; reading another
// stream takes it over, and any seek of an unbuffered stream lets it go.
//
// A read that the drive accepts and then fails never returns: the reader shows the
// disc-error screen and retries until the data arrives (see core/disc_error_hooks.h).

#include <atomic>
#include <cstdint>

#include "core/filesys.h"
#include "platform/dvd.h"

namespace File {

class WiiStream : public NativeStream {
 public:
  static constexpr uint32_t kCacheSize = 51'200;
  // Room for a fill rounded up to 32 bytes.
  static constexpr uint32_t kCacheBytes = kCacheSize + 32;

  // With `preload`, opening for reading loads the whole file.
  explicit WiiStream(bool preload) { buffered_ = preload; }
  ~WiiStream() override;

  bool Open(const char* path, uint32_t mode) override;
  bool IsOpen() const override { return open_; }
  bool Close() override;
  int Read(char* buffer, int size, int count) override;
  int Write(const char*, int, int) override { return 0; }
  uint32_t Seek(uint32_t offset, BaseType origin) override;
  uint32_t Tell() const override { return position_; }
  uint32_t GetLength() const override { return file_info_.length; }

 private:
  bool load_whole_file();
  int read_buffered(char* buffer, uint32_t count);
  int read_cached(char* buffer, uint32_t count);
  bool fill_cache();
  bool wait_for_fill();
  uint32_t readable_size() const;

  static void s_dvd_read_callback(int32_t result, Plat::Dvd::FileInfo* info);

  Plat::Dvd::FileInfo file_info_;
  bool open_ = false;

  // The shared read cache, guarded by the native system's lock.
  alignas(32) static inline char s_cache[kCacheBytes];
  static inline const Plat::Dvd::FileInfo* s_cache_handle = nullptr;  // whose data it holds
  static inline const char* s_read_ptr = s_cache;                     // the next unread byte
  static inline uint32_t s_cached_bytes = 0;  // valid bytes from the cache's start
};

// The byte count the last fill's completion delivered; -1 until it completes.
extern std::atomic<int32_t> s_read_bytes;
// The drive status seen during the last failed read.
extern std::atomic<int32_t> s_disc_error;

}  // namespace File
