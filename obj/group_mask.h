#pragma once
// The object's group mask: eight named groups, one bit each, that collision and trigger
// filters test. A description names its groups as a struct of booleans.

#include <cstdint>

#include "core/crc.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

// The group names' checksums by bit number, ended by a zero word. Bits 1, 2 and 6 are
// known only by their checksums.
extern const checksum32 GroupMaskCRC[9];

// Bit i set for each group of GroupMaskCRC that the struct holds as a true boolean; 0 for
// a null struct.
uint32_t GetGroupMasksByIdents(const Qel::HBHandle<Qel::StructInterface>& groups);

}  // namespace Obj
