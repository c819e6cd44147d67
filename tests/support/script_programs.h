#pragma once
// Script programs that the interpreter's tests and its benchmark both run: recursive
// fib(n) and a loop summing 1..limit, as module functions in the assembler's source form.

namespace Support {

inline constexpr const char* kFibAndSumFunctions = R"(
.function fib
.param n
  push_param n
  push_int 2
  cmp_lt
  bfa recurse
  push_param n
  return
recurse:
  push_data 'fib'
  push_nil
  push_param n
  push_int 1
  sub
  push_int 1
  call_p
  push_data 'fib'
  push_nil
  push_param n
  push_int 2
  sub
  push_int 1
  call_p
  add
  return
.end
.function sum
.param limit
.local total
.local i
.locals 4
  init_local local #0 'total'
  push_int 0
  local_slot total
  assign
  push_int 1
  push_param limit
  push_int 1
  for_start done (i)
again:
  push_local total
  push_local i
  add
  local_slot total
  assign
  for_next again (i)
done:
  push_local total
  return
.end
)";

}  // namespace Support
