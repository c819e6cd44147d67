#include "script/host/script_image_path.h"

#include <cstdio>
#include <cstring>

namespace Script {

namespace {

// Moves the text from `from` (terminator included) down to `to`; false when that tail is
// longer than an edit may move.
bool move_tail(char* to, const char* from) {
  const size_t length = std::strlen(from);
  if (length > kImagePathTailLimit) return false;
  std::memmove(to, from, length + 1);
  return true;
}

// Folds "./" and "dir/../" at the scan position; the position from which the next '.' is
// looked for. False when a tail is too long.
bool fold_at(char* path, size_t& scan) {
  char* dot = path + scan;
  if (dot[1] == '/') return move_tail(dot, dot + 2);
  if (dot[1] != '.' || dot[2] != '/' || scan == 0 || dot[-1] != '/') return true;
  dot[-1] = '\0';
  char* last_separator = std::strrchr(path, '/');
  char* component = last_separator != nullptr ? last_separator + 1 : path;
  if (!move_tail(component, dot + 3)) return false;
  scan = static_cast<size_t>(component - path);
  return true;
}

}  // namespace

bool MakeImagePath(const char* name, char (&out)[kImagePathSize]) {
  out[0] = '\0';
  if (name == nullptr) return false;
  const int length = std::snprintf(out, kImagePathSize, "scripts/%s.o", name);
  if (length < 0 || static_cast<size_t>(length) >= kImagePathSize) {
    out[0] = '\0';
    return false;
  }
  const char* dot = std::strchr(out, '.');
  while (dot != nullptr) {
    size_t scan = static_cast<size_t>(dot - out);
    if (!fold_at(out, scan)) {
      out[0] = '\0';
      return false;
    }
    dot = out[scan] != '\0' ? std::strchr(out + scan + 1, '.') : nullptr;
  }
  return true;
}

}  // namespace Script
