#pragma once
// Native functions called the way scripts call them: the module imported on a real script
// machine (its installer must be registered), the native found by name in the module's
// namespace and run on a script thread with the argument values given. The result comes
// back as a counted value.

#include <string>
#include <vector>

#include "script/vm/qel_handle.h"
#include "script/vm/qel_machine_interface.h"
#include "script/vm/qel_thread_interface.h"
#include "script/vm/qel_variant.h"

namespace Support {

class NativeCall {
 public:
  // Over a started machine, on a thread of its own unless one is given. The machine must
  // outlive the helper.
  explicit NativeCall(Qel::MachineInterface& machine,
                      Qel::Handle<Qel::ThreadInterface> thread = Qel::Handle<Qel::ThreadInterface>());
  NativeCall(const NativeCall&) = delete;
  NativeCall& operator=(const NativeCall&) = delete;

  // The native of the module run with the arguments; nil, with a test failure, when the
  // module does not import or has no function of that name.
  Qel::Variant operator()(const char* module, const char* name,
                          std::vector<Qel::Variant> args = {}) const;
  // Whether the last call raised a script exception; the thread's error is cleared by the
  // next call.
  bool Raised() const { return raised_; }

  // Argument values.
  static Qel::Variant Int(int value);
  static Qel::Variant Number(float value);
  static Qel::Variant Bool(bool value);
  Qel::Variant String(const char* text) const;
  Qel::Variant Ident(const char* text) const;

  Qel::MachineInterface& Machine() const { return machine_; }
  const Qel::Handle<Qel::ThreadInterface>& Thread() const { return thread_; }

 private:
  Qel::MachineInterface& machine_;
  Qel::Handle<Qel::ThreadInterface> thread_;
  mutable bool raised_ = false;
};

// How a value reads in a failure message: its type, then its integer, number, boolean or
// identifier text.
std::string Describe(const Qel::Variant& value);

}  // namespace Support
