#pragma once
// The pluggable clock of the support library, in microseconds.

#include <cstdint>

namespace VUR {

class TimeInterface {
 public:
  virtual uint64_t Now() = 0;
  virtual uint64_t Resolution() = 0;
  virtual ~TimeInterface() = default;
};

// The clock in place until the host installs its own: time stands still at 0.
class VoidTime : public TimeInterface {
 public:
  uint64_t Now() override { return 0; }
  uint64_t Resolution() override { return 0; }
};

class Time {
 public:
  // The clock stays owned by the caller and must outlive every reader.
  static void Install(TimeInterface& clock) { the_time = &clock; }

  static TimeInterface* the_time;
};

}  // namespace VUR
