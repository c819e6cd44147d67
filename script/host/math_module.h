#pragma once
// The native module "math": the C library's floating-point functions for scripts. Each
// native answers the integer 0 unless its arguments are numbers (integers count, converted);
// otherwise it computes in double precision and answers the result rounded to a float.
// Angles are radians.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Math {

extern const Qel::NativeFunctionInfo s_math_function_table[];
// Module "math", no script part.
extern const Qel::ModuleInstaller MATH_Module;

}  // namespace Math
