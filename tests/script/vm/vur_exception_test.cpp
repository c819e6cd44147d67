/*
 * Exercises the VM's exception reporting. An ExceptionSource formats a printf-style message and
 * hands an exception object, with the source's user data, to the installed handler. It then
 * returns whatever action the handler set, or Fail when no handler is installed. The tests also
 * check message truncation, full-message formatting into a caller buffer, and the event-name
 * lookup for out-of-range events.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/vm/vur_exception.h"

namespace {

using VUR::Exception;

// What the handler saw on its latest call, filled in by record.
struct Seen {
  int calls = 0;
  int event = -1;
  int retry = -1;
  std::string message;
  std::string full;
};

// The handler the tests install. It reads the Seen record back through the source's user data,
// copies every field of the exception, and answers Retry so the test can see that the handler's
// choice is returned.
void record(VUR::ExceptionSource* source, Exception* exception) {
  auto* seen = static_cast<Seen*>(source->GetExceptionUserData());
  ++seen->calls;
  seen->event = exception->Event();
  seen->retry = exception->RetryCount();
  seen->message = exception->Message();
  // The exception carries the same user-data pointer that was set on the source.
  EXPECT_EQ(exception->UserData(), seen);
  char full[64];
  exception->GetFullMessage(full, sizeof(full));
  seen->full = full;
  exception->SetAction(Exception::Retry);
}

TEST(VurExceptionSource, WithoutAHandlerTheAnswerIsFail) {
  VUR::ExceptionSource source;
  EXPECT_EQ(source.Exception(Exception::FailedAllocation, 0, "Failed to allocate %d bytes", 8),
            Exception::Fail);
}

TEST(VurExceptionSource, TheHandlerSeesTheEventAndChoosesTheAction) {
  VUR::ExceptionSource source;
  Seen seen;
  source.SetExceptionHandler(&record);
  source.SetExceptionUserData(&seen);
  EXPECT_EQ(source.GetExceptionHandler(), &record);
  EXPECT_EQ(source.Exception(Exception::FailedAllocation, 3, "Failed to allocate %d bytes", 100),
            Exception::Retry);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.event, Exception::FailedAllocation);
  EXPECT_EQ(seen.retry, 3);
  EXPECT_EQ(seen.message, "Failed to allocate 100 bytes");
  EXPECT_EQ(seen.full, "Exception:NO_MEMORY: Failed to allocate 100 bytes");
}

TEST(VurExceptionSource, LongMessagesAreCutAt2048Characters) {
  VUR::ExceptionSource source;
  // Static so the captureless lambda can use it, since the handler is a plain function pointer, as
  // the comparison with &record shows.
  static size_t s_length;
  source.SetExceptionHandler([](VUR::ExceptionSource*, Exception* exception) {
    s_length = std::strlen(exception->Message());
  });
  const std::string text(5000, 'm');
  source.Exception(Exception::Unknown, 0, "%s", text.c_str());
  EXPECT_EQ(s_length, 2048u);
}

TEST(VurExceptionObject, FullMessageIsCutToTheBuffer) {
  VUR::ExceptionObject exception(Exception::BadMemory, "bad", nullptr, 0);
  char small[12];
  exception.GetFullMessage(small, sizeof(small));
  // Twelve bytes hold eleven characters and the terminator, so only the first letter of the event
  // name survives.
  EXPECT_STREQ(small, "Exception:B");
  // A null buffer, or a size of zero, must be tolerated without writing anything.
  exception.GetFullMessage(nullptr, 10);
  char untouched[4] = "abc";
  exception.GetFullMessage(untouched, 0);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(exception.GetAction(), Exception::Fail);
}

TEST(VurExceptionEventName, UnknownEventsReadAsEventZero) {
  EXPECT_STREQ(Exception::EventName(Exception::Unknown), "UNKNOWN");
  // Both a too-large and a negative event value fall back to the name of event zero.
  EXPECT_STREQ(Exception::EventName(static_cast<Exception::EventType>(42)), "UNKNOWN");
  EXPECT_STREQ(Exception::EventName(static_cast<Exception::EventType>(-1)), "UNKNOWN");
  EXPECT_STREQ(Exception::EventName(Exception::BadMemory), "BAD_MEMORY");
  EXPECT_STREQ(Exception::EventName(Exception::InconsistentData), "INCONSISTANT_DATA");
}

}  // namespace
