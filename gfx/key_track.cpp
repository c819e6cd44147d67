/*
 * Decodes key frame fields stored big-endian: each key begins with a 4-byte time followed by its
 * value, a float or four floats for a colour, and colours blend channel by channel.
 */
#include "gfx/key_track.h"

#include "core/bytes.h"

namespace Gfx {

const uint8_t g_ZeroKey[4 + KeyValue<Color>::kSize] = {};

uint32_t LoadKeyTime(const uint8_t* key) { return Bytes::LoadBE32(key); }

float KeyValue<float>::Load(const uint8_t* p) { return Bytes::LoadBEF32(p); }

Color KeyValue<Color>::Load(const uint8_t* p) {
  // Four consecutive 4-byte floats, in red, green, blue, alpha order.
  return {Bytes::LoadBEF32(p), Bytes::LoadBEF32(p + 4), Bytes::LoadBEF32(p + 8), Bytes::LoadBEF32(p + 12)};
}

Color KeyValue<Color>::Lerp(const Color& from, const Color& to, float fraction) {
  // A fraction of 0 gives from and 1 gives to; 0.5 between 0 and 1 gives 0.5.
  const auto mix = [fraction](float a, float b) { return a + fraction * (b - a); };
  return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

}  // namespace Gfx
