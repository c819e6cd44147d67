#pragma once
// The gesture library opened for one fuzz input over counting client memory, its console
// output silenced; closing it must give back every block it took.

#include <cstdint>

namespace Fuzz {

class MotionLibrary {
 public:
  MotionLibrary();
  ~MotionLibrary();
  MotionLibrary(const MotionLibrary&) = delete;
  MotionLibrary& operator=(const MotionLibrary&) = delete;
};

}  // namespace Fuzz
