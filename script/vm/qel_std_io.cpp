/*
 * Backs the two natives of the std:io table, which the installer at the end hands to the machine.
 * print sends each argument through print_argument, which picks a text form for it, and dump
 * leaves all rendering to the machine.
 */
#include "script/vm/qel_std_io.h"

#include "script/vm/qel_builtin_args.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_printer.h"
#include "script/vm/vur_output.h"

namespace Qel::Modules {

namespace {

// "print" renders what is neither a string nor an identifier into this many bytes.
constexpr int kPrintBuffer = 1024;

// Strings and identifiers print their own text; any other value is rendered by ViewValue into a
// stack buffer of kPrintBuffer bytes.
void print_argument(const Variant& value) {
  HBHandle<StringInterface> string;
  HBHandle<IdentInterface> ident;
  // The test on the handle lets a value that converts to a null string fall through to the next
  // case.
  if (value.Get(string) && string) {
    VUR::Output(string->Text());
  } else if (value.Get(ident) && ident) {
    VUR::Output(ident->Text());
  } else {
    char text[kPrintBuffer];
    ViewValue(value, text, sizeof(text), 0, 0, false);
    VUR::Output(text);
  }
}

void s_print(Handle<ThreadInterface>, Params* params, Variant&) {
  // A null params prints nothing.
  for (int i = 0; params && i < params->count; ++i) {
    print_argument(Builtin::ValueArgument(params, i));
  }
}

void s_dump(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = Builtin::MachineOf(thread);
  Variant value;
  // Without a machine or a first argument the result stays as the caller left it.
  if (!machine || !params || !params->GetByIndex(0, value)) return;
  // The second and third arguments default to 1 and 0 when absent.
  result = machine->DumpToString(value, Builtin::ArgumentOr(params, 1, 1),
                                 Builtin::ArgumentOr(params, 2, 0), false);
}

const NativeFunctionInfo s_functions[] = {
    {"print", &s_print, 0},
    {"dump", &s_dump, 0},
    {nullptr, nullptr, 0},
};

}  // namespace

const ModuleInstaller StdIO("std:io", s_functions);

}  // namespace Qel::Modules
