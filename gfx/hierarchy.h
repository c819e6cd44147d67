#pragma once
// One bone hierarchy of a skeleton file: its name, its bones in parent-before-child order,
// up to four named bone groups, and the animation banks created for it.
//
// File record (108 bytes, big-endian): 12 reserved bytes, u32 name checksum, s32 group
// count (0 to 4), four 20-byte group records (u32 name checksum, a 13-byte bone mask, 3
// bytes padding), an unread slot, s32 bone count. The bone records lie elsewhere in the
// file (see SkeletonData).

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "gfx/anim_bank.h"
#include "gfx/animation.h"
#include "gfx/bone.h"

namespace Gfx {

class Hierarchy : public Mem::Allocated {
 public:
  static constexpr size_t kRecordSize = 108;
  static constexpr int kMaxGroups = 4;
  static constexpr int kMaskSize = 13;

  // A named bone mask: bone i is in the group when bit (i mod 8) of byte (i div 8) is set.
  struct Group {
    bool HasBone(int index) const;

    checksum32 checksum = 0;
    uint8_t mask[kMaskSize] = {};
  };

  // The bone count of a hierarchy record, or -1 when the record is unsound: a group count
  // outside 0..kMaxGroups or a bone count outside 0..kMaxBones.
  static int CheckRecord(const uint8_t* record);

  // The hierarchy of an object without skeleton file: one bone "root" (no parent) and one
  // group "all" holding it.
  Hierarchy();
  // Over a checked file record: takes its name and groups and a reference on the file's
  // memory. The bones come with Pip.
  explicit Hierarchy(const uint8_t* record);
  // Destroys the bones and every bank.
  ~Hierarchy();
  Hierarchy(const Hierarchy&) = delete;
  Hierarchy& operator=(const Hierarchy&) = delete;

  // Builds the bones from the (checked) records at `bones`; returns the position after the
  // last, or null when memory runs out.
  const uint8_t* Pip(const uint8_t* bones);

  checksum32 GetChecksum() const { return checksum_; }
  int GetNumBones() const { return num_bones_; }
  const Bone* GetBone(int index) const { return index >= 0 && index < num_bones_ ? &bones_[index] : nullptr; }
  // The first bone with that name; 0 (the root) when none has it.
  int GetBoneIndex(checksum32 name) const;
  int GetNumGroups() const { return num_groups_; }
  const Group* GetGroup(int index) const { return index >= 0 && index < num_groups_ ? &groups_[index] : nullptr; }

  // The bank with that index, or null; its animation list, or null.
  AnimationBank* GetAnimBank(uint32_t index) const;
  Link::SortedList<Animation>* GetAnimList(uint32_t index) const;
  // The bank with that index, made when there is none, with one more reference taken;
  // null when memory runs out.
  AnimationBank* CreateAnimBank(uint32_t index);

 private:
  Link::List<AnimationBank> banks_;
  checksum32 checksum_ = 0;
  int num_groups_ = 0;
  Group groups_[kMaxGroups];
  int num_records_ = 0;  // the bone count of the file record, built by Pip
  int num_bones_ = 0;
  Bone* bones_ = nullptr;
  Mem::RangeRef file_;
};

}  // namespace Gfx
