#include "core/x_filesys.h"

#include <algorithm>
#include <cstring>

#include "core/disc_error_hooks.h"
#include "core/render_gate.h"
#include "core/mainloop.h"
#include "platform/os.h"

namespace File {

std::atomic<int32_t> s_read_bytes{-1};
std::atomic<int32_t> s_disc_error{0};

namespace {

inline constexpr int32_t kReadPriority = 2;
inline constexpr uint32_t kOffsetAlignment = 4;
inline constexpr uint32_t kLengthMultiple = 32;
inline constexpr uint32_t kDataAlignment = 32;
inline constexpr Plat::Os::Time kBusyPollTicks = Plat::Os::kTimerClock / 10'000;  // 100 us
inline constexpr unsigned int kRetryMilliseconds = 100;
inline constexpr int kRemoteChannels = 4;

uint32_t round_up(uint32_t value, uint32_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Holds the native system's lock for a scope (nothing without a native system).
class DiscLock {
 public:
  DiscLock() : lock_(g_NativeSystem != nullptr ? g_NativeSystem->GetLock() : nullptr) {
    Async::WaitForSemaphore(lock_);
  }
  ~DiscLock() { Async::PostSemaphore(lock_); }
  DiscLock(const DiscLock&) = delete;
  DiscLock& operator=(const DiscLock&) = delete;

 private:
  Async::Semaphore* lock_;
};

void s_stop_wiimote_motors(ConsoleControl& control) {
  for (int channel = 0; channel < kRemoteChannels; ++channel) control.StopMotor(channel);
}

// The disc-error screen while one fill waits for the drive. The screen goes up at the first
// failed poll that may draw (that holds the render gate) and down when the fill ends.
class DiscErrorLoop {
 public:
  DiscErrorLoop() = default;
  ~DiscErrorLoop() {
    if (!holds_gate_) return;
    DiscErrorDisplay* display = GetDiscErrorDisplay();
    if (set_up_ && display != nullptr && display->IsSetup()) display->Shutdown();
    Mlp::RenderGate::Leave();
  }
  DiscErrorLoop(const DiscErrorLoop&) = delete;
  DiscErrorLoop& operator=(const DiscErrorLoop&) = delete;

  // One poll of a failed read: shows the status, draws the screen and acts on the reset
  // and power buttons. False once a restart or power-off was asked for.
  bool Poll(int32_t status) {
    s_disc_error.store(status);
    if (!holds_gate_) holds_gate_ = Mlp::RenderGate::TryEnter();
    if (holds_gate_) show(status);
    return !act_on_buttons();
  }

 private:
  void show(int32_t status) {
    if (DiscErrorDisplay* display = GetDiscErrorDisplay()) {
      if (!display->IsSetup()) {
        display->Setup();
        set_up_ = true;
      }
      display->SetDiscError(status);
    }
    if (Mlp::g_Manager != nullptr) {
      Mlp::g_Manager->Render();
      if (Mlp::g_Manager->IsTwoPassRender()) Mlp::g_Manager->Render();
    }
  }

  static bool act_on_buttons() {
    ConsoleControl* control = GetConsoleControl();
    if (control == nullptr) return false;
    const bool reset = control->ResetCalled();
    if (!reset && !control->PowerCalled()) return false;
    s_stop_wiimote_motors(*control);
    control->BlackOutVideo();
    if (reset) {
      control->Restart();
    } else {
      control->ShutdownSystem();
    }
    return true;
  }

  bool holds_gate_ = false;
  bool set_up_ = false;
};

}  // namespace

WiiStream::~WiiStream() { Close(); }

bool WiiStream::Open(const char* path, uint32_t mode) {
  mode_ = mode;
  if (open_ || !Plat::Dvd::Open(path, &file_info_)) return false;
  if (buffered_ && (mode & kModeRead) != 0 && !load_whole_file()) {
    Plat::Dvd::Close(&file_info_);
    return false;
  }
  open_ = true;
  return true;
}

bool WiiStream::load_whole_file() {
  const uint32_t padded = round_up(file_info_.length, kLengthMultiple);
  free_data();  // a virtual buffer attached before the open
  allocation_ = Mem::Alloc((padded + 62) / kDataAlignment * kDataAlignment);
  if (allocation_ == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(allocation_);
  const uintptr_t aligned = (address + kDataAlignment - 1) & ~uintptr_t{kDataAlignment - 1};
  data_ = static_cast<char*>(allocation_) + (aligned - address);
  position_ = 0;
  data_size_ = padded;
  const int32_t got =
      Plat::Dvd::ReadPrio(&file_info_, data_, static_cast<int32_t>(padded), 0, kReadPriority);
  if (got != static_cast<int32_t>(padded)) {
    free_data();
    return false;
  }
  return true;
}

bool WiiStream::Close() {
  DiscLock lock;
  if (!open_) return false;
  if (s_cache_handle == &file_info_) s_cache_handle = nullptr;
  if (buffered_) free_data();
  data_size_ = 0;
  position_ = 0;
  const bool closed = Plat::Dvd::Close(&file_info_);
  open_ = false;
  return closed;
}

int WiiStream::Read(char* buffer, int size, int count) {
  const uint32_t n = byte_count(size, count);
  if (n == 0 || buffer == nullptr) return 0;
  DiscLock lock;
  return buffered_ ? read_buffered(buffer, n) : read_cached(buffer, n);
}

// The bytes a buffered stream reads: its memory, but never the padding past the file's end.
uint32_t WiiStream::readable_size() const { return std::min(data_size_, file_info_.length); }

int WiiStream::read_buffered(char* buffer, uint32_t count) {
  const uint32_t readable = readable_size();
  if (data_ == nullptr || position_ >= readable) return 0;
  count = std::min(count, readable - position_);
  std::memcpy(buffer, data_ + position_, count);
  position_ += count;
  return static_cast<int>(count);
}

int WiiStream::read_cached(char* buffer, uint32_t count) {
  if (s_cache_handle != &file_info_ || s_read_ptr == s_cache + kCacheSize) {
    if (!fill_cache()) return 0;
  }
  uint32_t done = 0;
  while (done < count) {
    const char* const end = s_cache + s_cached_bytes;
    uint32_t chunk = s_read_ptr < end ? static_cast<uint32_t>(end - s_read_ptr) : 0;
    if (chunk == 0) {
      if (!fill_cache()) break;
      continue;
    }
    chunk = std::min(chunk, count - done);
    std::memcpy(buffer + done, s_read_ptr, chunk);
    s_read_ptr += chunk;
    position_ += chunk;
    done += chunk;
  }
  return static_cast<int>(done);
}

bool WiiStream::fill_cache() {
  // Until the fill succeeds the cache holds nobody's data.
  s_cache_handle = nullptr;
  s_cached_bytes = 0;
  const int64_t left = int64_t{file_info_.length} - position_;
  if (left <= 0) return false;
  const uint32_t aligned = position_ / kOffsetAlignment * kOffsetAlignment;
  const uint32_t skew = position_ - aligned;
  const uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(kCacheSize, left)) + skew;

  s_read_bytes.store(-1);
  if (!Plat::Dvd::ReadAsyncPrio(
          &file_info_, s_cache, static_cast<int32_t>(round_up(wanted, kLengthMultiple)),
          static_cast<int32_t>(aligned), &s_dvd_read_callback, kReadPriority)) {
    return false;
  }
  if (!wait_for_fill()) return false;
  const int32_t got = s_read_bytes.load(std::memory_order_acquire);
  s_cached_bytes = std::min(static_cast<uint32_t>(got), wanted);
  if (s_cached_bytes <= skew) return false;  // nothing past the position arrived
  s_cache_handle = &file_info_;
  s_read_ptr = s_cache + skew;
  return true;
}

// Polls the drive until the fill arrives, with the disc-error screen up while it fails.
// False only when the read is given up: after a restart or power-off request, or when the
// drive ended it without data.
bool WiiStream::wait_for_fill() {
  DiscErrorLoop loop;
  for (;;) {
    int32_t status;
    while ((status = Plat::Dvd::GetCommandBlockStatus(&file_info_)) == Plat::Dvd::kStateBusy) {
      Plat::Os::SleepTicks(kBusyPollTicks);
    }
    if (s_read_bytes.load(std::memory_order_acquire) >= 0) return true;
    if (status == Plat::Dvd::kStateEnd || status == Plat::Dvd::kStateCanceled) return false;
    if (!loop.Poll(status)) {
      Plat::Dvd::Cancel(&file_info_);  // the drive must not write the cache later
      return false;
    }
    Async::Sleep(kRetryMilliseconds);
  }
}

void WiiStream::s_dvd_read_callback(int32_t result, Plat::Dvd::FileInfo* /*info*/) {
  s_read_bytes.store(result, std::memory_order_release);
}

uint32_t WiiStream::Seek(uint32_t offset, BaseType origin) {
  DiscLock lock;
  if (buffered_) {
    const uint32_t base = origin == kBaseStart     ? 0
                          : origin == kBaseCurrent ? position_
                                                   : readable_size();
    position_ = base + offset;
  } else {
    switch (origin) {
      case kBaseStart:
        position_ = offset;
        break;
      case kBaseCurrent:
        position_ += offset;
        break;
      default:
        position_ = file_info_.length - offset;
        break;
    }
    s_cache_handle = nullptr;  // the next read fills from the new position
  }
  return position_;
}

}  // namespace File
