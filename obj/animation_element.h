#pragma once
// The element that animates its object's skeleton. Objects attached to a bone of the
// skeleton follow that bone.

#include "core/crc.h"
#include "gfx/skeleton.h"
#include "obj/element.h"

namespace Obj {

class AnimationElement : public Element {
 public:
  // checksum32 of "animation".
  static constexpr checksum32 kType = 0x72AD7B23;

  static Element* s_Create() { return new AnimationElement; }

  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }

  // The element's own skeleton; never null.
  Gfx::Skeleton* GetSkeleton() { return &skeleton_; }
  // The skeleton's bone of that name, or null.
  Gfx::Bone* GetBoneByChecksum(checksum32 name) { return skeleton_.GetBoneByChecksum(name); }

 private:
  Gfx::Skeleton skeleton_;
};

}  // namespace Obj
