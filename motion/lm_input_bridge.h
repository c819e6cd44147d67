#pragma once
// The motion-recognition library as the input layer opens and closes it: the input manager
// calls these at its set-up and shut-down once the bridge is installed with
// Inp::SetMotionLibrary.

#include "core/wii_input.h"

namespace lm {

class inputBridge final : public Inp::MotionLibrary {
 public:
  // lmOpenMemoryCallback over the input layer's memory functions; always 0.
  int OpenMemoryCallback(AllocateFunction allocate, ReleaseFunction release) override;
  // lmClose.
  void Close() override;

  // The bridge the game installs.
  static inputBridge& Instance();
};

}  // namespace lm
