#pragma once
// The interpreter's operations on plain values: logic, the 32-bit integer and
// single-precision arithmetic, negation, the numeric half of addition and the counted
// loop's arithmetic. They need no machine: an operation answers 0 or the pending code the
// thread is left with, and writes its result into the cell it was given.
//
// Integer arithmetic wraps at 32 bits as the console's did; a division of the smallest
// integer by -1 gives that integer (and a remainder of 0) instead of trapping.

#include <bit>
#include <cstdint>

#include "script/vm/qelvm_pending_exception.h"
#include "script/vm/qelvm_thread_side.h"
#include "script/vm/qelvm_variant.h"

namespace Qelvm {

namespace PendingError {
inline constexpr int None = 0;
// "Unknown Exception": a return with no call to leave.
inline constexpr int UnknownException = 1;
inline constexpr int IllegalOpcode = 2;
// "Must evaluate to an integer"
inline constexpr int NotInteger = 3;
// "Must evaluate to an integer or number"
inline constexpr int NotNumeric = 5;
// "Must evaluate to a string"
inline constexpr int NotString = 6;
// "Must evaluate to a class"
inline constexpr int NotClass = 8;
// "Member function can only be called from an object"
inline constexpr int NoObject = 9;
// "Base must evaluate to a class"
inline constexpr int BadBase = 10;
// "Type(s) of data not compatible with this operation", raised by concat.
inline constexpr int BadConcat = 11;
// The same message, raised by the shifts and the addition family.
inline constexpr int Incompatible = 12;
// "Cannot modify const data"
inline constexpr int ConstData = 13;
// "Divide by zero"
inline constexpr int DivideByZero = 15;
// "Reference does not exist"
inline constexpr int NoReference = 16;
// "Item already exists"
inline constexpr int ItemExists = 19;
// "Infinite loop"
inline constexpr int InfiniteLoop = 20;
// "Undefined enum reference"
inline constexpr int UndefinedEnum = 23;
// "Runtime does not support 64 Bit integers."
inline constexpr int NoInteger64 = 24;
// "Runtime does not support 64 Bit numbers."
inline constexpr int NoNumber64 = 25;
}  // namespace PendingError

namespace Operations {

// The binary arithmetic ops in their op order (sub ... bxor).
enum class Arith : uint8_t { Sub, Div, Mul, Mod, LShift, RShift, BAnd, BOr, BXor };
inline constexpr int kArithCount = 9;

inline float NumberOf(uint32_t payload) { return std::bit_cast<float>(payload); }
inline uint32_t BitsOf(float value) { return std::bit_cast<uint32_t>(value); }

inline bool IsNumeric(const Variant& cell) {
  return cell.Is(VType::Integer) || cell.Is(VType::Number);
}

// not, test, and, or: booleans of the payloads (a number is true unless all its bits are
// 0). or is true when either payload is.
inline Variant Not(const Variant& v) { return Variant::Boolean(v.Payload() == 0); }
inline Variant Test(const Variant& v) { return Variant::Boolean(v.Payload() != 0); }
inline Variant And(const Variant& a, const Variant& b) {
  return Variant::Boolean(a.Payload() != 0 && b.Payload() != 0);
}
inline Variant Or(const Variant& a, const Variant& b) {
  return Variant::Boolean(a.Payload() != 0 || b.Payload() != 0);
}

// The integer's complement in place; NotInteger for anything else.
int BNot(Variant& v);
// An integer or number negated in place; NotNumeric for anything else.
int Neg(Variant& v);

// a = a op b for integers and numbers. The result's payload replaces a's, a keeping its
// tag, except that an integer a meeting a number becomes a plain number cell. Containers
// are the caller's (sub removes keys); every other type is the op's type error.
int Arithmetic(Arith op, Variant& a, const Variant& b);

// a = a + b when both are integers or numbers, promoted as Arithmetic does; Incompatible
// when either is not.
int AddNumeric(Variant& a, const Variant& b);

// The cell comparisons of cmp_e ... cmp_gte, in op order.
enum class Compare : uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
bool Comparison(Compare op, const Variant& a, const Variant& b);

// A counted loop's bounds and step, made of one type (integers become numbers beside a
// number). NotNumeric unless all three are numeric, InfiniteLoop for a step that does not
// move the counter; otherwise runs tells whether the first iteration happens.
int ForStart(Variant& start, Variant& limit, Variant& step, bool& runs);
// Advances the counter by the step; whether the loop goes on.
bool ForNext(Variant& counter, const Variant& limit, const Variant& step);

}  // namespace Operations
}  // namespace Qelvm
