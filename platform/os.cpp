#include "platform/os.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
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

}  // namespace Plat::Os

namespace Plat::Test {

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
