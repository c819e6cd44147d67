#pragma once
// Where the ids in value cells lead. Every machine owns one handle space: the top byte of
// each handle id and fixed-object id it hands out is its space number, so an id alone
// finds its machine, and through it the object, wherever the machine's heap has moved it.
// An id of a machine that is gone, or of a handle that is free, leads nowhere.

#include <cstdint>

#include "script/vm/qel_handle_interface.h"

namespace Qelvm {

class Machine;

namespace HandleSpace {

inline constexpr unsigned kSpaceShift = 24;
inline constexpr uint32_t kLocalMask = (1u << kSpaceShift) - 1;
// Space 0 belongs to no machine.
inline constexpr uint32_t kSpaces = 256;

constexpr uint32_t SpaceOf(uint32_t id) { return id >> kSpaceShift; }
// Ids of a space run from its base + 1 to its last.
constexpr uint32_t Base(uint32_t space) { return space << kSpaceShift; }
constexpr uint32_t Last(uint32_t space) { return Base(space) | kLocalMask; }

// A free space number for the machine (1 to 255, in turn), or 0 when every one is taken.
uint32_t Claim(Machine* machine);
void Free(uint32_t space);

Machine* MachineOf(uint32_t id);
// The object in the movable block a handle id names; null for 0 and unknown ids.
Qel::HandleInterface* Object(uint32_t id);
// The module or thread a fixed-object id names; null for 0 and unknown ids.
Qel::HandleInterface* FixedObject(uint32_t id);

// Count one reference more or less on the object a handle id names; nothing for ids that
// lead nowhere.
void Acquire(uint32_t id);
void Release(uint32_t id);

}  // namespace HandleSpace

}  // namespace Qelvm
