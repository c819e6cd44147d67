/*
 * Records data-cache store ranges in call order under one mutex; stores past kMaxStoredRanges are
 * dropped silently, and tests read a copy of the list or clear it.
 */
#include "platform/os_cache.h"

#include <mutex>

namespace Plat {
namespace {

std::mutex s_lock;
std::vector<Test::StoredRange> s_stored;

}  // namespace

void Os::DCStoreRange(const void* start, uint32_t bytes) {
  const std::lock_guard<std::mutex> hold(s_lock);
  if (s_stored.size() < Test::kMaxStoredRanges) s_stored.push_back({start, bytes});
}

std::vector<Test::StoredRange> Test::GetStoredRanges() {
  const std::lock_guard<std::mutex> hold(s_lock);
  return s_stored;
}

void Test::ClearStoredRanges() {
  const std::lock_guard<std::mutex> hold(s_lock);
  s_stored.clear();
}

}  // namespace Plat
