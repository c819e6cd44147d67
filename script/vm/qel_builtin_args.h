#pragma once
// How the built-in native modules read their arguments: an argument that is missing or
// of another type is absent, and no native raises an error for it.

#include "script/vm/qel_native.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_thread_interface.h"

namespace Qelvm {
class Machine;
}

namespace Qel::Builtin {

// Argument i when it is there and reads as T.
template <typename T>
bool Argument(const Params* params, int i, T& out) {
  Variant value;
  return params && params->GetByIndex(i, value) && value.Get(out);
}

// Argument i as T, or the fallback when it is absent.
template <typename T>
T ArgumentOr(const Params* params, int i, T fallback) {
  T value;
  return Argument(params, i, value) ? value : fallback;
}

// Argument i when it is there, nil otherwise.
inline Variant ValueArgument(const Params* params, int i) {
  Variant value;
  if (params) params->GetByIndex(i, value);
  return value;
}

// Argument i when it is a string; empty otherwise.
inline HBHandle<StringInterface> StringArgument(const Params* params, int i) {
  HBHandle<StringInterface> text;
  Argument(params, i, text);
  return text;
}

// The machine of the calling thread; null without a thread.
inline Qelvm::Machine* MachineOf(const Handle<ThreadInterface>& thread) {
  return thread ? thread->GetMachine() : nullptr;
}

}  // namespace Qel::Builtin
