/*
 * Checks a skeleton file's whole layout before decoding anything, then builds one Hierarchy per
 * record and has each fix up its own run of bone records in file order. Load calls measure,
 * constructs the data and calls Pip. Pip measures again, builds the hierarchies and walks the bone
 * table. Any failure destroys what was built, and lookups by name fall back to the first hierarchy
 * for checksum 0.
 */
#include "gfx/skeleton_data.h"

#include "core/bytes.h"

namespace Gfx {

namespace {

// The s32 hierarchy count follows the 32 reserved bytes.
constexpr size_t kHierarchyCountOffset = 32;

// With one hierarchy, 48 + 108 = 156 rounds up to 160.
uint64_t align_up(uint64_t offset, uint64_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

}  // namespace

SkeletonData* SkeletonData::Load(std::span<const uint8_t> file) {
  // A malformed file is rejected before any data object exists, so no reference is taken on its
  // memory.
  if (measure(file) == 0) return nullptr;
  auto* data = new SkeletonData(file);
  if (data == nullptr) return nullptr;
  if (data->Pip() == nullptr) {
    delete data;
    return nullptr;
  }
  return data;
}

SkeletonData::SkeletonData(std::span<const uint8_t> file)
    : Link::KeyedNode<SkeletonData>(this),
      Spt::RefInterface<SkeletonData>(this),
      file_(file),
      file_ref_(file.data()) {}

SkeletonData::~SkeletonData() { destroy_hierarchies(); }

size_t SkeletonData::measure(std::span<const uint8_t> file) {
  if (file.size() < kHeaderSize) return 0;
  const uint8_t* data = file.data();
  const int32_t num_hierarchies = static_cast<int32_t>(Bytes::LoadBE32(data + kHierarchyCountOffset));
  // The count is read as a signed big-endian word, and a negative count is rejected.
  if (num_hierarchies < 0) return 0;
  // Sizes are summed in 64 bits, so even the largest count cannot wrap before it is compared with
  // the file size.
  const uint64_t table_end = kHeaderSize + uint64_t{static_cast<uint32_t>(num_hierarchies)} * Hierarchy::kRecordSize;
  uint64_t end = align_up(table_end, kBoneTableAlignment);
  if (end > file.size()) return 0;
  for (int32_t h = 0; h < num_hierarchies; ++h) {
    const uint8_t* record = data + kHeaderSize + static_cast<size_t>(h) * Hierarchy::kRecordSize;
    // A negative result rejects the record; otherwise it is the hierarchy's bone count.
    const int num_bones = Hierarchy::CheckRecord(record);
    if (num_bones < 0) return 0;
    const uint64_t bones = end;
    // Each hierarchy's bones start where the previous one's ended.
    end += uint64_t{static_cast<uint32_t>(num_bones)} * Bone::kRecordSize;
    if (end > file.size()) return 0;
    for (int b = 0; b < num_bones; ++b) {
      // Every bone record is checked with its hierarchy's bone count, before any bytes are
      // decoded.
      if (!Bone::CheckRecord(data + bones + static_cast<size_t>(b) * Bone::kRecordSize, num_bones)) return 0;
    }
  }
  return static_cast<size_t>(end);
}

const uint8_t* SkeletonData::Pip() {
  // Any earlier hierarchies are dropped first, so Pip can run again on the same data.
  destroy_hierarchies();
  const size_t end = measure(file_);
  if (end == 0) return nullptr;
  const uint8_t* data = file_.data();
  // measure has already proved this count non-negative and its records whole.
  const int count = static_cast<int>(Bytes::LoadBE32(data + kHierarchyCountOffset));
  if (!build_hierarchies(data + kHeaderSize, count)) {
    destroy_hierarchies();
    return nullptr;
  }
  // The same aligned start of the bone table that measure computed.
  const uint8_t* bones = data + align_up(kHeaderSize + static_cast<uint64_t>(count) * Hierarchy::kRecordSize,
                                         kBoneTableAlignment);
  for (int i = 0; i < num_hierarchies_; ++i) {
    // Each hierarchy returns the position after its own bone records, which is where the next one
    // starts.
    bones = hierarchies_[i]->Pip(bones);
    if (bones == nullptr) {
      destroy_hierarchies();
      return nullptr;
    }
  }
  // With no hierarchies, the name checksum is left as it was.
  if (num_hierarchies_ >= 1) checksum_ = hierarchies_[0]->GetChecksum();
  return bones;
}

bool SkeletonData::build_hierarchies(const uint8_t* records, int count) {
  // Zero hierarchies allocate nothing.
  if (count == 0) return true;
  hierarchies_ = Mem::NewArray<Hierarchy*>(static_cast<size_t>(count));
  if (hierarchies_ == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    Hierarchy* hierarchy = new Hierarchy(records + static_cast<size_t>(i) * Hierarchy::kRecordSize);
    if (hierarchy == nullptr) return false;
    // The count grows one hierarchy at a time, so a failure part way destroys only the hierarchies
    // already built.
    hierarchies_[num_hierarchies_++] = hierarchy;
  }
  return true;
}

void SkeletonData::destroy_hierarchies() {
  for (int i = 0; i < num_hierarchies_; ++i) delete hierarchies_[i];
  Mem::DeleteArray(hierarchies_);
  hierarchies_ = nullptr;
  num_hierarchies_ = 0;
}

Hierarchy* SkeletonData::GetHierarchyByIndex(int index) const {
  return index >= 0 && index < num_hierarchies_ ? hierarchies_[index] : nullptr;
}

Hierarchy* SkeletonData::GetHierarchyByChecksum(checksum32 name) const {
  for (int i = 0; i < num_hierarchies_; ++i) {
    if (hierarchies_[i]->GetChecksum() == name) return hierarchies_[i];
  }
  return nullptr;
}

Hierarchy* SkeletonData::select(checksum32 name) const {
  // Name 0 picks the first hierarchy; any other name picks the first whose checksum matches.
  return name == 0 ? GetHierarchyByIndex(0) : GetHierarchyByChecksum(name);
}

Link::SortedList<Animation>* SkeletonData::GetAnimList(checksum32 hierarchy, uint32_t bank) const {
  Hierarchy* selected = select(hierarchy);
  return selected == nullptr ? nullptr : selected->GetAnimList(bank);
}

AnimationBank* SkeletonData::GetAnimBank(checksum32 hierarchy, uint32_t bank) const {
  Hierarchy* selected = select(hierarchy);
  return selected == nullptr ? nullptr : selected->GetAnimBank(bank);
}

AnimationBank* SkeletonData::CreateAnimBank(checksum32 hierarchy, uint32_t bank) {
  Hierarchy* selected = select(hierarchy);
  return selected == nullptr ? nullptr : selected->CreateAnimBank(bank);
}

}  // namespace Gfx
