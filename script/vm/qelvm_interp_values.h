#pragma once
// The interpreter's operations that reach into the machine: the addition family beyond
// numbers (strings, identifiers, merging containers), removing keys, concat, container
// literals, properties, member access by name, module data, enumerations and class
// declarations. Each leaves a pending code on the thread when it fails; the run stops
// after it. Callers store the run's state first: these may allocate, and allocation may
// collect.

#include <cstdint>

#include "script/vm/qelvm_interp_state.h"

namespace Qelvm::Interp {

// Bits of the addition family's variants (the op number minus add's).
namespace AddBit {
inline constexpr uint8_t Assignment = 1;
inline constexpr uint8_t KeepExisting = 2;  // i: merge without overwriting
inline constexpr uint8_t Recursive = 4;     // r
inline constexpr uint8_t Push = 8;          // p
}  // namespace AddBit

// a = a + b for every type the family takes. In the plain form (a on the stack) an
// unowned container is copied before it is merged into; otherwise a is changed in place
// and a string or identifier result is stored by the store rule. Answers the code.
int AddValues(Registers& r, Variant& a, const Variant& b, uint8_t variant, bool plain);
// Removes the keys b names from the struct or table a (copied first in the plain form).
void RemoveKeys(Registers& r, Variant& a, const Variant& b, bool plain);

// The plain add family after the numeric case: b popped, the result replaces the top.
void Add(Registers& r, uint8_t variant);
// sub with a container on the left.
void SubtractKeys(Registers& r);
void Concat(Registers& r);

// new_struct, new_array, new_table.
void NewContainer(Registers& r, uint8_t op);
void InitArray(Registers& r);
void AddEntry(Registers& r, uint8_t flags);
void MakeWeak(Registers& r, uint8_t flags);
void MakeConst(Registers& r);
void Bind(Registers& r);
void GetProperty(Registers& r, uint8_t property);

// dot, dot_p, dot_s, dot_sp.
void Member(Registers& r, uint32_t ident, bool private_access, bool with_object);
void PushData(Registers& r, uint32_t ident);
void PushEnum(Registers& r, uint32_t key);
void DeclareClass(Registers& r, uint32_t ident, uint8_t flags);

// The slot of the key in the item, then in an object's class.
Variant* FindSlot(Registers& r, Item* item, const Variant& key, bool search_class);

}  // namespace Qelvm::Interp
