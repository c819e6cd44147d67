#pragma once
// The network updater element ties its object to a network id, so that peers can name the
// object in messages. The network id registry (GameNetId::Manager) writes the id; two flag
// bytes choose the range a free id is taken from. No registration of this game provides
// the type "net_updater", and the registry is never made.

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"

namespace GameNetId {
class Manager;
}

namespace Obj {

class NetUpdaterElement : public Element {
 public:
  // checksum32 of "net_updater": both the type and the family.
  static constexpr checksum32 kType = 0x2F7EB372;
  static constexpr int32_t kNoId = -1;

  static Element* s_Create() { return new NetUpdaterElement; }

  // Leaves the registry when it holds the element.
  ~NetUpdaterElement() override;

  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }

  // Frees the element's id in the registry, then registers it under the new id unless that
  // is kNoId. Nothing without the registry.
  void SetId(int32_t id);
  // The id the registry gave the element, or kNoId.
  int32_t GetNetworkId() const { return network_id_; }
  // Non-zero: a free id comes from the registry's first range, or its second.
  uint8_t GetFirstRangeFlag() const { return first_range_; }
  uint8_t GetSecondRangeFlag() const { return second_range_; }
  void SetRangeFlags(uint8_t first, uint8_t second) {
    first_range_ = first;
    second_range_ = second;
  }

 private:
  int32_t network_id_ = kNoId;
  uint8_t first_range_ = 0;
  uint8_t second_range_ = 0;

  friend class GameNetId::Manager;
};

}  // namespace Obj
