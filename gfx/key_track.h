#pragma once
// Key-frame tracks read where they lie in loaded file bytes: `count` keys of {u32 time in
// milliseconds, value}, big-endian, in time order. Material passes animate their texture
// coordinates with float tracks; lights animate their colour with colour tracks.
//
// A track samples at time t: the last key's value from that key's time on; between two keys
// the straight line from the earlier to the later, the time differences taken in float;
// before the first key (a track that starts after 0) that key's value.

#include <cstdint>

#include "gfx/color.h"

namespace Gfx {

template <class T>
struct KeyValue;

template <>
struct KeyValue<float> {
  static constexpr uint32_t kSize = 4;
  static float Load(const uint8_t* p);
  static float Lerp(float from, float to, float fraction) { return from + fraction * (to - from); }
};

template <>
struct KeyValue<Color> {
  static constexpr uint32_t kSize = 16;
  static Color Load(const uint8_t* p);
  static Color Lerp(const Color& from, const Color& to, float fraction);
};

// Zero bytes enough for any one key: the keys of a default track.
extern const uint8_t g_ZeroKey[4 + KeyValue<Color>::kSize];

template <class T>
class KeyTrack {
 public:
  static constexpr uint32_t kKeySize = 4 + KeyValue<T>::kSize;

  // The default track: one key {0, 0}.
  KeyTrack() = default;
  // `count` keys at `keys`, which the caller has checked are there.
  KeyTrack(const uint8_t* keys, uint32_t count) : keys_(keys), count_(count) {}

  uint32_t GetCount() const { return count_; }
  const uint8_t* GetKeys() const { return keys_; }
  uint32_t GetTime(uint32_t index) const;
  T GetValue(uint32_t index) const { return KeyValue<T>::Load(keys_ + index * kKeySize + 4); }
  // The largest key time (times compared unsigned); 0 for a track without keys.
  uint32_t GetLargestTime() const;

  T Evaluate(uint32_t time) const;

 private:
  const uint8_t* keys_ = g_ZeroKey;
  uint32_t count_ = 1;
};

uint32_t LoadKeyTime(const uint8_t* key);

template <class T>
uint32_t KeyTrack<T>::GetTime(uint32_t index) const {
  return LoadKeyTime(keys_ + index * kKeySize);
}

template <class T>
uint32_t KeyTrack<T>::GetLargestTime() const {
  uint32_t largest = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    const uint32_t time = GetTime(i);
    if (time > largest) largest = time;
  }
  return largest;
}

template <class T>
T KeyTrack<T>::Evaluate(uint32_t time) const {
  if (count_ == 0) return KeyValue<T>::Load(g_ZeroKey + 4);
  if (time >= GetTime(count_ - 1)) return GetValue(count_ - 1);
  uint32_t next = 0;
  while (GetTime(next) <= time) ++next;  // stops at the last key at the latest
  if (next == 0) return GetValue(0);
  // The key before `next` lies at or before `time`, so the span is never 0.
  const float start = static_cast<float>(GetTime(next - 1));
  const float span = static_cast<float>(GetTime(next)) - start;
  const float fraction = (static_cast<float>(time) - start) / span;
  return KeyValue<T>::Lerp(GetValue(next - 1), GetValue(next), fraction);
}

}  // namespace Gfx
