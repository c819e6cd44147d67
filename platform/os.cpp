#include "platform/os.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

namespace {

Plat::Test::ReportSink& report_sink() {
  static Plat::Test::ReportSink sink;
  return sink;
}

std::string format_text(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  // The size is measured on a copy because a va_list can be walked only once; the second pass
  // writes exactly that many characters plus the terminator that std::string keeps.
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// The console's buttons and what was asked of the system.
struct System {
  std::atomic<Plat::Os::ResetCallback> reset_callback{nullptr};
  std::atomic<Plat::Os::PowerCallback> power_callback{nullptr};
  std::mutex lock;  // guards requests
  Plat::Test::SystemRequests requests;
};

System& system_state() {
  static System state;
  return state;
}

// Never destroyed: other threads may still turn interrupts off while statics go.
std::recursive_mutex& interrupt_lock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

// This thread's nesting depth; the recursive mutex holds one lock count per level.
thread_local int t_interrupts_off = 0;

// The armed alarms, guarded by the interrupt lock.
Plat::Os::Alarm* s_armed_alarms = nullptr;

void emit(std::string_view text) {
  if (report_sink()) {
    report_sink()(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

}  // namespace

namespace Plat::Os {

void Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VReport(format, args);
  va_end(args);
}

void VReport(const char* format, va_list args) { emit(format_text(format, args)); }

void Panic(const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = format_text(format, args);
  va_end(args);
  // Formatting first makes the whole panic one report.
  Report("Panic in \"%s\" on line %d: %s\n", file, line, message.c_str());
  std::abort();
}

ResetCallback SetResetCallback(ResetCallback callback) {
  return system_state().reset_callback.exchange(callback);
}

PowerCallback SetPowerCallback(PowerCallback callback) {
  return system_state().power_callback.exchange(callback);
}

void Restart(uint32_t reset_code) {
  System& state = system_state();
  std::lock_guard<std::mutex> locked(state.lock);
  ++state.requests.restarts;
  state.requests.reset_code = reset_code;
}

void ShutdownSystem() {
  System& state = system_state();
  std::lock_guard<std::mutex> locked(state.lock);
  ++state.requests.shutdowns;
}

bool IsSystemExitRequested() {
  System& state = system_state();
  std::lock_guard<std::mutex> locked(state.lock);
  return state.requests.restarts != 0 || state.requests.shutdowns != 0;
}

bool DisableInterrupts() {
  interrupt_lock().lock();
  // True only for the outermost call on this thread: the first call returns true, a nested one
  // false.
  return t_interrupts_off++ == 0;
}

void EnableInterrupts() {
  // An unmatched call is ignored rather than unlocking a mutex this thread does not hold.
  if (t_interrupts_off == 0) return;
  --t_interrupts_off;
  interrupt_lock().unlock();
}

struct AlarmAccess {
  static void Unlink(Alarm& alarm) {
    // Walks the link pointers so removing the head needs no special case.
    for (Alarm** at = &s_armed_alarms; *at != nullptr; at = &(*at)->next_) {
      if (*at == &alarm) {
        *at = alarm.next_;
        break;
      }
    }
    alarm.next_ = nullptr;
    alarm.armed_ = false;
  }

  static void Arm(Alarm& alarm, Time fire_time, Time period, AlarmHandler handler) {
    InterruptsOff off;
    // Unlinking first keeps an alarm from being in the list twice.
    if (alarm.armed_) Unlink(alarm);
    alarm.handler_ = handler;
    alarm.fire_time_ = fire_time;
    alarm.period_ = period;
    alarm.armed_ = true;
    alarm.next_ = s_armed_alarms;
    s_armed_alarms = &alarm;
  }

  // The armed alarm due soonest, when it is due by `now`.
  static Alarm* FirstDue(Time now) {
    Alarm* first = nullptr;
    for (Alarm* alarm = s_armed_alarms; alarm != nullptr; alarm = alarm->next_) {
      if (alarm->fire_time_ <= now && (first == nullptr || alarm->fire_time_ < first->fire_time_)) {
        first = alarm;
      }
    }
    return first;
  }

  // Moves the alarm to its next occurrence (or disarms it), then runs its handler.
  static void Fire(Alarm& alarm) {
    // The alarm is rescheduled or unlinked before its handler runs, so the handler may re-arm or
    // cancel it; a periodic alarm still due after one period is fired again by FireDueAlarms, once
    // per missed period.
    if (alarm.period_ == 0) {
      Unlink(alarm);
    } else {
      const Time later = alarm.fire_time_ + alarm.period_;
      // A sum that wraps below the old time is clamped to the maximum Time.
      alarm.fire_time_ = later < alarm.fire_time_ ? std::numeric_limits<Time>::max() : later;
    }
    if (alarm.handler_ != nullptr) alarm.handler_(&alarm);
  }

  static void Reset(Alarm& alarm) {
    InterruptsOff off;
    if (alarm.armed_) Unlink(alarm);
    alarm.handler_ = nullptr;
  }
};

Alarm::~Alarm() { AlarmAccess::Reset(*this); }

void CreateAlarm(Alarm& alarm) { AlarmAccess::Reset(alarm); }

void SetAlarm(Alarm& alarm, Time delay, AlarmHandler handler) {
  const Time now = GetTime();
  // Clamps like Fire; comparing against max - now avoids forming the overflowing sum.
  const Time fire_time = delay > std::numeric_limits<Time>::max() - now
                             ? std::numeric_limits<Time>::max()
                             : now + delay;
  AlarmAccess::Arm(alarm, fire_time, 0, handler);
}

void SetPeriodicAlarm(Alarm& alarm, Time start, Time period, AlarmHandler handler) {
  // A zero period becomes 1 because Fire treats period 0 as a one-shot alarm.
  AlarmAccess::Arm(alarm, start, period == 0 ? 1 : period, handler);
}

void CancelAlarm(Alarm& alarm) { AlarmAccess::Reset(alarm); }

}  // namespace Plat::Os

namespace Plat::Test {

void FireDueAlarms() {
  Plat::Os::InterruptsOff off;
  const Plat::Os::Time now = Plat::Os::GetTime();
  // now is read once, so an alarm a handler arms for later waits for the next call; FirstDue is
  // searched anew after each fire since a handler may change the list.
  while (Plat::Os::Alarm* alarm = Plat::Os::AlarmAccess::FirstDue(now)) {
    Plat::Os::AlarmAccess::Fire(*alarm);
  }
}

void SetReportSink(ReportSink sink) { report_sink() = std::move(sink); }

void PressResetButton() {
  if (Plat::Os::ResetCallback callback = system_state().reset_callback.load()) callback();
}

void PressPowerButton() {
  if (Plat::Os::PowerCallback callback = system_state().power_callback.load()) callback();
}

SystemRequests GetSystemRequests() {
  System& state = system_state();
  std::lock_guard<std::mutex> locked(state.lock);
  return state.requests;
}

void ResetSystemRequests() {
  System& state = system_state();
  state.reset_callback.store(nullptr);
  state.power_callback.store(nullptr);
  std::lock_guard<std::mutex> locked(state.lock);
  state.requests = {};
}

}  // namespace Plat::Test
