/*
 * Turns a pending error code into the message its exception carries by indexing a table whose
 * empty slot 0 makes the code itself the index.
 */
#include "script/vm/qelvm_pending_exception.h"

namespace Qelvm {

namespace {

constexpr const char* kUnknown = "Unknown Exception";

// Indexed by code; 0 raises nothing.
constexpr const char* kMessages[] = {
    nullptr,
    kUnknown,
    "Illegal opcode",
    "Must evaluate to an integer",
    "Must evaluate to a number",
    "Must evaluate to an integer or number",
    "Must evaluate to a string",
    "Must evaluate to an object",
    "Must evaluate to a class",
    "Member function can only be called from an object",
    "Base must evaluate to a class",
    "Type(s) of data not compatible with this operation",
    "Type(s) of data not compatible with this operation",
    "Cannot modify const data",
    "Cannot acccess private data",
    "Divide by zero",
    "Reference does not exist",
    "Bad reference",
    "Bad index value",
    "Item already exists",
    "Infinite loop",
    "No native code registered for native function",
    "Stack overflow",
    "Undefined enum reference",
    "Runtime does not support 64 Bit integers.",
    "Runtime does not support 64 Bit numbers.",
};

// Counts the empty slot too, so the defined codes run from 1 to kCodes - 1: with the 26 entries
// here, 1 to 25.
constexpr int kCodes = static_cast<int>(sizeof(kMessages) / sizeof(kMessages[0]));

}  // namespace

const char* PendingExceptionMessage(int code) {
  if (code == 0) return nullptr;
  // A negative code is caught before indexing, and any code past the table gets the unknown
  // message instead of a read beyond it.
  if (code < 0 || code >= kCodes) return kUnknown;
  return kMessages[code];
}

}  // namespace Qelvm
