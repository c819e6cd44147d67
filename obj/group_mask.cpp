/*
 * Turns a struct of boolean group flags into a bit mask, with bit i standing for the i-th checksum
 * of GroupMaskCRC.
 */
#include "obj/group_mask.h"

#include "script/vm/qel_variant.h"

namespace Obj {

const checksum32 GroupMaskCRC[9] = {
    0x67E6859A,  // "player"
    0x35C2BA28,
    0xB6113FEF,
    0xE594F0A2,  // "trigger"
    0x3F416E13,  // "camera_fade"
    0x692B0A45,  // "camera_tilt"
    0xC96D7EDE,
    0x0460A556,  // "enemy"
    0,
};

uint32_t GetGroupMasksByIdents(const Qel::HBHandle<Qel::StructInterface>& groups) {
  if (!groups) return 0;
  uint32_t mask = 0;
  // The zero word ends the scan, so at most eight bits can be set. Missing members, and values
  // that do not read as true, leave their bit clear.
  for (uint32_t bit = 0; GroupMaskCRC[bit] != 0; ++bit) {
    Qel::Variant value;
    bool member = false;
    if (groups->GetValueByKeyCRC(GroupMaskCRC[bit], value) && value.Get(member) && member) mask |= 1u << bit;
  }
  return mask;
}

}  // namespace Obj
