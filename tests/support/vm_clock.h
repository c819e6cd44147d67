#pragma once
// A clock for script machine tests that moves only when the test says so. It is the
// installed clock while it lives and puts the previous one back afterwards.

#include <cstdint>

#include "script/vm/vur_time.h"

namespace Support {

class VmDrivenClock : public VUR::TimeInterface {
 public:
  explicit VmDrivenClock(uint64_t start = 0) : now_(start), previous_(VUR::Time::the_time) {
    VUR::Time::Install(*this);
  }
  VmDrivenClock(const VmDrivenClock&) = delete;
  VmDrivenClock& operator=(const VmDrivenClock&) = delete;
  ~VmDrivenClock() override { VUR::Time::Install(*previous_); }

  uint64_t Now() override { return now_; }
  uint64_t Resolution() override { return 1; }

  void Advance(uint64_t microseconds) { now_ += microseconds; }
  void Set(uint64_t microseconds) { now_ = microseconds; }

 private:
  uint64_t now_;
  VUR::TimeInterface* previous_;
};

}  // namespace Support
