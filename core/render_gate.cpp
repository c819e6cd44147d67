/*
 * Gives the gate to one thread at a time, counting nested entries, and reads or writes owner,
 * depth and waiter count only under the state-lock semaphore; a blocked Enter sleeps on the freed
 * semaphore until a final Leave posts it.
 */
#include "core/render_gate.h"

namespace Mlp {

bool RenderGate::try_take() {
  const std::thread::id self = std::this_thread::get_id();
  if (s_depth > 0 && s_owner != self) return false;
  s_owner = self;
  ++s_depth;
  return true;
}

void RenderGate::Enter() {
  Async::WaitForSemaphore(&s_state_lock);
  // The check runs again after every wake-up, because a TryEnter can take the gate between the
  // Leave's post and this thread's relock.
  while (!try_take()) {
    ++s_waiters;
    Async::PostSemaphore(&s_state_lock);
    Async::WaitForSemaphore(&s_freed);
    Async::WaitForSemaphore(&s_state_lock);
  }
  Async::PostSemaphore(&s_state_lock);
}

bool RenderGate::TryEnter() {
  Async::WaitForSemaphore(&s_state_lock);
  const bool taken = try_take();
  Async::PostSemaphore(&s_state_lock);
  return taken;
}

void RenderGate::Leave() {
  Async::WaitForSemaphore(&s_state_lock);
  if (s_depth > 0 && s_owner == std::this_thread::get_id() && --s_depth == 0) {
    s_owner = std::thread::id();
    if (s_waiters > 0) {
      --s_waiters;
      Async::PostSemaphore(&s_freed);
    }
  }
  Async::PostSemaphore(&s_state_lock);
}

bool RenderGate::IsHeld() {
  Async::WaitForSemaphore(&s_state_lock);
  const bool held = s_depth > 0 && s_owner == std::this_thread::get_id();
  Async::PostSemaphore(&s_state_lock);
  return held;
}

}  // namespace Mlp
