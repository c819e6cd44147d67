#pragma once
// What every fuzz target checks after an input: whatever the reader took while reading it
// is given back, so the counts it watches return to where they were before.

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

// Stops the run, so libFuzzer keeps the input, when a count did not return.
inline void ExpectReturned(const char* what, long long before, long long after) {
  if (before == after) return;
  std::fprintf(stderr, "fuzz: %s was %lld before the input and %lld after it\n", what, before,
               after);
  std::abort();
}

}  // namespace Fuzz
