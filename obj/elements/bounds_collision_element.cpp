/*
 * Builds and maintains a bounds collision element's single volume. Initialize reads the option
 * flags, the offset and the shape, refusing out-of-range numbers, and PostAddSetup may size the
 * volume from the object's first render instance. UpdateMatrix, run on transform messages, in
 * Collide and each frame by the manager, puts the owner's world matrix on the volume. SetVolume
 * moves the partition element's tracked box off a volume before deleting it.
 */
#include "obj/elements/bounds_collision_element.h"

#include <cmath>

#include "obj/base_partition_element.h"
#include "obj/collision_manager.h"
#include "obj/description.h"
#include "obj/elements/box_collision_volume.h"
#include "obj/elements/instance_element.h"
#include "obj/elements/obox_collision_volume.h"
#include "obj/elements/spherical_collision_volume.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "script/vm/vur_output.h"

namespace Obj {

// Entry i stands for option bit 1 << i, so the order must match kNonCollidable, kTrigger,
// kInitFromInstance and kStopped; the trailing 0 ends read_options' walk.
const checksum32 BoundsCollisionFlagsCRC[] = {
    0x67EC1626,  // "non_collidable"
    0xE594F0A2,  // "trigger"
    0xA7C31BAC,  // "init_from_instance"
    0x5959B713,  // "stopped"
    0,
};

namespace {

constexpr checksum32 kOffset = 0xA6F5352F;   // "offset"
constexpr checksum32 kShape = 0x22CF0027;    // "shape"
constexpr checksum32 kSphere = 0xAA069978;   // "sphere"
constexpr checksum32 kBox = 0xF756B7C5;      // "box"
constexpr checksum32 kAABox = 0xE9FD5751;    // "aabox"
constexpr checksum32 kOBox = 0x4A16569E;     // "obox"
constexpr checksum32 kRadius = 0xC48391A5;   // "radius"
constexpr checksum32 kExtents = 0x9CD0F70F;  // "extents"

// The sphere of an element described without a shape.
constexpr float kDefaultRadius = 0.009999999776482582f;

// Logs the key and returns false, so callers can write return refuse(key) to reject the element.
bool refuse(const char* key) {
  VUR::Printf("bounds_collision: \"%s\" is out of range; the element is refused\n", key);
  return false;
}

// NaN, infinities and negatives fail; zero is a valid size.
bool is_size(float value) { return std::isfinite(value) && value >= 0.0f; }

// Up to three numbers of the array under the key into x, y and z (missing entries stay 0);
// false when one is not finite, or negative where a size is asked for.
bool read_triple(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 key, bool size,
                 Math::Vector& out) {
  float values[3] = {0.0f, 0.0f, 0.0f};
  // Entries not read keep their 0, and all three are checked whether read or not.
  Description::GetNumbers(description, key, values, 3);
  for (float value : values) {
    if (!std::isfinite(value) || (size && value < 0.0f)) return false;
  }
  out.x = values[0];
  out.y = values[1];
  out.z = values[2];
  return true;
}

}  // namespace

BoundsCollisionElement::~BoundsCollisionElement() { SetVolume(nullptr); }

void BoundsCollisionElement::BaseCopy(Element* target) const {
  auto* copy = static_cast<BoundsCollisionElement*>(target);
  copy->options_ = options_;
  copy->SetVolume(volume_ != nullptr ? volume_->Clone() : nullptr);
}

bool BoundsCollisionElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  read_options(description);
  // w is 1 because the offset is a point in the local frame.
  Math::Vector offset(0.0f, 0.0f, 0.0f, 1.0f);
  if (!read_triple(description, kOffset, false, offset)) return refuse("offset");
  checksum32 shape = 0;
  // A missing shape is not an error, but a shape that fails to build refuses the element.
  if (Description::GetIdentCRC(description, kShape, shape) && !build_volume(description, shape, offset)) {
    return false;
  }
  // With no shape and no sizing from the model, the element still gets a small sphere at the
  // origin; sizing from the model without a shape leaves it with no volume.
  if (volume_ == nullptr && (options_ & kInitFromInstance) == 0) {
    SetVolume(new SphericalCollisionVolume(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f), kDefaultRadius));
  }
  return true;
}

void BoundsCollisionElement::read_options(const Qel::HBHandle<Qel::StructInterface>& description) {
  for (int bit = 0; BoundsCollisionFlagsCRC[bit] != 0; ++bit) {
    bool on = false;
    if (!Description::Get(description, BoundsCollisionFlagsCRC[bit], on)) continue;
    // Bit i is set or cleared only when key i is present; bits for absent keys keep their value.
    const auto mask = static_cast<uint8_t>(1u << bit);
    options_ = on ? static_cast<uint8_t>(options_ | mask) : static_cast<uint8_t>(options_ & ~mask);
  }
}

// Sized from the model, a volume reads no size of its own.
bool BoundsCollisionElement::build_volume(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 shape,
                                          const Math::Vector& offset) {
  // Sizing from the model skips radius and extents, so the volume starts with size zero until
  // size_from_instance runs.
  const bool described = (options_ & kInitFromInstance) == 0;
  switch (shape) {
    case kSphere: {
      float radius = 0.0f;
      if (described) {
        Description::Get(description, kRadius, radius);
        if (!is_size(radius)) return refuse("radius");
      }
      SetVolume(new SphericalCollisionVolume(offset, radius));
      return true;
    }
    case kBox:
    case kAABox:
    case kOBox: {
      // w is 0 because extents are sizes, not a point.
      Math::Vector extents(0.0f, 0.0f, 0.0f, 0.0f);
      if (described && !read_triple(description, kExtents, true, extents)) return refuse("extents");
      // The oriented box takes extents first; the other boxes take offset first.
      if (shape == kOBox) {
        SetVolume(new OBoxCollisionVolume(extents, offset));
      } else {
        SetVolume(new BoxCollisionVolume(offset, extents));
      }
      return true;
    }
    // An unknown shape returns false without logging, and no volume is built.
    default:
      return false;
  }
}

void BoundsCollisionElement::PostAddSetup() {
  // Whether or not the volume is sized from the model, it ends up placed on the current matrix.
  if ((options_ & kInitFromInstance) != 0) size_from_instance();
  UpdateMatrix();
}

// The object's instance element's first render instance; without one the described size
// stays. The volume is placed first, so it sizes itself in the object's current frame.
void BoundsCollisionElement::size_from_instance() {
  Object* owner = GetOwner();
  if (volume_ == nullptr || owner == nullptr) return;
  Element* element = owner->GetElement(BaseInstanceElement::kBaseName, 0);
  // The base name is checked again before the cast to BaseInstanceElement.
  if (element == nullptr || element->GetBaseName() != BaseInstanceElement::kBaseName) return;
  Gfx::Instance* instance = static_cast<BaseInstanceElement*>(element)->GetInstance(0);
  if (instance == nullptr) return;
  UpdateMatrix();
  volume_->InitializeFromInstance(instance);
}

void BoundsCollisionElement::UpdateMatrix() {
  if (volume_ != nullptr && GetOwner() != nullptr) volume_->SetMatrix(GetOwner()->GetWorldMatrix());
}

void BoundsCollisionElement::HandleMessage(GameMessage& message) {
  if (message.GetId() == Message::kTransformChanged) UpdateMatrix();
}

bool BoundsCollisionElement::Collide(int index, Collision::ProcessData& data, CollideCallback callback) {
  // Without a volume nothing is found, and the answer is true.
  if (volume_ == nullptr) return true;
  UpdateMatrix();
  // data.self is overwritten on every call, whatever the caller set.
  data.self = GetOwner();
  int count = 0;
  Collision::CollisionData* results = volume_->collide(index, count, data);
  if (results != nullptr && count > 0 && callback != nullptr) return callback(results, count, volume_, data);
  return true;
}

void BoundsCollisionElement::InitializePartitionElement() {
  // Without a volume, the partition element is given no box to track.
  if (PartitionElement() && volume_ != nullptr) PartitionElement()->SetTrackedBox(&volume_->GetPartitionBox());
}

void BoundsCollisionElement::SetVolume(CollisionVolume* volume) {
  // Setting the same volume again must stop here, or it would be deleted while still held.
  if (volume == volume_) return;
  // The partition element is moved to the new volume's box (or to none) only when it was tracking
  // the old one. This happens before the delete, so it never holds a deleted volume's box.
  if (volume_ != nullptr && PartitionElement() &&
      PartitionElement()->GetTrackedBox() == &volume_->GetPartitionBox()) {
    PartitionElement()->SetTrackedBox(volume != nullptr ? &volume->GetPartitionBox() : nullptr);
  }
  delete volume_;
  volume_ = volume;
}

BoundsCollisionElementManager::BoundsCollisionElementManager(uint32_t order, checksum32 type, uint32_t size,
                                                             uint32_t count)
    : ElementManager(order, size, count) {
  CreateElementPool(type, size, "BoundsCollisionElement");
  Initialize();
}

void BoundsCollisionElementManager::Update() {
  // Only elements that are neither dying nor paused are placed; stopped elements still are.
  ForEachActive<BoundsCollisionElement>([](BoundsCollisionElement& element) { element.UpdateMatrix(); });
}

}  // namespace Obj
