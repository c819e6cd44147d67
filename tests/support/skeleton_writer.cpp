/*
 * Lays out a big-endian skeleton file with ByteBuilder. A 48-byte header holds the hierarchy
 * count. A 108-byte record follows for each hierarchy, each with four 20-byte group slots giving a
 * name and a bone mask. The file is then padded to 16 bytes, and every bone record of every
 * hierarchy follows as 320 bytes each, in order. Bytes outside the described fields are filled
 * with kUnread.
 */
#include "tests/support/skeleton_writer.h"

#include <algorithm>

#include "tests/support/byte_builder.h"

namespace Support {

namespace {

constexpr uint8_t kUnread = 0xEE;
constexpr size_t kMaxGroups = 4;
constexpr size_t kMaskSize = 13;

void write_group(ByteBuilder& out, const SkeletonGroupDesc* group) {
  uint8_t mask[kMaskSize] = {};
  if (group != nullptr) {
    // bone / 8 picks the byte and bone % 8 the bit: bone 10 sets bit 2 of mask[1], and 13 bytes
    // cover indices 0 to 103.
    for (int bone : group->bones) mask[bone / 8] |= static_cast<uint8_t>(1u << (bone % 8));
  }
  // An empty slot writes name 0 and an all-clear mask.
  out.U32(group == nullptr ? 0 : group->name).Raw(mask, kMaskSize).Pad(3, kUnread);
}

void write_hierarchy(ByteBuilder& out, const SkeletonHierarchyDesc& hierarchy) {
  // Groups past the fourth are dropped, and the count written is the clamped one.
  const size_t num_groups = std::min(hierarchy.groups.size(), kMaxGroups);
  out.Pad(12, kUnread);
  out.U32(hierarchy.name);
  out.S32(static_cast<int32_t>(num_groups));
  for (size_t i = 0; i < kMaxGroups; ++i) write_group(out, i < num_groups ? &hierarchy.groups[i] : nullptr);
  out.Pad(4, kUnread);
  // Only the count is written here; this hierarchy's bone records follow after all hierarchy
  // records.
  out.S32(static_cast<int32_t>(hierarchy.bones.size()));
}

void write_bone(ByteBuilder& out, const SkeletonBoneDesc& bone) {
  out.Pad(20, kUnread);
  out.U32(bone.name).U32(bone.parent).U32(bone.flags);
  out.Pad(256 + 16 + 2, kUnread);  // matrices, floats, reserved
  out.S16(bone.mirror);
  out.Pad(12, kUnread);
}

}  // namespace

std::vector<uint8_t> WriteSkeleton(const std::vector<SkeletonHierarchyDesc>& hierarchies) {
  ByteBuilder out(Bytes::Order::Big);
  out.Pad(32, kUnread);
  out.S32(static_cast<int32_t>(hierarchies.size()));
  out.Pad(12, kUnread);  // hierarchy table, name checksum, reserved
  for (const SkeletonHierarchyDesc& hierarchy : hierarchies) write_hierarchy(out, hierarchy);
  // With one hierarchy the records end at 48 + 108 = 156, so four pad bytes put the first bone
  // record at 160.
  out.Align(16, kUnread);
  for (const SkeletonHierarchyDesc& hierarchy : hierarchies) {
    for (const SkeletonBoneDesc& bone : hierarchy.bones) write_bone(out, bone);
  }
  return out.Take();
}

}  // namespace Support
