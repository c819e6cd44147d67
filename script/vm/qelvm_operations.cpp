/*
 * Carries out the interpreter's value operations on Variant cells, writing each result into the
 * caller's cell and answering a PendingError code. Integers stay unsigned 32-bit payloads so
 * wrapping needs no signed overflow. Numbers are float bits read through NumberOf and BitsOf, and
 * an integer meeting a number is promoted with float_of. ForStart turns a counted loop's three
 * cells into one type once, and ForNext relies on that to step the counter and test it against the
 * limit.
 */
#include "script/vm/qelvm_operations.h"

#include <cstdint>

namespace Qelvm::Operations {

namespace {

using PendingError::DivideByZero;
using PendingError::Incompatible;
using PendingError::None;
using PendingError::NotInteger;
using PendingError::NotNumeric;

// Reads a payload as the signed integer it holds, by two's-complement conversion.
int32_t as_int(uint32_t payload) { return static_cast<int32_t>(payload); }

// The code each op raises for operands it cannot take.
int type_error(Arith op) {
  // Sub, Div, Mul and Mod give NotNumeric, the shifts give Incompatible and the bitwise ops give
  // NotInteger, whichever operand was wrong.
  switch (op) {
    case Arith::LShift:
    case Arith::RShift: return Incompatible;
    case Arith::BAnd:
    case Arith::BOr:
    case Arith::BXor: return NotInteger;
    default: return NotNumeric;
  }
}

// Works on unsigned payloads, so sums, products and negation wrap at 32 bits without signed
// overflow.
int integer_op(Arith op, uint32_t a, uint32_t b, uint32_t& result) {
  switch (op) {
    case Arith::Sub: result = a - b; return None;
    case Arith::Mul: result = a * b; return None;
    case Arith::Div:
    case Arith::Mod: {
      if (b == 0) return DivideByZero;
      // The one quotient that overflows: INT_MIN / -1 wraps to INT_MIN, remainder 0.
      if (b == 0xFFFFFFFFu) {
        result = op == Arith::Div ? 0u - a : 0u;
        return None;
      }
      const int32_t quotient = as_int(a) / as_int(b);
      // Division truncates toward zero, so the remainder takes the dividend's sign: -7 mod 2 has
      // quotient -3 and remainder -7 - (-6) = -1.
      result = op == Arith::Div ? static_cast<uint32_t>(quotient)
                                : a - static_cast<uint32_t>(quotient) * b;
      return None;
    }
    case Arith::LShift: {
      // Only the low six bits count and counts 32 to 63 give 0, so a count of -1 (63) shifts
      // everything out.
      const uint32_t count = b & 63;
      result = count < 32 ? a << count : 0;
      return None;
    }
    case Arith::RShift: {
      const uint32_t count = b & 63;
      // The shift works on the unsigned payload, so zeros come in from the top: -8 >> 1 is
      // 0x7FFFFFFC.
      result = count < 32 ? a >> count : 0;
      return None;
    }
    case Arith::BAnd: result = a & b; return None;
    case Arith::BOr: result = a | b; return None;
    case Arith::BXor: result = a ^ b; return None;
  }
  // Reached only for a value outside Arith.
  return type_error(op);
}

int number_op(Arith op, float a, float b, float& result) {
  // Numbers support only sub, div and mul; mod, the shifts and the bitwise ops on a number give
  // the op's type error.
  switch (op) {
    case Arith::Sub: result = a - b; return None;
    case Arith::Mul: result = a * b; return None;
    case Arith::Div:
      // -0.0f also compares equal to zero and is refused.
      if (b == 0.0f) return DivideByZero;
      result = a / b;
      return None;
    default: return type_error(op);
  }
}

float float_of(const Variant& v) {
  // An integer converts to the nearest float, so magnitudes beyond 2^24 may lose low bits.
  return v.Is(VType::Integer) ? static_cast<float>(as_int(v.Payload())) : NumberOf(v.Payload());
}

// The number result written into a; an integer a becomes a plain number cell.
void set_number(Variant& a, float value) {
  const uint32_t tag = a.Is(VType::Number) ? a.Tag() : VTag::Number;
  a = Variant(tag, BitsOf(value));
}

// The loop's step moves the counter forward (or not at all).
bool step_forward(const Variant& step) {
  return step.Is(VType::Integer) ? as_int(step.Payload()) >= 0 : NumberOf(step.Payload()) >= 0.0f;
}

}  // namespace

int BNot(Variant& v) {
  if (!v.Is(VType::Integer)) return NotInteger;
  // The tag is kept; only the payload is complemented.
  v = Variant(v.Tag(), ~v.Payload());
  return None;
}

int Neg(Variant& v) {
  if (v.Is(VType::Integer)) {
    // Wraps, so the smallest integer negates to itself.
    v = Variant(v.Tag(), 0u - v.Payload());
  } else if (v.Is(VType::Number)) {
    v = Variant(v.Tag(), BitsOf(-NumberOf(v.Payload())));
  } else {
    return NotNumeric;
  }
  return None;
}

int Arithmetic(Arith op, Variant& a, const Variant& b) {
  // Types are checked first, so a wrong type always gives the op's own code, and a is left
  // untouched on any error.
  if (!IsNumeric(a) || !IsNumeric(b)) return type_error(op);
  if (a.Is(VType::Integer) && b.Is(VType::Integer)) {
    uint32_t result = 0;
    const int code = integer_op(op, a.Payload(), b.Payload(), result);
    if (code == None) a = Variant(a.Tag(), result);
    return code;
  }
  float result = 0.0f;
  const int code = number_op(op, float_of(a), float_of(b), result);
  if (code == None) set_number(a, result);
  return code;
}

int AddNumeric(Variant& a, const Variant& b) {
  if (!IsNumeric(a) || !IsNumeric(b)) return Incompatible;
  if (a.Is(VType::Integer) && b.Is(VType::Integer)) {
    // Integer addition wraps at 32 bits like the other integer ops.
    a = Variant(a.Tag(), a.Payload() + b.Payload());
  } else {
    set_number(a, float_of(a) + float_of(b));
  }
  return None;
}

bool Comparison(Compare op, const Variant& a, const Variant& b) {
  switch (op) {
    case Compare::Equal: return a == b;
    case Compare::NotEqual: return !(a == b);
    case Compare::Less: return a < b;
    case Compare::LessEqual: return a <= b;
    case Compare::Greater: return a > b;
    case Compare::GreaterEqual: return a >= b;
  }
  // Reached only for a value outside Compare.
  return false;
}

int ForStart(Variant& start, Variant& limit, Variant& step, bool& runs) {
  runs = false;
  const auto numeric = [](const Variant& v) { return v.HasFlags(VFlag::Numeric); };
  // Numeric here means the cell's Numeric flag, not the IsNumeric type test the arithmetic uses.
  if (!numeric(start) || !numeric(limit) || !numeric(step)) return NotNumeric;
  const bool integers =
      start.Is(VType::Integer) && limit.Is(VType::Integer) && step.Is(VType::Integer);
  if (integers) {
    const int32_t from = as_int(start.Payload());
    const int32_t to = as_int(limit.Payload());
    const int32_t by = as_int(step.Payload());
    if (by == 0) return PendingError::InfiniteLoop;
    // A rising loop runs while from <= to and a falling one while from >= to.
    runs = by > 0 ? from <= to : from >= to;
    // The three cells are rewritten as plain cells of one type, which ForNext depends on.
    start = Variant::Integer(from);
    limit = Variant::Integer(to);
    step = Variant::Integer(by);
    return None;
  }
  const float from = float_of(start);
  const float to = float_of(limit);
  const float by = float_of(step);
  // Catches a zero step and any step too small to change from: with from 16777216.0f and step
  // 1.0f, the sum rounds back to from.
  if (from + by == from) return PendingError::InfiniteLoop;
  runs = by > 0.0f ? from <= to : from >= to;
  start = Variant::Number(from);
  limit = Variant::Number(to);
  step = Variant::Number(by);
  return None;
}

bool ForNext(Variant& counter, const Variant& limit, const Variant& step) {
  if (counter.Is(VType::Integer)) {
    // An integer counter means ForStart made the step an integer too, so the sum wraps at 32 bits.
    counter = Variant(counter.Tag(), counter.Payload() + static_cast<uint32_t>(step.ToInteger()));
  } else {
    counter = Variant::Number(float_of(counter) + float_of(step));
  }
  // The direction comes from the step's sign, with a zero step counting as forward, and the limit
  // itself is inclusive.
  return step_forward(step) ? counter <= limit : counter >= limit;
}

}  // namespace Qelvm::Operations
