#include "script/vm/qelvm_handle_space.h"

#include "script/vm/qelvm_machine.h"

namespace Qelvm::HandleSpace {

namespace {

// Constant-initialised: usable before main and without the engine's allocator.
Machine* s_machines[kSpaces] = {};
uint32_t s_last_claimed = 0;

}  // namespace

// Numbers are handed out in turn, so that a stale id of a machine that is gone meets a
// new machine's objects only after every other number has been used.
uint32_t Claim(Machine* machine) {
  for (uint32_t step = 1; step < kSpaces; ++step) {
    const uint32_t space = (s_last_claimed + step - 1) % (kSpaces - 1) + 1;
    if (!s_machines[space]) {
      s_machines[space] = machine;
      s_last_claimed = space;
      return space;
    }
  }
  return 0;
}

void Free(uint32_t space) {
  if (space != 0 && space < kSpaces) s_machines[space] = nullptr;
}

Machine* MachineOf(uint32_t id) { return s_machines[SpaceOf(id)]; }

Qel::HandleInterface* Object(uint32_t id) {
  Machine* machine = MachineOf(id);
  return machine ? machine->Object(id) : nullptr;
}

Qel::HandleInterface* FixedObject(uint32_t id) {
  Machine* machine = MachineOf(id);
  return machine ? machine->FixedObject(id) : nullptr;
}

void Acquire(uint32_t id) {
  if (Qel::HandleInterface* object = Object(id)) object->Acquire();
}

void Release(uint32_t id) {
  if (Qel::HandleInterface* object = Object(id)) object->Release();
}

}  // namespace Qelvm::HandleSpace
