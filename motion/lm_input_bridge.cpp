/*
 * Forwards the input layer's open and close calls to lmOpenMemoryCallback and lmClose.
 */
#include "motion/lm_input_bridge.h"

#include "motion/dozu_zori.h"

namespace lm {

int inputBridge::OpenMemoryCallback(AllocateFunction allocate, ReleaseFunction release) {
  lmOpenMemoryCallback(allocate, release);
  return 0;
}

void inputBridge::Close() { lmClose(); }

inputBridge& inputBridge::Instance() {
  // Made on first call.
  static inputBridge bridge;
  return bridge;
}

}  // namespace lm
