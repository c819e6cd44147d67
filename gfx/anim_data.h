#pragma once
// The key-frame data of one skeletal animation, read from an animation file, and the
// sampling of one bone's rotation, translation and scale at any time.
//
// File layout (big-endian): a 52-byte header (32 reserved bytes, u32 duration in
// milliseconds, u16 bone count, then slots the loader does not read), one 20-byte record
// per bone (u16 rotation, translation and scale key counts, u16 rotation key size, three
// unread slots), then each bone's keys back to back: its rotation keys, its translation
// keys, its scale keys. A rotation key is a u32 time and either four signed bytes (key size
// 8, each byte / 127, normalised) or four f32 (any other key size, the stride between keys;
// used as stored). Translation and scale keys are f32 x, y, z and then the u32 time. Every
// track has at least one key and its keys ascend in time.
//
// The file bytes stay read-only: AnimData keeps the decoded header and one BoneAnim per
// bone record (counts and key positions), and each holds a reference on the file's memory
// range, so a counted range lives as long as they do.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"

namespace Gfx {

// One rotation key where it lies in the file: the time, then its payload.
class AnimQKey {
 public:
  static constexpr int kPackedSize = 8;
  static constexpr int kPlainSize = 20;

  explicit AnimQKey(const uint8_t* bytes) : bytes_(bytes) {}

  uint32_t GetTime() const;
  // Decodes the key; a key size of kPackedSize selects the packed form (normalised), any
  // other the plain one.
  void GetQuat(Math::Quat& out, int key_size) const;

 private:
  const uint8_t* bytes_;
};

// The three key tracks of one bone.
class BoneAnim {
 public:
  static constexpr size_t kRecordSize = 20;
  static constexpr size_t kVectorKeySize = 16;

  BoneAnim() = default;

  // Takes the counts of the record and places the tracks from `keys` on; returns the
  // position after the bone's keys. The record and keys must have been checked.
  const uint8_t* Pip(const uint8_t* record, const uint8_t* keys);

  // The track sampled at `time` (milliseconds): the key at or before it interpolated
  // towards the next one, the first key before the first, the last key past the last.
  // Rotations take the shorter arc and are normalised; vectors get w = 1.
  void GetQuat(unsigned int time, Math::Quat& out) const;
  void GetTranslation(unsigned int time, Math::Vector& out) const;
  void GetScale(unsigned int time, Math::Vector& out) const;

  int GetNumQKeys() const { return num_qkeys_; }
  int GetNumTKeys() const { return num_tkeys_; }
  int GetNumSKeys() const { return num_skeys_; }
  int GetQKeySize() const { return qkey_size_; }
  // The rotation key of that index, clamped to the track.
  AnimQKey GetQKey(int index) const;

 private:
  void get_vector(const uint8_t* keys, int count, unsigned int time, Math::Vector& out) const;

  uint16_t num_qkeys_ = 0;
  uint16_t num_tkeys_ = 0;
  uint16_t num_skeys_ = 0;
  uint16_t qkey_size_ = 0;
  const uint8_t* qkeys_ = nullptr;
  const uint8_t* tkeys_ = nullptr;
  const uint8_t* skeys_ = nullptr;
  Mem::RangeRef file_;
};

class AnimData : public Link::KeyedNode<AnimData>, public Spt::RefInterface<AnimData>, public Mem::Allocated {
 public:
  static constexpr size_t kHeaderSize = 52;

  // New key data over a loaded file, fixed up; null when the bytes are not a whole,
  // well-formed file (then nothing was taken and the bytes are the caller's as before).
  static AnimData* Load(std::span<const uint8_t> file);

  // Takes a reference on the file's memory; nothing is decoded yet. Name checksum 0, node
  // key unset, reference count 0.
  explicit AnimData(std::span<const uint8_t> file);
  ~AnimData() override;

  // Decodes the header and the bone records and places every bone's tracks. Returns the
  // position just after the last key (after the header for 0 bones), or null when the
  // file is malformed: cut short, a track without keys, or a plain key size under 20.
  const uint8_t* Pip();

  uint32_t GetDuration() const { return duration_; }
  int GetNumBones() const { return num_bones_; }
  // The bone record of that index, or null outside the bone count.
  const BoneAnim* GetBone(int index) const;

  // checksum32 of the file's base name, set by the loader.
  checksum32 GetChecksum() const { return checksum_; }
  void SetChecksum(checksum32 checksum) { checksum_ = checksum; }

 private:
  // The size the file's header, records and keys take, or 0 when they do not fit in it.
  static size_t measure(std::span<const uint8_t> file);
  void destroy_bones();

  std::span<const uint8_t> file_;
  Mem::RangeRef file_ref_;
  uint32_t duration_ = 0;
  uint16_t num_bones_ = 0;
  checksum32 checksum_ = 0;
  BoneAnim* bones_ = nullptr;
};

}  // namespace Gfx
