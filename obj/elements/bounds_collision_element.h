#pragma once
// The bounds collision element ("bounds_collision"): simple collision bounds for its
// object, one collision volume described in the element's struct or sized from the
// object's model, kept on the object's world matrix and filed in the partition under its
// own class through a dynamic partition element, where the collision manager's sphere
// queries find it. Its options make it a trigger (touches notify the object's trigger
// element instead of colliding), non-collidable, sized from the model, or stopped. Game
// code can also run the volume itself as a query against the world (Collide).
//
// An element without a volume (sized from the model but given no shape) is left without
// collision: it is never filed, queries pass it by and Collide finds nothing.

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"
#include "obj/element_manager.h"
#include "obj/elements/collision_volume.h"
#include "obj/partitionable_element.h"

namespace Collision {
struct CollisionData;
struct ProcessData;
}  // namespace Collision

namespace Obj {

// The checksums of the option names, in bit order, then 0: "non_collidable", "trigger",
// "init_from_instance", "stopped".
extern const checksum32 BoundsCollisionFlagsCRC[];

class BoundsCollisionElement : public PartitionableElement {
 public:
  // checksum32 of "bounds_collision": type, family and partition class.
  static constexpr checksum32 kType = 0x988518A6;

  // Option bits.
  static constexpr uint8_t kNonCollidable = 0x01;
  static constexpr uint8_t kTrigger = 0x02;
  static constexpr uint8_t kInitFromInstance = 0x04;
  static constexpr uint8_t kStopped = 0x08;

  // Called with the records a Collide found (never none), their count, the volume and the
  // query; its answer is Collide's.
  using CollideCallback = bool (*)(Collision::CollisionData* results, int count, CollisionVolume* volume,
                                   Collision::ProcessData& data);

  static Element* s_Create() { return new BoundsCollisionElement; }

  BoundsCollisionElement() = default;
  // The partition element stops tracking the volume's box before the volume goes.
  ~BoundsCollisionElement() override;

  Element* Clone() const override { return CloneInPool(*this, kType); }
  // The options and a copy of the volume.
  void BaseCopy(Element* target) const override;
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  // Sizes the volume from the model when asked to, then places it.
  void PostAddSetup() override;
  void Stop() override { options_ |= kStopped; }
  bool IsStopped() const override { return (options_ & kStopped) != 0; }
  // A move of the object (18) places the volume again.
  void HandleMessage(GameMessage& message) override;
  // Builds the volume; false for an unknown shape or a size or offset that is negative
  // (sizes) or not finite.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;

  checksum32 GetPartitionClass() const override { return kType; }
  bool ShouldCreatePartitionElement() const override { return true; }
  bool NeedsDynamicPartitionElement() const override { return true; }
  // The partition element tracks the volume's partition box (no box without a volume).
  void InitializePartitionElement() override;

  // The volume on the owner's world matrix, which refreshes its partition box.
  void UpdateMatrix();
  // Runs the volume as a query that skips the owner's own bounds. True unless a callback
  // was given and something was found: then the callback's answer.
  bool Collide(int index, Collision::ProcessData& data, CollideCallback callback);

  uint8_t GetOptions() const { return options_; }
  void SetOptions(uint8_t options) { options_ = options; }
  bool IsTrigger() const { return (options_ & kTrigger) != 0; }
  bool IsNonCollidable() const { return (options_ & kNonCollidable) != 0; }

  // Public: the steering element tests lines against it. Null when the element has none.
  CollisionVolume* GetVolume() const { return volume_; }
  // Takes ownership; the previous volume is deleted.
  void SetVolume(CollisionVolume* volume);

 private:
  void read_options(const Qel::HBHandle<Qel::StructInterface>& description);
  // The volume of the shape; false refuses the element.
  bool build_volume(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 shape,
                    const Math::Vector& offset);
  void size_from_instance();

  uint8_t options_ = 0;
  CollisionVolume* volume_ = nullptr;
};

class BoundsCollisionElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 61;
  static constexpr uint32_t kCount = 100;

  BoundsCollisionElementManager(uint32_t order, checksum32 type, uint32_t size, uint32_t count);

  // Places every active element's volume on its object's matrix.
  void Update() override;
};

}  // namespace Obj
