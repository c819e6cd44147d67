/*
 * Names event types for messages, builds the full text of a raised event, and raises events.
 * Raising formats the message, wraps it in an ExceptionObject on the stack, lets the handler set
 * an action, and returns that action.
 */
#include "script/vm/vur_exception.h"

#include <cstdarg>
#include <cstdio>

#include "script/vm/vur_string.h"

namespace VUR {

namespace {

// Events without a name of their own read as the empty text.
constexpr const char* kEventNames[9] = {
    "UNKNOWN",          "NO_MEMORY",  "NO_MEMORY",         "NO_FREE_HANDLES",
    "BUFFER_OVERWRITE", "",           "ILLEGAL_OPERATION", "BAD_MEMORY",
    "INCONSISTANT_DATA",
};

}  // namespace

const char* Exception::EventName(EventType event) {
  const int index = static_cast<int>(event);
  // Negative values and values above 8 use index 0, so they read as UNKNOWN.
  return kEventNames[(index >= 0 && index <= 8) ? index : 0];
}

void ExceptionObject::GetFullMessage(char* buffer, int size) const {
  if (!buffer || size <= 0) return;
  buffer[0] = '\0';
  StrCat(buffer, "Exception:", size);
  StrCat(buffer, EventName(), size);
  StrCat(buffer, ": ", size);
  StrCat(buffer, message_, size);
}

Exception::Action ExceptionSource::Exception(VUR::Exception::EventType event, int retry,
                                             const char* format, ...) {
  if (!handler_) return VUR::Exception::Fail;
  char message[2049];
  va_list args;
  va_start(args, format);
  // The message is cut to 2048 characters, and an encoding error leaves it empty.
  if (std::vsnprintf(message, sizeof(message), format, args) < 0) message[0] = '\0';
  va_end(args);
  // The object and its message live in this frame, so a handler must not keep them after it
  // returns. If the handler never calls SetAction, the answer stays Fail.
  ExceptionObject exception(event, message, user_data_, retry);
  handler_(this, &exception);
  return exception.GetAction();
}

}  // namespace VUR
