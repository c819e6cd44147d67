#pragma once
// Effect parameters from script data: a field that holds a number becomes a constant, one
// that holds a struct with a "type" becomes a tree of modulators:
//   "mod_lerplist"  "value" (key values), "value_times" (key times, ms), "time" (seconds)
//   "mod_random"    "Min", "Max"
//   "mod_add"       "Addend1", "Addend2"
//   "mod_multiply"  "Factor1", "Factor2"
//   "mod_sine", "mod_cosine"  "Angle" (degrees)
//   "mod_userparam" "index" (an integer)
// Sub-values are read the same way. A sub-value whose field is missing or unusable stays
// empty and reads 0.0.

#include "core/modulator.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Script {

// Fills `out` from the struct's field `name`; a missing field, one that is neither a number
// nor a struct, or a struct without a known "type" leaves `out` as it was.
void CreateModulatorTree(Spt::ModulatableValue& out, const Qel::HBHandle<Qel::StructInterface>& fields,
                         const char* name);

}  // namespace Script
