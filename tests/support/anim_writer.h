#pragma once
// Writes animation files (big-endian key-frame data) for the animation loader's tests, and
// loads them as animations for the tests of what plays them.

#include <cstdint>
#include <vector>

#include "core/spt.h"
#include "gfx/animation.h"

namespace Support {

// A plain rotation key: four floats, written as they are.
struct AnimRotationKey {
  uint32_t time;
  float x, y, z, w;
};

// A packed rotation key: four signed bytes, each standing for byte / 127.
struct AnimPackedRotationKey {
  uint32_t time;
  int8_t x, y, z, w;
};

// A translation or scale key.
struct AnimVectorKey {
  uint32_t time;
  float x, y, z;
};

struct AnimBoneDesc {
  // The bone's rotations are the packed keys when there are any, else the plain keys.
  std::vector<AnimRotationKey> rotations;
  std::vector<AnimPackedRotationKey> packed_rotations;
  // Stride of plain keys; bytes past the first 20 of a key are written as 0xEE.
  uint16_t rotation_key_size = 20;
  std::vector<AnimVectorKey> translations;
  std::vector<AnimVectorKey> scales;
};

struct AnimDesc {
  uint32_t duration = 0;
  std::vector<AnimBoneDesc> bones;
};

// Header, bone records and keys. The reserved bytes and the slots the loader fills are
// written as 0xEE so that a loader reading them shows.
std::vector<uint8_t> WriteAnim(const AnimDesc& anim);

// A bone with one key on each track: the identity rotation, translation (x, y, z) and
// unit scale, all at time 0.
AnimBoneDesc StillBone(float x = 0.0f, float y = 0.0f, float z = 0.0f);

// An animation loaded from written bytes, its key data named `name`. The animation is held
// by a counted reference and goes with the last one; the bytes stay while this does.
struct LoadedAnim {
  LoadedAnim(const AnimDesc& desc, uint32_t name);
  LoadedAnim(const LoadedAnim&) = delete;
  LoadedAnim& operator=(const LoadedAnim&) = delete;

  Gfx::Animation* Get() const { return animation.Get(); }

  std::vector<uint8_t> bytes;
  Spt::Ref<Gfx::Animation> animation;
};

}  // namespace Support
