#pragma once
// The execution errors a thread leaves pending while it runs, and the message each one
// raises when the thread turns it into an exception.

namespace Qelvm {

namespace PendingError {
// "No native code registered for native function"
inline constexpr int NoNativeCode = 21;
// "Stack overflow"
inline constexpr int StackOverflow = 22;
}  // namespace PendingError

// The message of a pending code: null for 0 (nothing to raise), "Unknown Exception" for
// codes nothing defines.
const char* PendingExceptionMessage(int code);

}  // namespace Qelvm
