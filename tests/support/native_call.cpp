/*
 * Calls a module's native function from a test the way a script would: import the module, look up
 * the function by name, and execute it on a script thread. The error state after the call is kept
 * for Raised(). The argument helpers wrap plain values, strings and identifiers as script values.
 * Describe turns a value into readable text for failure messages.
 */
#include "tests/support/native_call.h"

#include <gtest/gtest.h>

#include <sstream>

#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"
#include "script/vm/qel_string.h"

namespace Support {

NativeCall::NativeCall(Qel::MachineInterface& machine, Qel::Handle<Qel::ThreadInterface> thread)
    : machine_(machine), thread_(thread ? thread : machine.NewThread("native call", 0)) {}

Qel::Variant NativeCall::operator()(const char* module, const char* name,
                                    std::vector<Qel::Variant> args) const {
  // Cleared before the lookup, so a failed lookup never reports the previous call's exception.
  raised_ = false;
  const Qel::Handle<Qel::ModuleInterface> found = machine_.ImportModule(module, thread_);
  Qel::HBHandle<Qel::FunctionInterface> function;
  // A missing module, missing name or null function all add a non-fatal failure and return nil, so
  // the test keeps running.
  if (!found || !found->Get(name, function) || !function) {
    ADD_FAILURE() << "no native " << module << "." << name;
    return Qel::Variant();
  }
  // Clears any error left on the thread, so Error() afterwards reflects only this call.
  thread_->ClearError();
  // The params point into args, which is a by-value parameter and so lives until Execute returns.
  Qel::Params params{static_cast<int32_t>(args.size()), args.data()};
  Qel::Variant result = thread_->Execute(function, &params);
  raised_ = thread_->Error();
  return result;
}

Qel::Variant NativeCall::Int(int value) {
  Qel::Variant cell;
  cell = value;
  return cell;
}

Qel::Variant NativeCall::Number(float value) {
  Qel::Variant cell;
  cell = value;
  return cell;
}

Qel::Variant NativeCall::Bool(bool value) {
  Qel::Variant cell;
  cell = value;
  return cell;
}

Qel::Variant NativeCall::String(const char* text) const {
  Qel::Variant cell;
  cell = machine_.GetString(text);
  return cell;
}

Qel::Variant NativeCall::Ident(const char* text) const {
  Qel::Variant cell;
  cell = machine_.GetIdent(text);
  return cell;
}

// The integer reading is tried only when the type is Integer. Otherwise the number, boolean and
// identifier readings are tried in that order, and the first that succeeds is printed. Precision 9
// prints enough digits to tell any two floats apart.
std::string Describe(const Qel::Variant& value) {
  std::ostringstream text;
  text.precision(9);
  text << value.VTypeName();
  int integer = 0;
  float number = 0.0f;
  bool flag = false;
  Qel::HBHandle<Qel::IdentInterface> ident;
  if (value.Is(Qelvm::VType::Integer) && value.Get(integer)) {
    text << ' ' << integer;
  } else if (value.Get(number)) {
    text << ' ' << number;
  } else if (value.Get(flag)) {
    text << (flag ? " true" : " false");
  } else if (value.Get(ident) && ident) {
    text << " '" << ident->Text() << '\'';
  }
  return text.str();
}

}  // namespace Support
