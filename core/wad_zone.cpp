/*
 * Splits a "zone|path" string: the text before the first bar is copied into the fixed zone-name
 * buffer and the file part points just past the bar, inside the caller's string.
 */
#include "core/wad_zone.h"

#include <algorithm>
#include <cstring>

namespace Wad {

ZoneNameStripper::ZoneNameStripper(const char* path) {
  if (path == nullptr || path[0] == '\0') return;
  const char* bar = std::strchr(path, '|');
  if (bar == nullptr) {
    file_part_ = path;
    return;
  }
  // A 70-character zone name is cut to 63 characters, so the terminator lands at index 63.
  const size_t length = std::min<size_t>(static_cast<size_t>(bar - path), kZoneNameSize - 1);
  std::memcpy(zone_name_, path, length);
  zone_name_[length] = '\0';
  file_part_ = bar + 1;
}

}  // namespace Wad
