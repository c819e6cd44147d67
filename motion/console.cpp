/*
 * Routes all library output through the replaceable ikVPrintF hook and implements message objects
 * whose lifetime sets the global verbose level. Construction records the source position and
 * raises or lowers the level. vprint prints only when the level allows. Destruction halts for
 * errors and fatal warnings, and otherwise restores the saved level.
 */
#include "motion/console.h"

#include <cstdio>
#include <cstdlib>

#include "platform/os.h"

namespace ZiDivu {

vPrintFunction ikVPrintF = vPrintFToStdErr;

int vPrintFToStdErr(const char* format, va_list args) {
  Plat::Os::VReport(format, args);
  return 1;
}

int ikPrintF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = ikVPrintF(format, args);
  va_end(args);
  return result;
}

int ikSPrintF(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return result;
}

const char* itoa(int32_t value) {
  static char buffer[128];
  ikSPrintF(buffer, sizeof buffer, "%d", value);
  return buffer;
}

void ikExit(int code) {
  ikPrintF("Machine halt.\n");
  std::exit(code);
}

void ikError() { ikExit(1); }

namespace consoleExceptionUtil {

int32_t verbose = 0;
bool showWarnings = true;
bool prolix = false;
bool fatalWarnings = false;
bool firstWarning = true;
const char* verboseFile = nullptr;
int32_t verboseLine = 0;

int32_t getVerbose() { return verbose; }
void setVerbose(int32_t level) { verbose = level; }

consoleMsgClass::consoleMsgClass(bool isError, bool isWarning, const char* file, int32_t line)
    : error_(isError), warning_(isWarning), saved_level_(verbose) {
  verboseFile = file;
  verboseLine = line;
  // Errors, and warnings that are shown, force level -1 so they print; hidden warnings drop to 0
  // and print nothing.
  if (error_ || (warning_ && showWarnings)) {
    verbose = -1;
  } else if (warning_) {
    verbose = 0;
  }
}

consoleMsgClass::~consoleMsgClass() {
  // ikError exits, so an error never reaches the restore below.
  if (error_ || (warning_ && fatalWarnings)) ikError();
  if (warning_ && showWarnings) firstWarning = false;
  verbose = saved_level_;
}

void consoleMsgClass::operator()(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

void consoleMsgClass::vprint(const char* format, va_list args) {
  // Level 1 prints nothing, while level 2 prints without the prefix unless prolix is set.
  if (verbose != -1 && verbose < 2) return;
  if (verbose == -1 || prolix) ikPrintF("ZiDivu: ");
  ikVPrintF(format, args);
  // A newline follows every non-empty format.
  if (format[0] != '\0') ikPrintF("\n");
}

void ignoref(const char* /*format*/, ...) {}

}  // namespace consoleExceptionUtil

void raiseError(const char* file, int32_t line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  {
    consoleExceptionUtil::consoleMsgClass message(true, false, file, line);
    message.printBacktrace(1);
    message.vprint(format, args);
  }
  va_end(args);
  // The error message halts the program as it goes out of scope.
  __builtin_unreachable();
}

}  // namespace ZiDivu
