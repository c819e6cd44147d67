#include "platform/os.h"

#include <cstdio>
#include <cstdlib>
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

}  // namespace Plat::Os

namespace Plat::Test {

void SetReportSink(ReportSink sink) { report_sink() = std::move(sink); }

}  // namespace Plat::Test
