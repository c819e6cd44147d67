#pragma once
// What heap items and objects ask of script threads: leaving a pending error on the
// calling thread, and running a function to completion as a method of an object. The
// thread side installs itself on the machine; without it nothing is left and nothing
// runs.

#include <cstdint>

#include "script/vm/qel_native.h"
#include "script/vm/qelvm_variant.h"

namespace Qelvm {

class Thread;

namespace PendingError {
// "Cannot acccess private data"
inline constexpr int PrivateData = 14;
// "Bad reference"
inline constexpr int BadReference = 17;
// "Bad index value"
inline constexpr int BadIndex = 18;
}  // namespace PendingError

// The arguments of a method call: a native argument list or an argument array (a handle
// id), one of them.
struct CallArguments {
  const Qel::Params* params = nullptr;
  uint32_t array = 0;
};

class ThreadSide {
 public:
  virtual ~ThreadSide() = default;
  virtual void SetPendingError(Thread* thread, int code) = 0;
  // Runs the function on the thread, or on the machine's default thread when it is null,
  // with the object as the method's object; the result holds one reference.
  virtual Variant Execute(Thread* thread, uint32_t function, const CallArguments& arguments,
                          uint32_t object) = 0;
};

}  // namespace Qelvm
