#pragma once
// Host pointers that script values carry. A cell's payload is 32 bits and a host pointer
// is wider, so the cell holds a registry id and the registry keeps the pointer and the
// host's 16-bit type id. The cell's tag stays the bare user-pointer code: no flag bit is
// ever spent on the type id.

#include <cstdint>

namespace Qel {

struct UserPointer {
  void* pointer = nullptr;
  int16_t type = 0;
};

}  // namespace Qel

namespace Qelvm::UserPointers {

// The id of the pointer and type pair; the same pair always answers the same id until it
// is retired.
uint32_t Register(const Qel::UserPointer& pointer);
// The pair registered under the id; false for an id never handed out or retired.
bool Lookup(uint32_t id, Qel::UserPointer& pointer);
// The host object at the address is gone: every id handed out for a pair of it stops
// looking up, so a cell that still holds one no longer reads as a user pointer, and a
// new object at that address gets new ids.
void Retire(const void* pointer);
// The same for every address in [first, last] (a pool given back whole).
void RetireRange(const void* first, const void* last);

}  // namespace Qelvm::UserPointers
