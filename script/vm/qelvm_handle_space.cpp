#include "script/vm/qelvm_handle_space.h"

#include "script/vm/qelvm_machine.h"

namespace Qelvm::HandleSpace {

namespace {

// Constant-initialised: usable before main and without the engine's allocator.
Machine* s_machines[kSpaces] = {};

}  // namespace

uint32_t Claim(Machine* machine) {
  for (uint32_t space = 1; space < kSpaces; ++space) {
    if (!s_machines[space]) {
      s_machines[space] = machine;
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
