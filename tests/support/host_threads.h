#pragma once
// The number of host threads the process has now, for tests that show a component leaves
// none behind.

#include <cstddef>

namespace Support {

size_t HostThreadCount();

}  // namespace Support
