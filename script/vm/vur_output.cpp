/*
 * Keeps output hooks in a singly linked list with static first and last pointers: AddOutputHook
 * appends, Output hands text to each hook's callback in list order, and Printf formats into a
 * local buffer before calling Output.
 */
#include "script/vm/vur_output.h"

#include <cstdarg>
#include <cstdio>

namespace VUR {

OutputHook* OutputHook::output_hook_first = nullptr;
OutputHook* OutputHook::output_hook_last = nullptr;

bool OutputHook::IsListed() const {
  for (const OutputHook* hook = output_hook_first; hook; hook = hook->next_) {
    if (hook == this) return true;
  }
  return false;
}

void OutputHook::Remove() {
  OutputHook* previous = nullptr;
  // The walk tracks the predecessor because the list links forward only; the tail moves back to
  // that predecessor when this hook was last.
  for (OutputHook* hook = output_hook_first; hook; previous = hook, hook = hook->next_) {
    if (hook != this) continue;
    if (previous) {
      previous->next_ = next_;
    } else {
      output_hook_first = next_;
    }
    if (output_hook_last == this) output_hook_last = previous;
    break;
  }
  // Cleared even when the hook was not listed.
  next_ = nullptr;
}

void AddOutputHook(OutputHook& hook) {
  // Unlinking first keeps a hook from appearing twice.
  hook.Remove();
  if (OutputHook::output_hook_last) {
    OutputHook::output_hook_last->next_ = &hook;
  } else {
    OutputHook::output_hook_first = &hook;
  }
  OutputHook::output_hook_last = &hook;
}

void Output(const char* text) {
  for (OutputHook* hook = OutputHook::output_hook_first; hook;) {
    // A callback may remove its own hook.
    OutputHook* next = hook->next_;
    if (hook->callback_) hook->callback_(text, hook->user_data_);
    hook = next;
  }
}

void Printf(const char* format, ...) {
  // Nothing is formatted when no hook would receive it.
  if (!OutputHook::output_hook_first) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // A formatting error outputs nothing; a cut text is still terminated inside the buffer.
  if (length < 0) return;
  Output(text);
}

}  // namespace VUR
