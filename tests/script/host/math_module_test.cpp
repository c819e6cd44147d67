// The "math" natives as scripts call them: results are numbers computed in double
// precision, and anything but numeric arguments answers the integer 0.

#include "script/host/math_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/native_call.h"
#include "tests/support/vm_machine.h"

namespace {

using Support::NativeCall;

class MathModule : public testing::Test {
 protected:
  // Registering the module in the constructor makes its natives callable under "math" in every
  // test.
  MathModule() { EXPECT_TRUE(machine_->RegisterModule(&Math::MATH_Module)); }

  // Calls the native name in module "math" with args through the machine and returns the result it
  // stores.
  Qel::Variant Math(const char* name, std::vector<Qel::Variant> args) {
    return call_("math", name, std::move(args));
  }

  Support::VmMachine machine_;
  // Declared after machine_, so it is made from a machine that is already constructed.
  NativeCall call_{*machine_};
};

// One call and the float it must answer, compared with EXPECT_FLOAT_EQ.
struct NumberCase {
  const char* name;
  std::vector<Qel::Variant> args;
  float expected;
};

TEST_F(MathModule, AnswersNumbersForNumericArguments) {
  const NumberCase cases[] = {
      // Radians, not degrees.
      {"Sin", {NativeCall::Number(90.0f)}, 0.89399666f},
      {"Cos", {NativeCall::Int(0)}, 1.0f},
      {"Tan", {NativeCall::Number(1.0f)}, 1.5574077f},
      {"Abs", {NativeCall::Int(-3)}, 3.0f},
      {"Abs", {NativeCall::Number(-2.25f)}, 2.25f},
      {"Abs", {NativeCall::Number(4.5f)}, 4.5f},
      {"Ceil", {NativeCall::Number(1.2f)}, 2.0f},
      {"Ceil", {NativeCall::Number(-1.2f)}, -1.0f},
      {"Floor", {NativeCall::Number(-1.2f)}, -2.0f},
      {"Floor", {NativeCall::Int(7)}, 7.0f},
      // Halves round up.
      {"Round", {NativeCall::Number(2.5f)}, 3.0f},
      {"Round", {NativeCall::Number(-2.5f)}, -2.0f},
      {"Round", {NativeCall::Number(-2.6f)}, -3.0f},
      {"Trunc", {NativeCall::Number(-1.7f)}, -1.0f},
      {"Trunc", {NativeCall::Number(1.7f)}, 1.0f},
      {"Sqrt", {NativeCall::Int(16)}, 4.0f},
      // The remainder takes the sign of x.
      {"Mod", {NativeCall::Number(-7.5f), NativeCall::Int(2)}, -1.5f},
      {"Mod", {NativeCall::Int(7), NativeCall::Number(-2.0f)}, 1.0f},
      {"Pow", {NativeCall::Int(2), NativeCall::Number(0.5f)}, 1.4142135f},
      {"Pow", {NativeCall::Number(-2.0f), NativeCall::Int(3)}, -8.0f},
      {"Pow2", {NativeCall::Int(10)}, 1024.0f},
      {"Pow2", {NativeCall::Number(-1.0f)}, 0.5f},
  };
  for (const NumberCase& c : cases) {
    const Qel::Variant result = Math(c.name, c.args);
    float number = 0.0f;
    // The type is checked as well as the value: even Abs of the integer -3 must answer a Number,
    // not an Integer.
    EXPECT_TRUE(result.Is(Qelvm::VType::Number) && result.Get(number))
        << c.name << ": " << Support::Describe(result);
    EXPECT_FLOAT_EQ(number, c.expected) << c.name << ": " << Support::Describe(result);
  }
}

// Each case has a missing argument, a string, a boolean, nil, too few arguments or an identifier.
TEST_F(MathModule, MissingOrNonNumericArgumentsAnswerTheIntegerZero) {
  const struct {
    const char* name;
    std::vector<Qel::Variant> args;
  } cases[] = {
      {"Sin", {}},
      {"Sqrt", {call_.String("4")}},
      {"Floor", {NativeCall::Bool(true)}},
      {"Abs", {Qel::Variant()}},
      {"Mod", {NativeCall::Number(5.0f)}},
      {"Pow", {NativeCall::Int(2), call_.Ident("three")}},
      {"Pow2", {call_.Ident("ten")}},
  };
  for (const auto& c : cases) {
    const Qel::Variant result = Math(c.name, c.args);
    // Starts at -1, so a Get that leaves it untouched cannot pass as 0.
    int integer = -1;
    EXPECT_TRUE(result.Is(Qelvm::VType::Integer) && result.Get(integer) && integer == 0)
        << c.name << ": " << Support::Describe(result);
    // A bad argument answers 0 without raising a script error.
    EXPECT_FALSE(call_.Raised()) << c.name;
  }
}

TEST_F(MathModule, DomainErrorsFollowTheCLibrary) {
  float number = 0.0f;
  // sqrt(-1) and fmod(1, 0) give NaN in C; both arrive as numbers, and no error is raised.
  EXPECT_TRUE(Math("Sqrt", {NativeCall::Int(-1)}).Get(number));
  EXPECT_TRUE(std::isnan(number));
  EXPECT_TRUE(Math("Mod", {NativeCall::Int(1), NativeCall::Int(0)}).Get(number));
  EXPECT_TRUE(std::isnan(number));
  EXPECT_FALSE(call_.Raised());
}

}  // namespace
