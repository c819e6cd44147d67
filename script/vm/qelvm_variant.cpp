/*
 * Gives the value cell its conversions, comparisons and collector hooks. Referent resolves a
 * payload id through the handle space according to the cell's handle flags, and most operations on
 * objects go through it, answering nil, zero, false or no text when it finds nothing. Text is
 * produced by first building a short form and then passing it through FormatString, which bounds,
 * escapes and quotes it. Numeric reading copies the C library's "%d" and "%f" rules with
 * from_chars, and mixed integer/number comparisons are done in single precision.
 */
#include "script/vm/qelvm_variant.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/convert.h"
#include "script/vm/qelvm_handle_space.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_string.h"

namespace Qelvm {

namespace {

// Indexed by type code, so the order must follow VType: 19 names for codes 0 to 18.
constexpr const char* kTypeNames[VType::kCount] = {
    "nil",      "user pointer", "boolean", "integer",     "number",    "string", "ident",
    "function", "array",        "struct",  "table",       "class",     "object", "user hbhandle",
    "machine",  "module",       "thread",  "user handle", "container",
};

// The host's code of each type.
constexpr int kHostTypes[VType::kCount] = {0, 15, 2, 3,  1,  4,  5,  11, 6, 7,
                                           8, 10, 9, 17, 13, 12, 14, 16, 18};

// The index is the character minus 7, so a tab (9) becomes "\t".
constexpr char kEscapes[] = "abtnvfr";  // characters 7 to 13

// The text a value is first turned into; a number's ".0" is added only within it.
constexpr int kTextBuffer = 100;

// Both reinterpret the payload's bits without any numeric conversion.
float as_float(uint32_t payload) { return std::bit_cast<float>(payload); }
int32_t as_int(uint32_t payload) { return static_cast<int32_t>(payload); }

// Space and the characters 9 to 13, as isspace treats them in the C locale.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skip_blanks(const char* text) {
  while (is_blank(*text)) ++text;
  return text;
}

// As "%g" formats in the C locale, with ".0" added when no full stop is in it.
void format_number(float value, char* text) {
  // General format with precision 6 matches "%g", and one byte is kept back for the terminator.
  // 3.0f gives "3", which becomes "3.0"; 2.5f stays "2.5".
  char* end = std::to_chars(text, text + kTextBuffer - 1, static_cast<double>(value),
                            std::chars_format::general, 6)
                  .ptr;
  // The full stop, the zero and the terminator must all still fit.
  if (!std::memchr(text, '.', static_cast<size_t>(end - text)) && end - text + 2 < kTextBuffer) {
    *end++ = '.';
    *end++ = '0';
  }
  *end = '\0';
}

// As "%d" reads: blanks skipped, a sign, digits; out of range saturates; 0 when nothing
// parses.
int32_t parse_integer(const char* text) {
  const char* p = skip_blanks(text);
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // A negative value may reach 2147483648, so "-2147483648" gives INT32_MIN. "99999999999" stays
  // at INT32_MAX, and "  -12x" gives -12.
  const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = std::min(value * 10 + (*p - '0'), limit);
  return static_cast<int32_t>(negative ? -value : value);
}

// A magnitude beyond single precision, read as "%f" does: infinity when its exponent is
// large, 0 when it is small.
float out_of_range(const char* first, const char* last, std::chars_format format) {
  // Reads the text again in double precision. "1e-50" fits a double and rounds to 0 as a float,
  // while "1e40" exceeds the float maximum and becomes infinity. If even the double overflows, a
  // minus sign after the exponent letter decides zero ("1e-400"); otherwise the result is
  // infinity.
  double wide = 0.0;
  const auto [end, error] = std::from_chars(first, last, wide, format);
  if (error == std::errc()) {
    if (std::fabs(wide) > std::numeric_limits<float>::max()) return INFINITY;
    return static_cast<float>(wide);
  }
  const char exponent = format == std::chars_format::hex ? 'p' : 'e';
  for (const char* p = first; p + 1 < end; ++p) {
    if ((*p | 0x20) == exponent && p[1] == '-') return 0.0f;
  }
  return INFINITY;
}

// As "%f" reads in the C locale: blanks skipped, a sign, a decimal or hexadecimal number,
// inf or nan; trailing characters ignored; 0 when nothing parses.
float parse_number(const char* text) {
  const char* p = skip_blanks(text);
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // A second sign, as in "+-1", reads as nothing. from_chars takes no leading sign, which is why
  // the sign is handled here.
  if (*p == '+' || *p == '-') return 0.0f;
  const char* last = p + std::strlen(p);
  float value = 0.0f;
  // from_chars accepts no "0x" prefix, so the prefix is skipped here before reading hexadecimal
  // digits.
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  const char* digits = hex ? p + 2 : p;
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  const auto [end, error] = std::from_chars(digits, last, value, format);
  if (error == std::errc::result_out_of_range) {
    value = out_of_range(digits, last, format);
  } else if (error != std::errc()) {
    value = 0.0f;  // a lone "0x" reads as 0
  }
  return negative ? -value : value;
}

int32_t truncate_number(float value) {
  // NaN has no integer value and maps to INT32_MIN.
  return std::isnan(value) ? INT32_MIN : Convert::ToS32(value);
}

// Null when the type differs or when the id no longer resolves.
StringObject* string_of(const Variant& cell) {
  return cell.Is(VType::String) ? static_cast<StringObject*>(cell.Referent()) : nullptr;
}

IdentObject* ident_of(const Variant& cell) {
  return cell.Is(VType::Ident) ? static_cast<IdentObject*>(cell.Referent()) : nullptr;
}

// The tag a copy of a container value gets; 0 for the values that are shared.
uint32_t copied_tag(uint32_t code) {
  switch (code) {
    case VType::Array: return VTag::Array;
    case VType::Struct: return VTag::Struct;
    case VType::Table: return VTag::Table;
    case VType::Object: return VTag::Object;
    default: return 0;
  }
}

// Only an integer paired with a number qualifies. Both become floats, so integers above 2^24 lose
// precision: 16777217 equals 16777216.0.
bool mixed_numeric(const Variant& a, const Variant& b, float& x, float& y) {
  if (a.Is(VType::Integer) && b.Is(VType::Number)) {
    x = static_cast<float>(as_int(a.Payload()));
    y = as_float(b.Payload());
    return true;
  }
  if (a.Is(VType::Number) && b.Is(VType::Integer)) {
    x = as_float(a.Payload());
    y = static_cast<float>(as_int(b.Payload()));
    return true;
  }
  return false;
}

}  // namespace

const char* VTypeName(uint32_t code) {
  return code < VType::kCount ? kTypeNames[code] : "<bad type>";
}

// room counts the text cells that are left; quotes take two more. Example: "abcdef" with size 6
// and no quote copies "abcde", finds 'f' still unread, and overwrites the last three cells, giving
// "ab..." and returning 5.
int FormatString(const char* text, char* buffer, int size, char quote) {
  if (!buffer || size < (quote ? 3 : 1)) return -1;
  if (!text) text = "";
  int at = 0;
  int room = size - 1;
  if (quote) {
    buffer[at++] = quote;
    room = size - 3;
  }
  const char* c = text;
  for (; *c && room > 0; ++c) {
    // An escape needs two cells. If only the backslash fits, it is replaced by the terminator and
    // the call fails.
    if (*c >= 7 && *c <= 13) {
      buffer[at++] = '\\';
      if (--room == 0) {
        buffer[at - 1] = '\0';  // no lone backslash is left behind
        return -1;
      }
      buffer[at++] = kEscapes[*c - 7];
    } else {
      buffer[at++] = *c;
    }
    --room;
  }
  if (*c) {
    // A cut needs at least three text cells to hold the "...".
    if (size - 1 - (quote ? 2 : 0) < 3) {
      buffer[at] = '\0';
      return -1;
    }
    std::memcpy(buffer + at - 3, "...", 3);
  }
  if (quote) buffer[at++] = quote;
  buffer[at] = '\0';
  // size-1-room is the number of cells used. With quotes, room started two lower, so the quotes
  // are included.
  return size - 1 - room;
}

Variant Variant::Integer(int32_t value) {
  return Variant(VTag::Integer, static_cast<uint32_t>(value));
}

Variant Variant::Number(float value) {
  return Variant(VTag::Number, std::bit_cast<uint32_t>(value));
}

// 0 outside the type code range.
int Variant::Type() const { return Code() < VType::kCount ? kHostTypes[Code()] : 0; }

// The HB-handle flag is tested first. The id is resolved again on every call.
Qel::HandleInterface* Variant::Referent() const {
  if (tag_ & VFlag::HBHandle) return HandleSpace::Object(payload_);
  if (tag_ & VFlag::Handle) return HandleSpace::FixedObject(payload_);
  return nullptr;
}

// Strings and identifiers give their own checksum, so equal text gives equal checksums across
// different objects.
uint32_t Variant::CRC() const {
  if (const StringObject* string = string_of(*this)) return string->CRC();
  if (const IdentObject* ident = ident_of(*this)) return ident->CRC();
  return payload_;
}

void Variant::acquire_counted() const {
  if (Qel::HandleInterface* object = Referent()) object->Acquire();
}

void Variant::release_counted() const {
  if (Qel::HandleInterface* object = Referent()) object->Release();
}

void Variant::SetStruct(uint32_t slot) {
  tag_ = VTag::Struct;
  payload_ = slot;
  Acquire();
}

void Variant::SetModuleWithNoAcquire(uint32_t module) {
  tag_ = VTag::Module;
  payload_ = module;
}

void Variant::SetContainerNoAcquire(uint32_t slot) {
  tag_ = VTag::Container;
  payload_ = slot;
}

uint32_t Variant::GetContainer() const {
  // Arrays, containers and every associative item (structs, tables, classes, objects) hold their
  // container id directly. A module answers its namespace.
  if (Is(VType::Array) || Is(VType::Container) || (tag_ & VFlag::Assoc)) return payload_;
  if (Is(VType::Module)) {
    const Qel::HandleInterface* module = Referent();
    return module ? module->NamespaceHandle() : 0;
  }
  return 0;
}

// Reached from operator== only when the two type codes differ.
bool Variant::equal_mixed(const Variant& other) const {
  float x, y;
  return mixed_numeric(*this, other, x, y) && x == y;
}

bool Variant::operator<(const Variant& other) const {
  float x, y;
  if (mixed_numeric(*this, other, x, y)) return x < y;
  // Values of different types, other than an integer/number pair, are unordered. NaN compares
  // false.
  if (Code() != other.Code()) return false;
  if (Is(VType::Integer)) return as_int(payload_) < as_int(other.payload_);
  if (Is(VType::Number)) return as_float(payload_) < as_float(other.payload_);
  return false;
}

bool Variant::operator<=(const Variant& other) const {
  float x, y;
  if (mixed_numeric(*this, other, x, y)) return x <= y;
  if (Code() != other.Code()) return false;
  // Identical payloads satisfy <= for any type, including two NaN numbers with the same bits.
  if (payload_ == other.payload_) return true;
  if (Is(VType::Integer)) return as_int(payload_) <= as_int(other.payload_);
  if (Is(VType::Number)) return as_float(payload_) <= as_float(other.payload_);
  return false;
}

// Array, struct, table and object tags are replaced outright by the fresh tag, so none of the
// source's flags survive. Every other value keeps its tag without the owned and inherited flags
// and gains one reference.
bool Variant::Copy(const Variant& source, Thread* thread) {
  if (const uint32_t fresh = copied_tag(source.Code())) {
    Qel::HandleInterface* item = source.Referent();
    const uint32_t copy = item ? item->CopyForCell(thread) : 0;
    if (!copy) {
      *this = Variant();
      return false;
    }
    tag_ = fresh;
    payload_ = copy;  // the copy's reference is this cell's
    return true;
  }
  SetWithNoAcquire(source);
  Acquire();
  return true;
}

unsigned Variant::MemoryUsed() const {
  const Qel::HandleInterface* object = Referent();
  return object ? object->MemoryUsed() : 0;
}

void Variant::Mark() const {
  if (Qel::HandleInterface* object = Referent()) object->Mark();
}

bool Variant::IsGarbage() const {
  // Cells that count no reference are never garbage.
  if (!(tag_ & (VFlag::Handle | VFlag::HBHandle))) return false;
  // An object that is gone is as good as collected.
  const Qel::HandleInterface* object = Referent();
  return !object || object->IsGarbage();
}

bool Variant::References(const Variant& target) const {
  // Equality comes first, including integer/number equality. Only then is the referent asked to
  // search its contents.
  if (*this == target) return true;
  Qel::HandleInterface* object = Referent();
  return object && object->References(target);
}

// Numbers and ids are built in internal; other texts point to literals or the object's own text.
// Objects and containers show their payload id in "0h" form without resolving it.
bool Variant::ToString(char* buffer, int size, bool quote, int& count) const {
  count = 0;
  char internal[kTextBuffer];
  const char* text = internal;
  char quote_mark = 0;
  const Qel::HandleInterface* object = Referent();
  switch (Code()) {
    case VType::Nil: text = "nil"; break;
    case VType::UserPointer: std::snprintf(internal, sizeof(internal), "0x%08x", payload_); break;
    case VType::Boolean: text = payload_ ? "true" : "false"; break;
    case VType::Integer: std::snprintf(internal, sizeof(internal), "%d", as_int(payload_)); break;
    case VType::Number: format_number(as_float(payload_), internal); break;
    case VType::String:
      if (!object) return false;
      text = static_cast<const StringObject*>(object)->Text();
      if (quote) quote_mark = '"';
      break;
    case VType::Ident:
      if (!object) return false;
      text = static_cast<const IdentObject*>(object)->Text();
      if (quote) quote_mark = '\'';
      break;
    case VType::Function:
    case VType::Class:
    case VType::Module:
      if (!object) return false;
      text = object->NameText() ? object->NameText() : "";
      break;
    case VType::Array:
      if (!object) return false;
      text = object->Entries() > 0 ? "[..]" : "[]";
      break;
    case VType::Struct:
      if (!object) return false;
      text = object->Entries() > 0 ? "{..}" : "{}";
      break;
    case VType::Table:
      if (!object) return false;
      text = object->Entries() > 0 ? "{..:..}" : "{:}";
      break;
    case VType::Object:
    case VType::Container: std::snprintf(internal, sizeof(internal), "0h%08x", payload_); break;
    case VType::Machine: text = "machine"; break;
    case VType::Thread:
      if (!object) return false;
      std::snprintf(internal, sizeof(internal), "thread \"%s\"",
                    object->NameText() ? object->NameText() : "");
      break;
    default: return false;  // the user handles have no text form
  }
  const int written = FormatString(text, buffer, size, quote_mark);
  if (written < 0) return false;
  count = written;
  return true;
}

// Types that have no numeric reading give 0. Strings and identifiers are read as "%f" reads.
float Variant::ToNumber() const {
  switch (Code()) {
    case VType::Number: return as_float(payload_);
    case VType::Boolean: return payload_ ? 1.0f : 0.0f;
    case VType::Integer: return static_cast<float>(as_int(payload_));
    case VType::String:
      if (const StringObject* string = string_of(*this)) return parse_number(string->Text());
      return 0.0f;
    case VType::Ident:
      if (const IdentObject* ident = ident_of(*this)) return parse_number(ident->Text());
      return 0.0f;
    default: return 0.0f;
  }
}

int32_t Variant::ToInteger() const {
  switch (Code()) {
    // A number goes through truncate_number, but text is read as "%d": the text "2.9" gives 2
    // because reading stops at the full stop.
    case VType::Number: return truncate_number(as_float(payload_));
    case VType::Boolean: return payload_ ? 1 : 0;
    case VType::Integer: return as_int(payload_);
    case VType::String:
      if (const StringObject* string = string_of(*this)) return parse_integer(string->Text());
      return 0;
    case VType::Ident:
      if (const IdentObject* ident = ident_of(*this)) return parse_integer(ident->Text());
      return 0;
    default: return 0;
  }
}

// Each handle is built from the object's id; a missing object gives id 0.
Qel::HBHandle<StringObject> Variant::IdentString() const {
  const IdentObject* ident = ident_of(*this);
  return Qel::HBHandle<StringObject>(ident ? ident->StringHandle() : 0);
}

Qel::HBHandle<IdentObject> Variant::NameIdent() const {
  if (!Is(VType::Function) && !Is(VType::Class)) return {};
  const Qel::HandleInterface* object = Referent();
  return Qel::HBHandle<IdentObject>(object ? object->NameHandle() : 0);
}

Qel::HBHandle<StringObject> Variant::ModuleName() const {
  if (!Is(VType::Module)) return {};
  const Qel::HandleInterface* module = Referent();
  return Qel::HBHandle<StringObject>(module ? module->NameHandle() : 0);
}

}  // namespace Qelvm
