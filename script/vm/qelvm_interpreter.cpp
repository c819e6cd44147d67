#include "script/vm/qelvm_thread.h"

namespace Qelvm {

void Thread::interpret(int, uint64_t) {}

}  // namespace Qelvm
