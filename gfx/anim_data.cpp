/*
 * Reads the animation file's big-endian bytes in place. measure checks that the header, the bone
 * records and every key block fit before anything is decoded. Pip then lays one BoneAnim over each
 * record, moving the key pointer through the bones' blocks in order. Sampling finds a track's
 * bracketing keys by binary search and interpolates between them. Rotation keys decode from packed
 * bytes or plain floats according to the stored key size, which is also the stride between keys.
 */
#include "gfx/anim_data.h"

#include "core/bytes.h"

namespace Gfx {

namespace {

// File header fields.
constexpr size_t kDurationOffset = 32;
constexpr size_t kBoneCountOffset = 36;

// Bone record fields.
constexpr size_t kQKeyCountOffset = 0;
constexpr size_t kTKeyCountOffset = 2;
constexpr size_t kSKeyCountOffset = 4;
constexpr size_t kQKeySizeOffset = 6;

// Within a translation or scale key, the time follows x, y and z.
constexpr size_t kVectorKeyTimeOffset = 12;

constexpr float kPackedComponentScale = 1.0f / 127.0f;

// The keys of one track: `count` records of `stride` bytes with the u32 time at
// `time_offset`.
struct Track {
  const uint8_t* keys;
  int count;
  size_t stride;
  size_t time_offset;

  const uint8_t* Key(int index) const { return keys + static_cast<size_t>(index) * stride; }
  uint32_t Time(int index) const { return Bytes::LoadBE32(Key(index) + time_offset); }

  // The last key whose time is at or before `time`, or 0 when every key is later.
  int Find(unsigned int time) const {
    int lo = 0;
    // measure rejects empty tracks, so count is at least 1 and Key(lo) stays in range.
    int hi = count - 1;
    while (lo < hi) {
      // Rounding mid up guarantees progress when lo = mid. For keys at 0, 100 and 200 and time
      // 150: mid 1 has 100 ≤ 150, so lo becomes 1; mid 2 has 200 > 150, so hi becomes 1; the
      // result is 1.
      const int mid = (lo + hi + 1) / 2;
      if (Time(mid) > time) {
        hi = mid - 1;
      } else {
        lo = mid;
      }
    }
    return lo;
  }

  // Whether `time` lies strictly between key `lo` and the next one, and how far along.
  // A time at or before key `lo` (before the first key, or on a key) and a time past the
  // last key hold the key: nothing is interpolated then.
  bool Between(int lo, unsigned int time, float& fraction) const {
    // The last key has no successor to interpolate towards.
    if (lo >= count - 1) return false;
    const uint32_t t0 = Time(lo);
    const uint32_t t1 = Time(lo + 1);
    if (time <= t0 || t1 <= time) return false;
    // For keys at 100 and 200 and time 150, the fraction is 50 / 100 = 0.5.
    fraction = static_cast<float>(time - t0) / static_cast<float>(t1 - t0);
    return true;
  }
};

Math::Vector3 load_vector3(const uint8_t* key) {
  // Reads three floats at offsets 0, 4 and 8; the key's time at offset 12 is not read here.
  return Math::Vector3(Bytes::LoadBEF32(key), Bytes::LoadBEF32(key + 4), Bytes::LoadBEF32(key + 8));
}

}  // namespace

uint32_t AnimQKey::GetTime() const { return Bytes::LoadBE32(bytes_); }

void AnimQKey::GetQuat(Math::Quat& out, int key_size) const {
  const uint8_t* payload = bytes_ + 4;
  if (key_size == kPackedSize) {
    for (int i = 0; i < 4; ++i) {
      // Each signed byte maps to about -1..1: 127 gives 1.0 and -64 about -0.504. Normalising then
      // removes the length error that quantisation leaves.
      out[i] = static_cast<float>(static_cast<int8_t>(payload[i])) * kPackedComponentScale;
    }
    out.Normalize();
    return;
  }
  // Reads four f32 at payload offsets 0, 4, 8 and 12. Here the key size only sets the stride, so
  // bytes past 20 are skipped.
  for (int i = 0; i < 4; ++i) out[i] = Bytes::LoadBEF32(payload + 4 * i);
}

const uint8_t* BoneAnim::Pip(const uint8_t* record, const uint8_t* keys) {
  num_qkeys_ = Bytes::LoadBE16(record + kQKeyCountOffset);
  num_tkeys_ = Bytes::LoadBE16(record + kTKeyCountOffset);
  num_skeys_ = Bytes::LoadBE16(record + kSKeyCountOffset);
  qkey_size_ = Bytes::LoadBE16(record + kQKeySizeOffset);
  qkeys_ = keys;
  // The tracks lie back to back. For example, 3 rotation keys of size 8 and 2 translation and 2
  // scale keys take 24 + 32 + 32 = 88 bytes.
  tkeys_ = qkeys_ + size_t{num_qkeys_} * qkey_size_;
  skeys_ = tkeys_ + size_t{num_tkeys_} * kVectorKeySize;
  file_.Reset(record);
  return skeys_ + size_t{num_skeys_} * kVectorKeySize;
}

AnimQKey BoneAnim::GetQKey(int index) const {
  // Clamps the high end first and the low end second, so even an empty track yields index 0.
  if (index >= num_qkeys_) index = num_qkeys_ - 1;
  if (index < 0) index = 0;
  return AnimQKey(qkeys_ + static_cast<size_t>(index) * qkey_size_);
}

void BoneAnim::GetQuat(unsigned int time, Math::Quat& out) const {
  // Rotation keys hold their time at offset 0, before the payload.
  const Track track{qkeys_, num_qkeys_, qkey_size_, 0};
  const int lo = track.Find(time);
  Math::Quat q0;
  AnimQKey(track.Key(lo)).GetQuat(q0, qkey_size_);
  float fraction;
  if (!track.Between(lo, time, fraction)) {
    out = q0;
    return;
  }
  Math::Quat q1;
  AnimQKey(track.Key(lo + 1)).GetQuat(q1, qkey_size_);
  out = Math::Nlerp(q0, q1, fraction);
}

void BoneAnim::get_vector(const uint8_t* keys, int count, unsigned int time, Math::Vector& out) const {
  const Track track{keys, count, kVectorKeySize, kVectorKeyTimeOffset};
  const int lo = track.Find(time);
  Math::Vector3 value = load_vector3(track.Key(lo));
  float fraction;
  if (track.Between(lo, time, fraction)) value = Math::Lerp3(value, load_vector3(track.Key(lo + 1)), fraction);
  out = Math::Vector(value.x, value.y, value.z, 1.0f);
}

void BoneAnim::GetTranslation(unsigned int time, Math::Vector& out) const {
  get_vector(tkeys_, num_tkeys_, time, out);
}

void BoneAnim::GetScale(unsigned int time, Math::Vector& out) const { get_vector(skeys_, num_skeys_, time, out); }

AnimData* AnimData::Load(std::span<const uint8_t> file) {
  // This first measure avoids allocating for a bad file; Pip measures again.
  if (measure(file) == 0) return nullptr;
  auto* data = new AnimData(file);
  if (data == nullptr) return nullptr;
  if (data->Pip() == nullptr) {
    delete data;
    return nullptr;
  }
  return data;
}

AnimData::AnimData(std::span<const uint8_t> file)
    : Link::KeyedNode<AnimData>(this), Spt::RefInterface<AnimData>(this), file_(file), file_ref_(file.data()) {}

AnimData::~AnimData() { destroy_bones(); }

size_t AnimData::measure(std::span<const uint8_t> file) {
  // Files shorter than the 52-byte header are rejected before any field is read.
  if (file.size() < kHeaderSize) return 0;
  const uint8_t* data = file.data();
  const uint16_t num_bones = Bytes::LoadBE16(data + kBoneCountOffset);
  // Sums in 64 bits so that large counts and key sizes cannot wrap the total. For example, 2 bones
  // need 52 + 40 = 92 bytes before their keys.
  uint64_t end = kHeaderSize + uint64_t{num_bones} * BoneAnim::kRecordSize;
  if (end > file.size()) return 0;
  for (uint16_t i = 0; i < num_bones; ++i) {
    const uint8_t* record = data + kHeaderSize + size_t{i} * BoneAnim::kRecordSize;
    const uint64_t num_qkeys = Bytes::LoadBE16(record + kQKeyCountOffset);
    const uint64_t num_tkeys = Bytes::LoadBE16(record + kTKeyCountOffset);
    const uint64_t num_skeys = Bytes::LoadBE16(record + kSKeyCountOffset);
    const uint64_t qkey_size = Bytes::LoadBE16(record + kQKeySizeOffset);
    if (num_qkeys == 0 || num_tkeys == 0 || num_skeys == 0) return 0;
    // Accepts size 8 for packed keys, or 20 and above for plain ones (a 4-byte time plus four
    // f32). Sizes 0 to 7 and 9 to 19 are rejected.
    if (qkey_size != AnimQKey::kPackedSize && qkey_size < AnimQKey::kPlainSize) return 0;
    end += num_qkeys * qkey_size + (num_tkeys + num_skeys) * BoneAnim::kVectorKeySize;
    if (end > file.size()) return 0;
  }
  // Bytes past the last key are allowed; the returned size simply excludes them.
  return static_cast<size_t>(end);
}

const uint8_t* AnimData::Pip() {
  // Frees any earlier bones first, so Pip can run again over the same file.
  destroy_bones();
  if (measure(file_) == 0) return nullptr;
  const uint8_t* data = file_.data();
  const uint16_t num_bones = Bytes::LoadBE16(data + kBoneCountOffset);
  duration_ = Bytes::LoadBE32(data + kDurationOffset);
  const uint8_t* records = data + kHeaderSize;
  const uint8_t* keys = records + size_t{num_bones} * BoneAnim::kRecordSize;
  // With zero bones no array is made: bones_ stays null and GetBone returns null for every index.
  if (num_bones == 0) return keys;
  bones_ = Mem::NewArray<BoneAnim>(num_bones);
  if (bones_ == nullptr) return nullptr;
  // The count is set only once the array exists, so a failed allocation leaves num_bones_ at 0.
  num_bones_ = num_bones;
  for (int i = 0; i < num_bones; ++i) {
    // Each bone's keys start where the previous bone's keys ended.
    keys = bones_[i].Pip(records + static_cast<size_t>(i) * BoneAnim::kRecordSize, keys);
  }
  return keys;
}

const BoneAnim* AnimData::GetBone(int index) const {
  return index >= 0 && index < num_bones_ ? &bones_[index] : nullptr;
}

void AnimData::destroy_bones() {
  Mem::DeleteArray(bones_);
  bones_ = nullptr;
  num_bones_ = 0;
}

}  // namespace Gfx
