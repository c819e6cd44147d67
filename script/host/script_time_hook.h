#pragma once
// The script machine's clock: the engine's system time, in microseconds.

#include <cstdint>

#include "script/vm/vur_time.h"

namespace Script {

class TimeHook : public VUR::TimeInterface {
 public:
  bool Init() { return true; }
  uint64_t Now() override;
  uint64_t Resolution() override { return 1; }
};

}  // namespace Script
