#pragma once
// The bounds collision element ("bounds_collision"): simple collision bounds for its
// object, one collision volume filed in the partition under its own class, which the
// collision manager's sphere queries find. Its options make it a trigger (touches notify
// the object's trigger element instead of colliding), non-collidable or stopped.

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"
#include "obj/elements/collision_volume.h"
#include "obj/partitionable_element.h"

namespace Obj {

class BoundsCollisionElement : public PartitionableElement {
 public:
  // checksum32 of "bounds_collision": type, family and partition class.
  static constexpr checksum32 kType = 0x988518A6;

  // Option bits.
  static constexpr uint8_t kNonCollidable = 0x01;
  static constexpr uint8_t kTrigger = 0x02;
  static constexpr uint8_t kInitFromInstance = 0x04;
  static constexpr uint8_t kStopped = 0x08;

  BoundsCollisionElement() = default;
  // The volume goes with the element.
  ~BoundsCollisionElement() override { delete volume_; }

  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  void Stop() override { options_ |= kStopped; }
  bool IsStopped() const override { return (options_ & kStopped) != 0; }

  checksum32 GetPartitionClass() const override { return kType; }
  bool ShouldCreatePartitionElement() const override { return true; }
  bool NeedsDynamicPartitionElement() const override { return true; }
  // The partition element tracks the volume's partition box.
  void InitializePartitionElement() override;

  uint8_t GetOptions() const { return options_; }
  void SetOptions(uint8_t options) { options_ = options; }
  bool IsTrigger() const { return (options_ & kTrigger) != 0; }
  bool IsNonCollidable() const { return (options_ & kNonCollidable) != 0; }

  CollisionVolume* GetVolume() const { return volume_; }
  // Takes ownership; the previous volume is deleted.
  void SetVolume(CollisionVolume* volume);

 private:
  uint8_t options_ = 0;
  CollisionVolume* volume_ = nullptr;
};

}  // namespace Obj
