/*
 * Turns one bytecode instruction into a text line: an optional address, the opcode name in 20
 * columns, the operand in 30 and, optionally, the stack effect. DisassembleInstruction decodes the
 * bytes, then a short-lived OperandText formats the operand by opcode. It reads identifiers,
 * strings and constants from the operand tables when these are given. The returned length lets
 * callers step through code; the function overload limits decoding to the bytes left in a function
 * and uses its index map as the tables.
 */
#include "script/vm/qelvm_disasm.h"

#include <bit>
#include <charconv>
#include <cstdio>

#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_index_map.h"
#include "script/vm/qelvm_variant.h"

namespace Qelvm {

namespace {

// Format and its helpers write up to this many bytes into their text.
constexpr int kTextSize = 512;

// A name in a bounded field (escaped, quoted and cut as every text form of the machine
// is); "???", unquoted, for a missing name.
void quote_field(const char* text, char* field, int size, char quote) {
  if (text) {
    FormatString(text, field, size, quote);  // a text cut inside an escape stays terminated
  } else {
    std::snprintf(field, static_cast<size_t>(size), "???");
  }
}

// Fixed notation with six decimals, whatever the process locale.
void fixed_text(double value, char* text, int size) {
  // One byte is kept for the terminator; a value that does not fit gives empty text, and 1.5 gives
  // "1.500000".
  const auto result = std::to_chars(text, text + size - 1, value, std::chars_format::fixed, 6);
  *(result.ec == std::errc() ? result.ptr : text) = '\0';
}

class OperandText {
 public:
  OperandText(const OperandTables* tables, const Instruction& in, uint32_t display)
      : tables_(tables), in_(in), display_(display) {}

  void Format(char* text) const;

 private:
  // A branch target counts from the end of the instruction, and a negative operand wraps: at 0x100
  // with length 5 and operand -10, the target is 0xfb.
  uint32_t target() const { return display_ + in_.length + static_cast<uint32_t>(in_.operand); }
  const char* ident() const { return tables_ ? tables_->IdentText(in_.operand) : nullptr; }
  void data(char* text) const;
  void ref(char* text) const;

  const OperandTables* tables_;
  // Held as a reference, so an OperandText must not outlive the instruction it was given.
  const Instruction& in_;
  uint32_t display_;
};

void OperandText::data(char* text) const {
  const int index = in_.operand;
  const uint32_t count32 = tables_ ? static_cast<uint32_t>(tables_->NumData32()) : 0;
  const uint32_t count64 = tables_ ? static_cast<uint32_t>(tables_->NumData64()) : 0;
  // The index runs over both constant pools, 32-bit data first: with 3 narrow and 2 wide entries,
  // index 4 is Data64(1). A negative index casts to a huge value and, like a missing table, lands
  // in neither pool.
  const auto at = static_cast<uint32_t>(index);
  const bool narrow = at < count32;
  const bool wide = !narrow && at - count32 < count64;
  char number[400];  // the widest double in fixed notation, with room to spare
  switch (in_.Number()) {
    case Op::PushIntI:
      if (narrow) {
        std::snprintf(text, kTextSize, "%d (#%d)", static_cast<int32_t>(tables_->Data32(index)),
                      index);
        return;
      }
      if (wide) {
        std::snprintf(text, kTextSize, "%lld (#%d)",
                      static_cast<long long>(tables_->Data64(static_cast<int>(at - count32))),
                      index);
        return;
      }
      break;
    case Op::PushNumI:
      if (narrow || wide) {
        // Narrow constants hold float bits, wide ones double bits.
        const double value =
            narrow ? std::bit_cast<float>(tables_->Data32(index))
                   : std::bit_cast<double>(tables_->Data64(static_cast<int>(at - count32)));
        fixed_text(value, number, sizeof number);
        std::snprintf(text, kTextSize, "%s (#%d)", number, index);
        return;
      }
      break;
    default:  // push_enum_i: keys are 32-bit
      // An enum index into the wide pool is reported as bad.
      if (narrow) {
        std::snprintf(text, kTextSize, "0x%08x (#%d)", tables_->Data32(index), index);
        return;
      }
      break;
  }
  std::snprintf(text, kTextSize, "<bad index %d>", index);
}

void OperandText::ref(char* text) const {
  const uint8_t flags = in_.extra;
  const char* quiet = "";
  if (flags & RefFlag::Quiet) quiet = (flags & RefFlag::Exists) ? "test" : " ?";
  // The low bits index the kind names; each other flag appends a word.
  std::snprintf(text, kTextSize, "%s%s%s%s%s", ref_kind_names[flags & RefFlag::KindMask], quiet,
                (flags & RefFlag::WithObject) ? " self" : "",
                (flags & RefFlag::Private) ? " private" : "",
                (flags & RefFlag::Slot) ? " ->slot" : "");
}

void OperandText::Format(char* text) const {
  text[0] = '\0';
  // An unknown opcode leaves the operand empty.
  if (!in_.info) return;
  char field[32];
  const int extra = in_.extra;
  // Variable-length instructions format their operand; the rest have only the extra byte.
  if (in_.IsVariable()) {
    switch (in_.Number()) {
      case Op::Bra:
      case Op::Bfa:
      case Op::Btr:
      case Op::Bbfa:
      case Op::Bbtr:
      case Op::BnRef:
        std::snprintf(text, kTextSize, "0x%08x", target());
        return;
      case Op::ForeachStart:
      case Op::ForeachNext:
      case Op::ForStart:
      case Op::ForNext:
        std::snprintf(text, kTextSize, "0x%08x (%d)", target(), extra);
        return;
      case Op::Dot:
      case Op::DotP:
      case Op::DotS:
      case Op::DotSP:
      case Op::PushIdent:
      case Op::PushData:
        // Names are cut to fit the operand column; these go straight into text, while others go
        // into field first so that a prefix fits.
        quote_field(ident(), text, 28, '\'');
        return;
      case Op::PushStr: {
        const char* string = tables_ ? tables_->StringText(in_.operand) : nullptr;
        quote_field(string, field, 26, '\0');
        std::snprintf(text, kTextSize, string ? "\"%s\"" : "%s", field);
        return;
      }
      case Op::InitLocal:
        quote_field(ident(), field, 17, '\'');
        std::snprintf(text, kTextSize, "local #%d %s", extra, field);
        return;
      case Op::InitLocalFunc:
        std::snprintf(text, kTextSize, "local #%d (func %d)", extra, in_.operand);
        return;
      case Op::Declare:
        quote_field(ident(), field, 22, '\'');
        std::snprintf(text, kTextSize, "%s%s%s", (extra & DeclareFlag::Local) ? "local " : "",
                      field, (extra & DeclareFlag::Slot) ? "->slot " : "");
        return;
      case Op::DeclareClass:
        quote_field(ident(), field, 22, '\'');
        std::snprintf(text, kTextSize, "%sclass %s", (extra & DeclareFlag::Local) ? "local " : "",
                      field);
        return;
      case Op::PushChildFunc:
        std::snprintf(text, kTextSize, "#%d", in_.operand);
        return;
      case Op::PushInt:
        std::snprintf(text, kTextSize, "%d", in_.operand);
        return;
      case Op::PushNum:
        // The operand's bits are read as a float.
        fixed_text(std::bit_cast<float>(in_.operand), text, kTextSize);
        return;
      case Op::PushEnum:
        std::snprintf(text, kTextSize, "0x%08x", static_cast<uint32_t>(in_.operand));
        return;
      case Op::PushIntI:
      case Op::PushNumI:
      case Op::PushEnumI:
        data(text);
        return;
      default:
        return;
    }
  }
  switch (in_.Number()) {
    case Op::PushLocal:
    case Op::PushParam:
    case Op::LocalSlot:
    case Op::ParamSlot:
      std::snprintf(text, kTextSize, "#%u", static_cast<unsigned>(extra));
      return;
    case Op::EndLocals:
      std::snprintf(text, kTextSize, "%3d locals", extra);
      return;
    case Op::GetProp:
      std::snprintf(text, kTextSize, "%s", extra < kNumProperties ? property_names[extra] : "???");
      return;
    case Op::AddEntry:
      std::snprintf(text, kTextSize, "%s%s%s", (extra & EntryFlag::Private) ? "private " : "",
                    (extra & EntryFlag::Const) ? "const " : "",
                    (extra & EntryFlag::Class) ? "class " : "");
      return;
    case Op::MakeWeak:
      std::snprintf(text, kTextSize, "%s%s", (extra & WeakFlag::Keys) ? "key " : "",
                    (extra & WeakFlag::Values) ? "value " : "");
      return;
    case Op::Ref:
      ref(text);
      return;
    default:
      return;
  }
}

}  // namespace

unsigned DisassembleInstruction(const OperandTables* tables, uint32_t display_address,
                                const signed char* code, unsigned code_bytes, char* buffer,
                                unsigned size, xbool show_stack, xbool show_address) {
  // No code yields length 0 and an empty line.
  if (!code || code_bytes == 0) {
    if (buffer && size != 0) buffer[0] = '\0';
    return 0;
  }
  Instruction in;
  const bool cut = DecodeInstruction(reinterpret_cast<const uint8_t*>(code), code_bytes, 0, in) ==
                   DecodeFault::Truncated;
  // A truncated instruction consumes all the bytes left, so a caller stepping through code stops
  // at the end.
  const unsigned length = cut ? code_bytes : in.length;
  // Without a buffer, only the length is computed.
  if (!buffer || size == 0) return length;

  char operand[kTextSize];
  if (cut) {
    std::snprintf(operand, sizeof operand, "<truncated>");
  } else {
    OperandText(tables, in, display_address).Format(operand);
  }
  char prefix[16] = "";
  if (show_address) std::snprintf(prefix, sizeof prefix, "0x%08x:  ", display_address);
  const char* name = in.info ? in.info->name : "???";
  const char* stack = show_stack ? (in.info ? in.info->stack : kUnknownStack) : "";
  std::snprintf(buffer, size, "%s%-20s %-30s %s", prefix, name, operand, stack);
  buffer[size - 1] = '\0';
  return length;
}

unsigned DisassembleInstruction(const Qel::HBHandle<FunctionObject>& function,
                                const signed char* code, uint32_t display_address, char* buffer,
                                unsigned size, xbool show_stack, xbool show_address) {
  const FunctionObject* object = function.Get();
  const auto* first = object ? reinterpret_cast<const signed char*>(object->Code()) : nullptr;
  unsigned left = 0;
  // Only a pointer inside the function's code gets a byte count: with code size 100 and code at
  // offset 96, 4 bytes are left. Anything else leaves 0, which yields an empty line.
  if (first && code >= first && code < first + object->CodeSize()) {
    left = static_cast<unsigned>(first + object->CodeSize() - code);
  }
  // The function's index map serves as the operand tables.
  return DisassembleInstruction(object ? object->IndexMap() : nullptr, display_address, code, left,
                                buffer, size, show_stack, show_address);
}

}  // namespace Qelvm
