#pragma once
// How code outside an object names it: the object's id and the name of the zone it was
// last found in. A handle is resolved again every time it is used, so it never dangles.

#include <cstdint>

#include "core/crc.h"

namespace Obj {

struct ObjectHandle {
  uint32_t id = 0;  // 0 = none
  checksum32 zone = 0;

  bool IsEmpty() const { return id == 0; }
};

}  // namespace Obj
