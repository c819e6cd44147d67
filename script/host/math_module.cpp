/*
 * Wraps one- and two-argument double functions as script natives through the s_unary and s_binary
 * templates, with one instantiation per table row. The table is installed as the module "math".
 * Arguments are read as floats, widened to double for the call, and the result is narrowed back to
 * a float.
 */
#include "script/host/math_module.h"

#include <cmath>

#include "script/vm/qel_builtin_args.h"

namespace Math {

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;

using Unary = double (*)(double);
using Binary = double (*)(double, double);

double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double tangent(double x) { return std::tan(x); }
double ceiling(double x) { return std::ceil(x); }
double floor_of(double x) { return std::floor(x); }
// Halves round up: -2.5 gives -2.
double round_half_up(double x) { return std::floor(x + 0.5); }
// Drops the fraction: -2.7 gives -2, and 2.7 gives 2.
double toward_zero(double x) { return x >= 0.0 ? std::floor(x) : std::ceil(x); }
double square_root(double x) { return std::sqrt(x); }
// Pow2 of 3 gives 8.
double power_of_two(double x) { return std::pow(2.0, x); }
// The remainder takes the sign of x: Mod(-7, 3) gives -1.
double remainder_of(double x, double y) { return std::fmod(x, y); }
double power(double x, double y) { return std::pow(x, y); }

// The result is the integer 0 until every argument has read as a number.
template <Unary F>
void s_unary(Handle<ThreadInterface>, Params* params, Variant& result) {
  result = 0;
  float x;
  if (!Qel::Builtin::Argument(params, 0, x)) return;
  result = static_cast<float>(F(x));
}

template <Binary F>
void s_binary(Handle<ThreadInterface>, Params* params, Variant& result) {
  result = 0;
  float x;
  float y;
  // Both arguments must read; a missing second one answers 0 even when the first is a number.
  if (!Qel::Builtin::Argument(params, 0, x) || !Qel::Builtin::Argument(params, 1, y)) return;
  result = static_cast<float>(F(x, y));
}

// On the float itself: no library call, no widening.
void s_abs(Handle<ThreadInterface>, Params* params, Variant& result) {
  result = 0;
  float x;
  if (!Qel::Builtin::Argument(params, 0, x)) return;
  result = x >= 0.0f ? x : -x;
}

}  // namespace

// The null row ends the table.
const Qel::NativeFunctionInfo s_math_function_table[] = {
    {"Sin", &s_unary<sine>, 0},
    {"Cos", &s_unary<cosine>, 0},
    {"Tan", &s_unary<tangent>, 0},
    {"Abs", &s_abs, 0},
    {"Ceil", &s_unary<ceiling>, 0},
    {"Floor", &s_unary<floor_of>, 0},
    {"Round", &s_unary<round_half_up>, 0},
    {"Trunc", &s_unary<toward_zero>, 0},
    {"Sqrt", &s_unary<square_root>, 0},
    {"Mod", &s_binary<remainder_of>, 0},
    {"Pow", &s_binary<power>, 0},
    {"Pow2", &s_unary<power_of_two>, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller MATH_Module("math", s_math_function_table);

}  // namespace Math
