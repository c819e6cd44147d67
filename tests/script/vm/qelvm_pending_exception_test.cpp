/*
 * Checks PendingExceptionMessage, which turns a pending error code into a fixed message. Code 0
 * means nothing is pending and gives null. Some codes share one message, and any code without an
 * entry, negative ones included, gives Unknown Exception.
 */
#include "script/vm/qelvm_pending_exception.h"

#include <gtest/gtest.h>

#include <string>

#include "script/vm/qelvm_thread_side.h"

namespace {

TEST(PendingException, NothingPendingRaisesNothing) {
  EXPECT_EQ(Qelvm::PendingExceptionMessage(0), nullptr);
}

TEST(PendingException, EachCodeHasItsMessage) {
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {
      {2, "Illegal opcode"},
      {5, "Must evaluate to an integer or number"},
      {11, "Type(s) of data not compatible with this operation"},
      {12, "Type(s) of data not compatible with this operation"},
      {Qelvm::PendingError::PrivateData, "Cannot acccess private data"},
      {15, "Divide by zero"},
      {Qelvm::PendingError::BadReference, "Bad reference"},
      {Qelvm::PendingError::BadIndex, "Bad index value"},
      {20, "Infinite loop"},
      {Qelvm::PendingError::NoNativeCode, "No native code registered for native function"},
      {Qelvm::PendingError::StackOverflow, "Stack overflow"},
      {25, "Runtime does not support 64 Bit numbers."},
  };
  for (const Case& c : cases) {
    // Wrapping the result in std::string needs a non-null result, so each listed code must map to
    // a message; the code is streamed so that a failure names it.
    EXPECT_EQ(std::string(Qelvm::PendingExceptionMessage(c.code)), c.message) << c.code;
  }
}

TEST(PendingException, UndefinedCodesAreUnknown) {
  for (int code : {1, 26, 1000, -1}) {
    EXPECT_EQ(std::string(Qelvm::PendingExceptionMessage(code)), "Unknown Exception") << code;
  }
}

}  // namespace
