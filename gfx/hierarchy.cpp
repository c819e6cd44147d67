/*
 * Builds and queries a skeleton's bone hierarchy. The record constructor reads the name, group
 * count and bone count from a big-endian file record and copies all four group records; Pip then
 * builds the bones from records lying elsewhere. The default constructor makes a one-bone
 * hierarchy instead. CheckRecord is to be run on a record first, so that the counts taken are in
 * range. Animation banks are found by index in a list, created on demand with a reference taken on
 * each request, and destroyed with the hierarchy.
 */
#include "gfx/hierarchy.h"

#include <cstring>

#include "core/bit_array.h"
#include "core/bytes.h"

namespace Gfx {

namespace {

// Hierarchy record fields.
constexpr size_t kChecksumOffset = 12;
constexpr size_t kGroupCountOffset = 16;
constexpr size_t kGroupsOffset = 20;
constexpr size_t kGroupRecordSize = 20;
constexpr size_t kBoneCountOffset = 104;

}  // namespace

bool Hierarchy::Group::HasBone(int index) const {
  return index >= 0 && index < kMaxBones && Spt::Bits::Test(mask, static_cast<uint32_t>(index));
}

int Hierarchy::CheckRecord(const uint8_t* record) {
  const int32_t num_groups = static_cast<int32_t>(Bytes::LoadBE32(record + kGroupCountOffset));
  const int32_t num_bones = static_cast<int32_t>(Bytes::LoadBE32(record + kBoneCountOffset));
  // Example: 2 groups and 30 bones return 30. A group count of 5 or a negative bone count returns
  // −1.
  if (num_groups < 0 || num_groups > kMaxGroups) return -1;
  if (num_bones < 0 || num_bones > kMaxBones) return -1;
  return num_bones;
}

Hierarchy::Hierarchy() : num_groups_(1) {
  groups_[0].checksum = kChecksumAll;
  // Bit 0 of byte 0 is set, so group "all" holds bone 0, the root.
  groups_[0].mask[0] = 1;
  bones_ = Mem::NewArray<Bone>(1);
  // If the allocation fails the hierarchy has no bones, but the group remains.
  if (bones_ == nullptr) return;
  num_bones_ = 1;
  bones_[0].name_ = kChecksumRoot;
  bones_[0].parent_index_ = -1;
}

Hierarchy::Hierarchy(const uint8_t* record)
    : checksum_(Bytes::LoadBE32(record + kChecksumOffset)),
      num_groups_(static_cast<int>(Bytes::LoadBE32(record + kGroupCountOffset))),
      num_records_(static_cast<int>(Bytes::LoadBE32(record + kBoneCountOffset))),
      file_(record) {
  // All four group records are copied even past the group count. GetGroup exposes only the first
  // num_groups_.
  for (int i = 0; i < kMaxGroups; ++i) {
    const uint8_t* group = record + kGroupsOffset + static_cast<size_t>(i) * kGroupRecordSize;
    groups_[i].checksum = Bytes::LoadBE32(group);
    std::memcpy(groups_[i].mask, group + 4, kMaskSize);
  }
}

Hierarchy::~Hierarchy() {
  Mem::DeleteArray(bones_);
  banks_.DestroyContents();
}

const uint8_t* Hierarchy::Pip(const uint8_t* bones) {
  // A record with no bones allocates nothing and returns its input unchanged.
  if (num_records_ == 0) return bones;
  bones_ = Mem::NewArray<Bone>(static_cast<size_t>(num_records_));
  if (bones_ == nullptr) return nullptr;
  num_bones_ = num_records_;
  // Each bone reads its record and returns the position after it, so the records are consumed in
  // order.
  for (int i = 0; i < num_bones_; ++i) bones = bones_[i].Pip(bones);
  return bones;
}

int Hierarchy::GetBoneIndex(checksum32 name) const {
  for (int i = 0; i < num_bones_; ++i) {
    if (bones_[i].GetChecksum() == name) return i;
  }
  // A miss also returns 0, the same as a match on the first bone.
  return 0;
}

AnimationBank* Hierarchy::GetAnimBank(uint32_t index) const {
  for (AnimationBank* bank : banks_) {
    if (bank->GetIndex() == index) return bank;
  }
  return nullptr;
}

Link::SortedList<Animation>* Hierarchy::GetAnimList(uint32_t index) const {
  AnimationBank* bank = GetAnimBank(index);
  return bank == nullptr ? nullptr : &bank->GetAnimList();
}

AnimationBank* Hierarchy::CreateAnimBank(uint32_t index) {
  AnimationBank* bank = GetAnimBank(index);
  if (bank == nullptr) {
    bank = new AnimationBank(index);
    if (bank == nullptr) return nullptr;
    banks_.Append(bank);
  }
  // A reference is taken both for a new bank and for an existing one, so every call adds one.
  bank->Acquire();
  return bank;
}

}  // namespace Gfx
