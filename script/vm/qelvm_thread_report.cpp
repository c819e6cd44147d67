// Script exceptions raised on a thread: the report text with the failing instruction,
// its source lines and the dump of every active call, handed to the machine's exception
// handling with the thread's own handler.

#include <cstdarg>
#include <cstdio>

#include "script/vm/qelvm_disasm.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_image_info.h"
#include "script/vm/qelvm_pending_exception.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_thread.h"
#include "script/vm/vur_string.h"

namespace Qelvm {

namespace {

constexpr int kReasonBuffer = 2049;
// The reason, the details and the stack dump all share this one report buffer. Each step that
// appends to it takes cursor and remaining by reference, so every part continues where the
// previous one stopped.
constexpr int kReportBuffer = 2049;
constexpr unsigned kInstructionBuffer = 200;
// Each parameter value in the stack dump goes through ToString into a field of this size. A longer
// value ends in "..." instead of overflowing.
constexpr int kValueField = 17;
// Source lines shown either side of the failing one.
constexpr int kContextLines = 2;

// An empty handle gives empty text, so the printf calls below never receive a null pointer.
const char* text_of(const Qel::HBHandle<StringObject>& string) {
  return string ? string->Text() : "";
}

}  // namespace

// Gathers the variadic arguments for RaiseException and answers the action the machine's exception
// handling chose.
Qel::Exception::Action Thread::Exception(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Qel::Exception::Action action = RaiseException(format, args);
  va_end(args);
  return action;
}

// Sets the error flag and clears any pending code before it builds the report. The reason becomes
// the report's first line, and the exception details follow it. If vsnprintf fails, the reason is
// empty; text that is too long is cut to the buffer and stays terminated.
Qel::Exception::Action Thread::RaiseException(const char* format, va_list args) {
  error_ = 1;
  pending_ = 0;
  char reason[kReasonBuffer];
  if (std::vsnprintf(reason, sizeof(reason), format, args) < 0) reason[0] = '\0';
  char report[kReportBuffer];
  report[0] = '\0';
  char* cursor = report;
  int remaining = kReportBuffer;
  VUR::BPrintf(cursor, remaining, "%s\n", reason);
  int line = -1;
  int column = -1;
  const char* file = nullptr;
  get_exception_info(cursor, remaining, reason, line, column, file);
  return machine_->HandleException(report, Qel::Exception::ScriptException, line, column,
                                   file ? file : "???", handler_, handler_data_);
}

// A zero code means nothing is pending. The message is passed through "%s", so any percent signs
// in it are never read as a format.
void Thread::handle_pending_exception() {
  if (pending_ != 0) Exception("%s", PendingExceptionMessage(pending_));
}

void Thread::get_exception_info(char*& cursor, int& remaining, const char* reason, int& line,
                                int& column, const char*& file) const {
  line = -1;
  column = -1;
  const Qel::HBHandle<FunctionObject> function(context_.function);
  const FunctionObject* fn = function_object(context_.function);
  char instruction[kInstructionBuffer] = "???";
  uint32_t laddress = 0;
  bool has_laddress = false;
  uint32_t offset = 0;
  const uint8_t* pc = fn && fn->Code() ? fn->Code() + context_.pc : nullptr;
  if (pc && fn->AddrToFLAddr(pc, offset)) {
    has_laddress = fn->AddrToLAddr(pc, laddress);
    if (DisassembleInstruction(function, reinterpret_cast<const signed char*>(pc),
                               has_laddress ? laddress : context_.pc, instruction,
                               sizeof(instruction), false, true) == 0) {
      has_laddress = false;
      std::snprintf(instruction, sizeof(instruction), "???");
    }
  }
  const Qel::HBHandle<StringObject> name = fn ? fn->Name() : Qel::HBHandle<StringObject>();
  VUR::BPrintf(cursor, remaining, "\n  ***** Qel Exception Details *****\n");
  VUR::BPrintf(cursor, remaining,
               "  Thread     : %s\n  Address    : 0x%08x\n  Function   : %s\n"
               "  Instruction: %s\n",
               NameText() ? NameText() : kNoName, has_laddress ? laddress : context_.pc,
               fn ? text_of(name) : "???", instruction);
  // Naming the function may have moved it.
  fn = function_object(context_.function);
  // The source file is reported whenever image info exists, but the surrounding lines need a line
  // address.
  if (fn && fn->ImageInfo()) {
    file = fn->ImageInfo()->SourceFileName();
    if (has_laddress) append_source(cursor, remaining, *fn->ImageInfo(), laddress, line, column);
  }
  VUR::BPrintf(cursor, remaining, "  Reason     : %s\n\n", reason);
  VUR::BPrintf(cursor, remaining, "  ** Stack Dump ****\n");
  append_stack_dump(cursor, remaining);
  VUR::BPrintf(cursor, remaining, "  *********************************\n\n");
}

void Thread::append_source(char*& cursor, int& remaining, const Qel::ImageInfoInterface& info,
                           uint32_t laddress, int& line, int& column) const {
  if (!info.GetLineColumnFromLAddress(laddress, line, column)) {
    line = column = -1;
    return;
  }
  VUR::BPrintf(cursor, remaining, "  Source     : %s line %d column %d\n", info.SourceFileName(),
               line, column);
  VUR::BPrintf(cursor, remaining, "\n");
  for (int l = line - kContextLines; l <= line + kContextLines; ++l) {
    const char* text = info.GetSourceLine(l);
    if (!text) continue;
    VUR::BPrintf(cursor, remaining, "%13d: %s\n", l, text);
    if (l != line || column <= 0) continue;
    VUR::BPrintf(cursor, remaining, "             :-");
    for (int i = 1; i < column; ++i) VUR::BPrintf(cursor, remaining, "-");
    VUR::BPrintf(cursor, remaining, "^\n");
  }
}

// Numbers each active call from 1, innermost first, and stops before the bottom context.
// Parameters at index argc or above come from the missing-parameter cells: with 3 parameters and
// argc 1, they are params+0, missing_params+0 and missing_params+1. The size runs from the cell
// below previous up to top, eight bytes a cell: previous 10 and top 20 give 88 bytes.
void Thread::append_stack_dump(char*& cursor, int& remaining) const {
  int number = 0;
  int32_t top = stack_.TopIndex();
  for (Context call = context_; call.previous >= 0;
       top = call.previous - 1, call = stack_.LoadContext(call.previous)) {
    const int32_t start = call.previous - 1;
    const FunctionObject* fn = function_object(call.function);
    const Qel::HBHandle<StringObject> full = fn ? fn->Fullname() : Qel::HBHandle<StringObject>();
    VUR::BPrintf(cursor, remaining, "    %3d %s( ", ++number, fn ? text_of(full) : "???");
    // Naming the function may have moved it.
    fn = function_object(call.function);
    const int32_t params = fn ? fn->ParamCount() : 0;
    for (int32_t j = 0; j < params; ++j) {
      const Qel::HBHandle<IdentObject> ident = fn->GetParamIdent(j);
      const Variant& value =
          *stack_.Cell(j < call.argc ? call.params + j : call.missing_params + j - call.argc);
      char text[kValueField];
      int count = 0;
      // A value that cannot be shown leaves its field empty, but its name is still printed.
      if (!value.ToString(text, sizeof(text), true, count)) text[0] = '\0';
      VUR::BPrintf(cursor, remaining, "%s%s = %s", j ? ", " : "",
                   ident ? ident->Text() : "", text);
    }
    if (params > 0) VUR::BPrintf(cursor, remaining, " ");
    VUR::BPrintf(cursor, remaining, ") %d Bytes\n",
                 static_cast<int>((top - start) * static_cast<int32_t>(sizeof(Variant))));
  }
}

}  // namespace Qelvm
