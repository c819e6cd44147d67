#pragma once
// The interpreter's references and assignments: the ops that select a target and make
// it the pending slot (ref and load_slot in slot mode, local_slot, param_slot, declare),
// the reads that ref performs when it is not in slot mode, bnref, and the ops that
// complete an assignment (assign, the compound arithmetic forms and the addition forms).
// Each leaves a pending code on the thread when it fails; the run stops after it.

#include <cstdint>

#include "script/vm/qelvm_interp_state.h"
#include "script/vm/qelvm_operations.h"

namespace Qelvm::Interp {

// ref with its reference flags.
void Reference(Registers& r, uint8_t flags);
// load_slot: the container, key and flags that bnref left, with the value above them.
void LoadSlot(Registers& r);
void LocalSlot(Registers& r, uint8_t local);
void ParamSlot(Registers& r, uint8_t param);
void Declare(Registers& r, uint32_t ident, uint8_t flags);
// bnref: whether the branch is taken.
bool BranchIfReferenced(Registers& r);

enum class AssignMode : uint8_t { Plain, Push, Const };
void Assign(Registers& r, AssignMode mode);
// sub_a ... bxor_a, and with push the _pa forms.
void ArithmeticAssign(Registers& r, Operations::Arith op, bool push);
// add_a and its variants: the op number minus add's, whose bits say i (2), r (4), p (8).
void AddAssign(Registers& r, uint8_t variant);

}  // namespace Qelvm::Interp
