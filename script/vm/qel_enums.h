#pragma once
// Named integer constants the host registers with the machine, found by checksum. The
// host owns the data; registration fills in the checksums of named items and sorts the
// items in place.

#include <cstdint>

namespace Qel {

struct EnumItem {
  // Computed from the name at registration; an item without a name is found by this
  // checksum alone.
  uint32_t crc;
  const char* name;
  int32_t value;
};

struct Enums {
  const char* name;
  // Up to an item whose three fields are all zero.
  EnumItem* items;
};

}  // namespace Qel
