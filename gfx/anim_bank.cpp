/*
 * Keeps a bank's animations in a sorted list and balances references: each added animation is
 * acquired once, and the destructor unlinks and releases each in turn.
 */
#include "gfx/anim_bank.h"

namespace Gfx {

AnimationBank::AnimationBank(uint32_t index)
    : Link::KeyedNode<AnimationBank>(this), Spt::RefInterface<AnimationBank>(this), index_(index) {}

AnimationBank::~AnimationBank() {
  while (!anims_.IsEmpty()) {
    Animation* animation = anims_.GetFirst();
    anims_.GetFirstNode()->Remove();
    animation->Release();
  }
}

void AnimationBank::AddAnimation(Animation* animation) {
  if (animation == nullptr) return;
  anims_.Append(animation);
  animation->Acquire();
}

}  // namespace Gfx
