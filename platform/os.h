#pragma once
// Stand-in for the console's operating system: the calls the engine makes of it.
// Headless by default; tests steer it through Plat::Test.

#include <cstdarg>
#include <functional>
#include <string_view>

namespace Plat::Os {

// The console's debug output: printf-style text to stderr, or to the sink a test installed.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VReport(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A failed assertion: reports where and why, then halts the program.
[[noreturn]] void Panic(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace Plat::Os

namespace Plat::Test {

// Receives every piece of debug output as it is reported.
using ReportSink = std::function<void(std::string_view text)>;

// Installs a sink for the debug output; an empty sink sends it to stderr again.
void SetReportSink(ReportSink sink);

}  // namespace Plat::Test
