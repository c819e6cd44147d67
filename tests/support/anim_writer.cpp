/*
 * Builds animation files with ByteBuilder in big-endian order. Each file is a 52-byte header
 * holding the duration and bone count, then a 20-byte record per bone with its key counts and
 * rotation key size, then each bone's rotation, translation and scale keys. LoadedAnim loads those
 * bytes into AnimData, gives it the name checksum, and hands it to a new Animation held by a
 * counted reference.
 */
#include "tests/support/anim_writer.h"

#include "tests/support/byte_builder.h"

namespace Support {

namespace {

constexpr uint8_t kUnread = 0xEE;
constexpr uint16_t kPackedKeySize = 8;
constexpr size_t kPlainKeyBytes = 20;

void write_vector_keys(ByteBuilder& out, const std::vector<AnimVectorKey>& keys) {
  // Each vector key takes 16 bytes: three floats and then the time, the reverse of the rotation
  // keys' time-first order.
  for (const AnimVectorKey& key : keys) out.F32(key.x).F32(key.y).F32(key.z).U32(key.time);
}

void write_keys(ByteBuilder& out, const AnimBoneDesc& bone) {
  if (!bone.packed_rotations.empty()) {
    for (const AnimPackedRotationKey& key : bone.packed_rotations) {
      // A packed key takes 8 bytes, matching kPackedKeySize: the time, then x, y, z and w as one
      // byte each.
      out.U32(key.time);
      for (int8_t component : {key.x, key.y, key.z, key.w}) out.U8(static_cast<uint8_t>(component));
    }
  } else {
    for (const AnimRotationKey& key : bone.rotations) {
      out.U32(key.time).F32(key.x).F32(key.y).F32(key.z).F32(key.w);
      // A plain key is 20 bytes of time and four floats, and a larger stride is filled out with
      // kUnread; a stride of 24 adds 4 bytes of 0xEE. A stride below 20 adds nothing, so the keys
      // are still written 20 bytes apart.
      if (bone.rotation_key_size > kPlainKeyBytes) out.Pad(bone.rotation_key_size - kPlainKeyBytes, kUnread);
    }
  }
  write_vector_keys(out, bone.translations);
  write_vector_keys(out, bone.scales);
}

}  // namespace

std::vector<uint8_t> WriteAnim(const AnimDesc& anim) {
  ByteBuilder out(Bytes::Order::Big);
  out.Pad(32, kUnread);
  out.U32(anim.duration);
  out.U16(static_cast<uint16_t>(anim.bones.size()));
  out.Pad(2, kUnread).Pad(12, kUnread);  // reserved, name checksum, record table, reserved
  for (const AnimBoneDesc& bone : anim.bones) {
    const bool packed = !bone.packed_rotations.empty();
    // A bone with any packed keys counts and writes only those, with key size 8 whatever
    // rotation_key_size holds; its plain rotations are not written at all.
    out.U16(static_cast<uint16_t>(packed ? bone.packed_rotations.size() : bone.rotations.size()));
    out.U16(static_cast<uint16_t>(bone.translations.size()));
    out.U16(static_cast<uint16_t>(bone.scales.size()));
    out.U16(packed ? kPackedKeySize : bone.rotation_key_size);
    out.Pad(12, kUnread);
  }
  // Keys follow only after every bone record, so a bone's keys start at 52 + 20 × bones, plus the
  // keys of the bones before it.
  for (const AnimBoneDesc& bone : anim.bones) write_keys(out, bone);
  return out.Take();
}

AnimBoneDesc StillBone(float x, float y, float z) {
  AnimBoneDesc bone;
  bone.rotations = {{0, 0.0f, 0.0f, 0.0f, 1.0f}};
  bone.translations = {{0, x, y, z}};
  bone.scales = {{0, 1.0f, 1.0f, 1.0f}};
  return bone;
}

LoadedAnim::LoadedAnim(const AnimDesc& desc, uint32_t name) : bytes(WriteAnim(desc)) {
  Gfx::AnimData* data = Gfx::AnimData::Load(bytes);
  // If the bytes don't load, no Animation is made and `animation` stays as it was constructed.
  if (data == nullptr) return;
  data->SetChecksum(name);
  auto* made = new Gfx::Animation;
  if (made == nullptr) {
    delete data;
    return;
  }
  made->SetData(data);
  animation = made;
}

}  // namespace Support
