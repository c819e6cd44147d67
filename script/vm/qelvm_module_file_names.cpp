/*
 * Checks a module file name: its length must be 1 to 255, an optional plain prefix may end at the
 * first '|', and the rest is checked step by step while a depth counter tracks how far below its
 * start the path is.
 */
#include "script/vm/qelvm_module_file_names.h"

#include <cstring>
#include <string_view>

namespace Qel {

namespace {

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// Empty is refused, so "a//b" and a leading or trailing '/' fail.
bool is_plain_name(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_name_character(c)) return false;
  }
  return true;
}

// A relative path whose ".." steps never leave it and which names something.
bool is_contained_path(std::string_view path) {
  // Traces: "a/../b" goes 1, 0, 1 and passes; "../a" drops to -1 and fails; "a/.." and "." end at
  // 0 and fail.
  int depth = 0;
  for (;;) {
    const size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    if (step == "..") {
      if (--depth < 0) return false;
    } else if (step != ".") {
      if (!is_plain_name(step)) return false;
      ++depth;
    }
    if (slash == std::string_view::npos) return depth > 0;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

bool IsSafeModuleFileName(const char* name) {
  if (!name) return false;
  std::string_view path(name);
  if (path.empty() || path.size() > static_cast<size_t>(kMaxModuleFileName)) return false;
  // Only the first '|' splits; any later '|' fails as a non-name character.
  const size_t bar = path.find('|');
  if (bar != std::string_view::npos) {
    if (!is_plain_name(path.substr(0, bar))) return false;
    path.remove_prefix(bar + 1);
  }
  return is_contained_path(path);
}

}  // namespace Qel
