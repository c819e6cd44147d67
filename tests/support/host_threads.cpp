/*
 * Counts the process's threads as the entries under /proc/self/task, which Linux keeps one per
 * thread.
 */
#include "tests/support/host_threads.h"

#include <filesystem>
#include <iterator>

namespace Support {

size_t HostThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

}  // namespace Support
