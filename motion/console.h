#pragma once
// The library's console services: everything it prints goes through one replaceable output
// hook; errors print and halt the program, warnings are discarded.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <limits>

#define ZIDIVU_PRINTF(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))

namespace ZiDivu {

// Every source file keeps its own copy (constexpr gives internal linkage).
constexpr float Inf = std::numeric_limits<float>::infinity();

using vPrintFunction = int (*)(const char* format, va_list args);

// The output hook; a client may replace it. Starts as vPrintFToStdErr.
extern vPrintFunction ikVPrintF;

// Writes to the console's debug output; returns 1.
int vPrintFToStdErr(const char* format, va_list args) ZIDIVU_PRINTF(1, 0);
int ikPrintF(const char* format, ...) ZIDIVU_PRINTF(1, 2);
// Formats into buffer, at most size bytes including the terminating zero.
int ikSPrintF(char* buffer, size_t size, const char* format, ...) ZIDIVU_PRINTF(3, 4);
// The decimal form of value in one static buffer that the next call overwrites.
const char* itoa(int32_t value);

// Prints "Machine halt." and ends the program with the code.
[[noreturn]] void ikExit(int code);
[[noreturn]] void ikError();

namespace consoleExceptionUtil {

// Message level: -1 forces printing, 2 and above prints, 0 and 1 print nothing.
extern int32_t verbose;
extern bool showWarnings;
extern bool prolix;
extern bool fatalWarnings;
extern bool firstWarning;
extern const char* verboseFile;
extern int32_t verboseLine;

int32_t getVerbose();
void setVerbose(int32_t level);

// One message: an error halts the program when the message is destroyed.
class consoleMsgClass {
 public:
  consoleMsgClass(bool isError, bool isWarning, const char* file, int32_t line);
  ~consoleMsgClass();
  consoleMsgClass(const consoleMsgClass&) = delete;
  consoleMsgClass& operator=(const consoleMsgClass&) = delete;

  void operator()(const char* format, ...) ZIDIVU_PRINTF(2, 3);
  void vprint(const char* format, va_list args) ZIDIVU_PRINTF(2, 0);
  void printBacktrace(int /*depth*/) {}

 private:
  bool error_;
  bool warning_;
  int32_t saved_level_;
};

// The warning sink: ignores everything it is given.
void ignoref(const char* format, ...) ZIDIVU_PRINTF(1, 2);

}  // namespace consoleExceptionUtil

// Raises a fatal error from the named source file and line: prints "ZiDivu: " and the
// message, then halts.
[[noreturn]] void raiseError(const char* file, int32_t line, const char* format, ...)
    ZIDIVU_PRINTF(3, 4);

}  // namespace ZiDivu
