#pragma once
// One instruction of script code as one line of text: "%-20s %-30s %s" of the op name,
// its operand text and optionally its stack effect, after an optional "0x%08x:  " address.

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_opcodes.h"
#include "script/vm/xbool.h"

namespace Qelvm {

class FunctionObject;

// Formats the instruction at the code pointer, which is shown at the display address
// (a logical address, or the code pointer itself), resolving identifiers, strings and
// constants through the tables (shown as missing when null). Never reads past the
// code_bytes bytes at the code pointer. Answers the instruction's length (the bytes left,
// for an instruction cut off by the end), so a caller can walk a code string; with a null
// buffer or a size of 0 only the length is worked out. The text is cut to the buffer, and
// the buffer's last byte is always 0.
unsigned DisassembleInstruction(const OperandTables* tables, uint32_t display_address,
                                const signed char* code, unsigned code_bytes, char* buffer,
                                unsigned size, xbool show_stack, xbool show_address);

// The same for an instruction of a function's code, resolved through the function's index
// map and never read past the end of its code; a code pointer outside that code (or no
// function) gives 0 and an empty text.
unsigned DisassembleInstruction(const Qel::HBHandle<FunctionObject>& function,
                                const signed char* code, uint32_t display_address, char* buffer,
                                unsigned size, xbool show_stack, xbool show_address);

}  // namespace Qelvm
