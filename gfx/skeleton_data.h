#pragma once
// The shared data of a skeleton file: its bone hierarchies, each with its bones, bone
// groups and animation banks.
//
// File layout (big-endian): a 48-byte header (32 reserved bytes, s32 hierarchy count, then
// slots the loader does not read), one 108-byte record per hierarchy, padding up to the
// next multiple of 16 from the start of the file, then the 320-byte bone records of
// hierarchy 0, those of hierarchy 1, and so on.
//
// The file bytes stay read-only: the data, each hierarchy and each of its bones keep what
// they decoded and a reference on the file's memory range, so a counted range lives as
// long as they do.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/anim_bank.h"
#include "gfx/animation.h"
#include "gfx/hierarchy.h"

namespace Gfx {

class SkeletonData : public Link::KeyedNode<SkeletonData>,
                     public Spt::RefInterface<SkeletonData>,
                     public Mem::Allocated {
 public:
  static constexpr size_t kHeaderSize = 48;
  static constexpr size_t kBoneTableAlignment = 16;

  // New data over a loaded file, fixed up; null when the bytes are not a whole,
  // well-formed file (then nothing was taken and the bytes are the caller's as before).
  static SkeletonData* Load(std::span<const uint8_t> file);

  // Takes a reference on the file's memory; nothing is decoded yet. Name checksum 0, node
  // key unset, reference count 0.
  explicit SkeletonData(std::span<const uint8_t> file);
  ~SkeletonData() override;

  // Builds the hierarchies and their bones; the name checksum becomes the first
  // hierarchy's. Returns the position after the last bone record, or null when the file is
  // malformed (cut short, a negative count, more than four groups or more than kMaxBones
  // bones in a hierarchy, a mirror index that is no bone) or memory runs out.
  const uint8_t* Pip();

  int GetNumHierarchies() const { return num_hierarchies_; }
  // Null outside the hierarchy count.
  Hierarchy* GetHierarchyByIndex(int index) const;
  // The first hierarchy with that name, or null.
  Hierarchy* GetHierarchyByChecksum(checksum32 name) const;

  // These act on the named hierarchy, or on the first for name 0; null when there is none.
  Link::SortedList<Animation>* GetAnimList(checksum32 hierarchy, uint32_t bank) const;
  AnimationBank* GetAnimBank(checksum32 hierarchy, uint32_t bank) const;
  AnimationBank* CreateAnimBank(checksum32 hierarchy, uint32_t bank);

  checksum32 GetChecksum() const { return checksum_; }
  void SetChecksum(checksum32 checksum) { checksum_ = checksum; }

 private:
  // The size the header, hierarchy records, padding and bone records take, or 0 when the
  // file is malformed.
  static size_t measure(std::span<const uint8_t> file);
  Hierarchy* select(checksum32 name) const;
  bool build_hierarchies(const uint8_t* records, int count);
  void destroy_hierarchies();

  std::span<const uint8_t> file_;
  Mem::RangeRef file_ref_;
  int num_hierarchies_ = 0;
  Hierarchy** hierarchies_ = nullptr;
  checksum32 checksum_ = 0;
};

}  // namespace Gfx
