#pragma once
// The deepest operand stack a function's code can reach, worked out from each operation's
// pops and pushes along every path. Where an operation's effect depends on the case the
// assembler works it out from the operation's flags, or takes the source's {N}.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QelTool {

struct StackStep {
  int line = 0;   // source line, for messages
  int8_t op = 0;  // the op byte without width bits
  int32_t operand = 0;
  uint8_t extra = 0;
  std::optional<int32_t> net;    // the source's own stack change
  std::optional<size_t> target;  // step a branch leads to, when it is a step of this code
};

// From an empty stack at the first step. Nullopt, with a message and its line, for a
// call whose argument count is not pushed by push_int just before it, for a step that
// would take more than the stack holds, and for a stack that grows around a loop.
std::optional<int32_t> MaxStackDepth(const std::vector<StackStep>& steps, std::string& message,
                                     int& line);

}  // namespace QelTool
