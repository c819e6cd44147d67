#pragma once
// A bank of animations of one skeleton hierarchy: the animations, keyed by name checksum,
// that one bank identifier groups together. The bank holds a reference on each.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/animation.h"

namespace Gfx {

class AnimationBank : public Link::KeyedNode<AnimationBank>,
                      public Spt::RefInterface<AnimationBank>,
                      public Mem::Allocated {
 public:
  // Self-linked, reference count 0, no animations.
  explicit AnimationBank(uint32_t index = 0);
  // Unlinks every animation and releases the bank's reference on each.
  ~AnimationBank() override;

  uint32_t GetIndex() const { return index_; }
  Link::SortedList<Animation>& GetAnimList() { return anims_; }

  // Appends the animation under the key its node has and takes a reference on it.
  void AddAnimation(Animation* animation);

 private:
  uint32_t index_;
  Link::SortedList<Animation> anims_;
};

}  // namespace Gfx
