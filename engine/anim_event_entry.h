#pragma once
// What an asset zone keeps for one animation event: the script struct of the event and the
// bone it names, filed in the zone's event table under the entry id that the animation's
// event record carries in its user word.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Asset {

class AnimEventEntry : public Link::KeyedNode<AnimEventEntry>, public Mem::Allocated {
 public:
  AnimEventEntry(uint32_t id, const Qel::HBHandle<Qel::StructInterface>& event, checksum32 bone)
      : Link::KeyedNode<AnimEventEntry>(this, id), event_(event), bone_(bone), id_(id) {}
  AnimEventEntry(const AnimEventEntry&) = delete;
  AnimEventEntry& operator=(const AnimEventEntry&) = delete;

  Qel::HBHandle<Qel::StructInterface> GetEvent() const { return event_; }
  checksum32 GetBone() const { return bone_; }
  uint32_t GetId() const { return id_; }

 private:
  Qel::HBHandle<Qel::StructInterface> event_;
  checksum32 bone_;
  uint32_t id_;
};

}  // namespace Asset
