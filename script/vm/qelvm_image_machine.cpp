/*
 * Formats image errors into a fixed buffer for the machine's error report, and tells whether a
 * file still has room for a read.
 */
#include "script/vm/qelvm_image_machine.h"

#include <cstdarg>
#include <cstdio>

namespace Qelvm {

void ReportImageError(ImageMachine& machine, const char* format, ...) {
  char message[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  machine.ReportError(message);
}

bool FileCanHold(const VUR::FileInterface& file, int64_t bytes) {
  const int size = file.Size();
  // A size of 0 or less counts as unknown and passes; for example, size 100 at position 40 can
  // hold 60 more bytes but not 61.
  return size <= 0 || int64_t{size} - file.Position() >= bytes;
}

}  // namespace Qelvm
