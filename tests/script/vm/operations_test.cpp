/*
 * Checks the VM's arithmetic, unary, comparison and counted-loop operations on Variant cells,
 * mostly through tables of cases. Each Arithmetic case names an operator, two operands and either
 * a zero return with the expected cell or a pending-error code. On success the left operand is
 * overwritten in place with the result, and on failure it must keep its payload. Integer cases pin
 * down 32-bit wrapping, truncating division, masked shift counts and logical right shift, while
 * number cases pin down promotion and which operators refuse floats. The loop tests call ForStart
 * once and then ForNext repeatedly, as the iterations helper does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "script/vm/qelvm_operations.h"

namespace {

using Qelvm::Variant;
using Qelvm::Operations::Arith;
namespace Ops = Qelvm::Operations;
namespace Code = Qelvm::PendingError;
namespace VTag = Qelvm::VTag;
namespace VType = Qelvm::VType;

Variant I(int32_t v) { return Variant::Integer(v); }
Variant N(float v) { return Variant::Number(v); }

// One row of the parameterised Arithmetic table. A zero code means success, and result is then
// compared by tag and payload. Any other code is the expected pending error, and result is left
// default.
struct ArithCase {
  Arith op;
  Variant a;
  Variant b;
  int code;
  Variant result;  // checked when code is 0
};

class ArithmeticTest : public testing::TestWithParam<ArithCase> {};

TEST_P(ArithmeticTest, GivesTheResultOrTheCode) {
  const ArithCase& c = GetParam();
  // Arithmetic writes into its left operand, so the test works on a copy and keeps c.a for the
  // failure check.
  Variant a = c.a;
  EXPECT_EQ(Ops::Arithmetic(c.op, a, c.b), c.code);
  if (c.code == 0) {
    EXPECT_EQ(a.Tag(), c.result.Tag());
    EXPECT_EQ(a.Payload(), c.result.Payload());
  } else {
    EXPECT_EQ(a.Payload(), c.a.Payload()) << "a failed op leaves a alone";
  }
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Division truncates toward zero (-5 / 2 is -2), and the remainder takes the dividend's sign (-5 %
// 2 is -1, 5 % -2 is 1). Shift counts are masked with 63, so 1 << 65 acts as 1 << 1 = 2, while 1
// << 32 already clears the value. Right shift is logical: -8 is 0xFFFFFFF8, which shifted by 1
// becomes 0x7FFFFFFC = 2147483644. Overflow wraps instead of failing: INT_MIN / -1 stays INT_MIN,
// and 65536 * 65536 = 2^32 leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Integers, ArithmeticTest,
    testing::Values(ArithCase{Arith::Div, I(5), I(2), 0, I(2)},
                    ArithCase{Arith::Div, I(-5), I(2), 0, I(-2)},
                    ArithCase{Arith::Mod, I(-5), I(2), 0, I(-1)},
                    ArithCase{Arith::Mod, I(5), I(-2), 0, I(1)},
                    ArithCase{Arith::LShift, I(1), I(32), 0, I(0)},
                    ArithCase{Arith::LShift, I(1), I(31), 0, I(kMin)},
                    ArithCase{Arith::LShift, I(1), I(65), 0, I(2)},  // count & 63
                    ArithCase{Arith::RShift, I(-8), I(1), 0, I(2147483644)},
                    ArithCase{Arith::RShift, I(-8), I(40), 0, I(0)},
                    ArithCase{Arith::Div, I(kMin), I(-1), 0, I(kMin)},
                    ArithCase{Arith::Mod, I(kMin), I(-1), 0, I(0)},
                    ArithCase{Arith::Sub, I(kMin), I(1), 0, I(2147483647)},
                    ArithCase{Arith::Mul, I(65536), I(65536), 0, I(0)},
                    ArithCase{Arith::BAnd, I(12), I(10), 0, I(8)},
                    ArithCase{Arith::BOr, I(12), I(10), 0, I(14)},
                    ArithCase{Arith::BXor, I(12), I(10), 0, I(6)},
                    ArithCase{Arith::Div, I(1), I(0), Code::DivideByZero, {}},
                    ArithCase{Arith::Mod, I(1), I(0), Code::DivideByZero, {}}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, ArithmeticTest,
    testing::Values(ArithCase{Arith::Div, N(5), N(2), 0, N(2.5f)},
                    ArithCase{Arith::Sub, I(1), N(0.5f), 0, N(0.5f)},  // a promoted
                    ArithCase{Arith::Mul, N(1.5f), I(2), 0, N(3.0f)},
                    ArithCase{Arith::Div, N(1), N(0), Code::DivideByZero, {}},
                    ArithCase{Arith::Div, I(1), N(-0.0f), Code::DivideByZero, {}},
                    ArithCase{Arith::Mod, I(5), N(2), Code::NotNumeric, {}},
                    ArithCase{Arith::Mod, N(5), N(2), Code::NotNumeric, {}},
                    ArithCase{Arith::LShift, I(1), N(2), Code::Incompatible, {}},
                    ArithCase{Arith::BAnd, N(1), I(2), Code::NotInteger, {}}));

// Non-numeric operands get the same per-family codes: nil or a string give NotNumeric for Sub and
// Div, and a boolean gives Incompatible for a shift and NotInteger for a bitwise operator.
INSTANTIATE_TEST_SUITE_P(
    OtherTypes, ArithmeticTest,
    testing::Values(ArithCase{Arith::Sub, Variant(VTag::String, 1), I(1), Code::NotNumeric, {}},
                    ArithCase{Arith::Div, I(1), Variant(), Code::NotNumeric, {}},
                    ArithCase{Arith::RShift, Variant::Boolean(true), I(1), Code::Incompatible, {}},
                    ArithCase{Arith::BXor, I(1), Variant::Boolean(true), Code::NotInteger, {}}));

TEST(Arithmetic, KeepsTheFlagsOfTheLeftOperandUnlessItIsPromoted) {
  Variant a(VTag::Integer | Qelvm::VFlag::Private, 7);
  ASSERT_EQ(Ops::Arithmetic(Arith::Sub, a, I(2)), 0);
  EXPECT_EQ(a.Tag(), VTag::Integer | Qelvm::VFlag::Private);
  EXPECT_EQ(a.Payload(), 5u);

  // Multiplying by a Number promotes the result, 5 * 0.5 = 2.5, and the tag becomes plain Number,
  // so the Private flag kept by the Sub above is dropped.
  ASSERT_EQ(Ops::Arithmetic(Arith::Mul, a, N(0.5f)), 0);
  EXPECT_EQ(a.Tag(), VTag::Number) << "a promoted integer loses its other flags";
  EXPECT_FLOAT_EQ(Ops::NumberOf(a.Payload()), 2.5f);
}

TEST(AddNumeric, AddsIntegersWrappingAndPromotesBesideANumber) {
  // AddNumeric wraps integers the same way: INT_MAX + 1 becomes 0x80000000, which is INT_MIN.
  Variant a = I(2147483647);
  ASSERT_EQ(Ops::AddNumeric(a, I(1)), 0);
  EXPECT_EQ(a.Tag(), VTag::Integer);
  EXPECT_EQ(a.Payload(), 0x80000000u);

  a = I(1);
  ASSERT_EQ(Ops::AddNumeric(a, N(0.25f)), 0);
  EXPECT_EQ(a.Tag(), VTag::Number);
  EXPECT_FLOAT_EQ(Ops::NumberOf(a.Payload()), 1.25f);

  a = N(1.0f);
  ASSERT_EQ(Ops::AddNumeric(a, I(2)), 0);
  EXPECT_FLOAT_EQ(Ops::NumberOf(a.Payload()), 3.0f);

  // A string operand makes AddNumeric answer Incompatible, whereas Arithmetic's Sub answered
  // NotNumeric for one.
  EXPECT_EQ(Ops::AddNumeric(a, Variant(VTag::String, 3)), Code::Incompatible);
}

TEST(UnaryOperations, NegateComplementAndTest) {
  // Neg wraps like the binary operators: -INT_MIN has no 32-bit form and comes back as INT_MIN.
  Variant v = I(kMin);
  ASSERT_EQ(Ops::Neg(v), 0);
  EXPECT_EQ(v.Payload(), static_cast<uint32_t>(kMin)) << "negating INT_MIN wraps";
  v = N(1.5f);
  ASSERT_EQ(Ops::Neg(v), 0);
  EXPECT_FLOAT_EQ(Ops::NumberOf(v.Payload()), -1.5f);
  v = Variant::Boolean(true);
  EXPECT_EQ(Ops::Neg(v), Code::NotNumeric);

  v = I(0);
  ASSERT_EQ(Ops::BNot(v), 0);
  EXPECT_EQ(v.Payload(), 0xFFFFFFFFu);
  v = N(1.0f);
  EXPECT_EQ(Ops::BNot(v), Code::NotInteger);

  // Not and Test judge a cell by its payload bits. Number 0.0 has all-zero bits and is false, so
  // Not gives 1, while -0.0 sets the sign bit and counts as true.
  EXPECT_EQ(Ops::Not(N(0.0f)).Payload(), 1u);
  EXPECT_EQ(Ops::Not(N(-0.0f)).Payload(), 0u) << "only a number of all-zero bits is false";
  EXPECT_EQ(Ops::Test(Variant()).Payload(), 0u);
  EXPECT_EQ(Ops::Test(I(3)).Tag(), VTag::Boolean);
  // And and Or give Boolean cells of 0 or 1 rather than one of their operands: 1 and 2 gives 1,
  // not 2, and 0 or 5 gives 1, not 5.
  EXPECT_EQ(Ops::And(I(1), I(0)).Payload(), 0u);
  EXPECT_EQ(Ops::And(I(1), I(2)).Payload(), 1u);
  EXPECT_EQ(Ops::Or(I(0), Variant()).Payload(), 0u);
  EXPECT_EQ(Ops::Or(I(0), I(5)).Payload(), 1u);
}

TEST(Comparison, UsesTheCellOrder) {
  using Ops::Compare;
  // Equal and NotEqual compare across Integer and Number, so Integer 2 equals Number 2.0. The last
  // check only shows that two string cells with payloads 2 and 1 are not ordered Greater.
  EXPECT_TRUE(Ops::Comparison(Compare::Equal, I(2), N(2.0f)));
  EXPECT_FALSE(Ops::Comparison(Compare::NotEqual, I(2), N(2.0f)));
  EXPECT_TRUE(Ops::Comparison(Compare::Less, I(-3), I(2)));
  EXPECT_TRUE(Ops::Comparison(Compare::GreaterEqual, I(2), I(2)));
  EXPECT_FALSE(
      Ops::Comparison(Compare::Greater, Variant(VTag::String, 2), Variant(VTag::String, 1)));
}

// Start, limit and step of one counted loop. ForStart and ForNext update start, and ForStart may
// retype all three.
struct Loop {
  Variant start, limit, step;
};

// Runs the loop as for_start and for_next do; the counter values it gives the body.
int iterations(Loop loop, int& code, int cap = 100) {
  bool runs = false;
  code = Ops::ForStart(loop.start, loop.limit, loop.step, runs);
  // An error, or a start already past the limit, means the body never runs.
  if (code != 0 || !runs) return 0;
  // A successful ForStart with runs set already accounts for the first pass of the body, each true
  // ForNext adds one more, and cap stops a loop that would never end. For 1 to 3 step 1, count is
  // 1 at the start, ForNext moves to 2 and then 3, and 4 is past the limit, so the result is 3.
  int count = 1;
  while (count < cap && Ops::ForNext(loop.start, loop.limit, loop.step)) ++count;
  return count;
}

TEST(CountedLoop, RunsFromStartToLimitInclusive) {
  int code = 0;
  EXPECT_EQ(iterations({I(1), I(3), I(1)}, code), 3);
  EXPECT_EQ(iterations({I(3), I(1), I(1)}, code), 0);
  // A negative step counts down, so 3 to 1 with step -1 runs three times, while the same bounds
  // with step 1 run none.
  EXPECT_EQ(iterations({I(3), I(1), I(-1)}, code), 3);
  // The Integer limit is promoted beside a Number start and step. The passes at 0, 0.25, 0.5, 0.75
  // and 1.0 give five, the limit included.
  EXPECT_EQ(iterations({N(0.0f), I(1), N(0.25f)}, code), 5);
  EXPECT_EQ(code, 0);
}

TEST(CountedLoop, RefusesAStepThatDoesNotMoveAndNonNumbers) {
  int code = 0;
  EXPECT_EQ(iterations({I(1), I(3), I(0)}, code), 0);
  EXPECT_EQ(code, Code::InfiniteLoop);
  // Floats near 1e9 are 64 apart, so adding 1.0 leaves the start unchanged, and ForStart refuses
  // this loop as infinite.
  EXPECT_EQ(iterations({N(1.0e9f), N(2.0e9f), N(1.0f)}, code), 0);
  EXPECT_EQ(code, Code::InfiniteLoop) << "a step lost in the start's precision";
  EXPECT_EQ(iterations({I(1), Variant(VTag::String, 1), I(1)}, code), 0);
  EXPECT_EQ(code, Code::NotNumeric);
}

TEST(CountedLoop, MakesTheCellsOfOneType) {
  // One Number among the three promotes the others, so start and step become Number cells once
  // ForStart succeeds.
  Variant start = I(1), limit = N(2.5f), step = I(1);
  bool runs = false;
  ASSERT_EQ(Ops::ForStart(start, limit, step, runs), 0);
  EXPECT_TRUE(runs);
  EXPECT_EQ(start.Tag(), VTag::Number);
  EXPECT_EQ(step.Tag(), VTag::Number);
}

}  // namespace
