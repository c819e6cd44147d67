#pragma once
// The right to draw a frame. Frames are drawn by one thread at a time: whoever runs a
// render pass holds the gate around it. The main loop's pass waits at the gate (Enter); a
// thread that draws while it waits for the disc only takes the gate when it is free
// (TryEnter) and then holds it until the disc is back, so its screen's set-up, frames and
// removal never overlap a frame of the main thread, and a reader can never wait on a
// thread that waits on it.

#include <thread>

#include "core/async.h"

namespace Mlp {

// The holder may enter again; each entry needs its own Leave.
class RenderGate {
 public:
  // Blocks until the calling thread holds the gate.
  static void Enter();
  // Takes the gate when it is free or already the caller's; false otherwise.
  static bool TryEnter();
  static void Leave();
  // True when the calling thread holds the gate.
  static bool IsHeld();

 private:
  static bool try_take();  // state lock held

  static inline Async::WiiSemaphore s_state_lock{1};
  static inline Async::WiiSemaphore s_freed{0};
  static inline std::thread::id s_owner{};
  static inline int s_depth = 0;
  static inline int s_waiters = 0;
};

}  // namespace Mlp
