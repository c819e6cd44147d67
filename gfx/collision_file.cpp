/*
 * Parses a collision file in place: a 16-byte header, a run of object blocks each turned into a
 * ColObject of its type, then a table of fixed-size extra records used where they lie. Load either
 * keeps everything or, on any failure, clears back to empty.
 */
#include "gfx/collision_file.h"

#include <utility>

#include "core/bytes.h"
#include "gfx/collision_tree.h"

namespace Gfx {

ColObject* CollisionFile::CreateObject(const uint8_t* block, const uint8_t* end, const uint8_t*& next) {
  // next is nulled first, so every failure path leaves it null.
  next = nullptr;
  // The type word lies inside the header, so a full header must remain before it is read.
  if (end - block < static_cast<ptrdiff_t>(ColObject::kHeaderSize)) return nullptr;
  ColObject* object = nullptr;
  switch (Bytes::LoadBE32(block + ColObject::kTypeOffset)) {
    case ColObject::kFaceList:
      object = new ColObjectFaceList();
      break;
    case ColObject::kBspTree:
      object = new ColObjectBspTree();
      break;
    default:
      return nullptr;
  }
  if (object == nullptr) return nullptr;
  next = object->Pip(block, end);
  if (next == nullptr) {
    // A block that fails to decode is deleted here, so the caller never receives a half-read
    // object.
    delete object;
    return nullptr;
  }
  return object;
}

bool CollisionFile::Load(const uint8_t* data, size_t size) {
  // Held from the start, so that dropping what was loaded before cannot free these bytes.
  Mem::RangeRef hold(data);
  Clear();
  if (data == nullptr || size < kHeaderSize) return false;
  const uint8_t* end = data + size;
  const uint8_t* pos = data + kHeaderSize;
  if (!read_objects(data, end, pos) || !read_extra_records(pos, end)) {
    Clear();
    return false;
  }
  file_memory_ = std::move(hold);
  return true;
}

bool CollisionFile::read_objects(const uint8_t* data, const uint8_t* end, const uint8_t*& pos) {
  // A zero first word means there are no object blocks, and the extra records start right after
  // the header.
  if (Bytes::LoadBE32(data) == 0) return true;
  const uint32_t count = Bytes::LoadBE32(data + 4);
  // Every block holds at least its header, so a larger count cannot be right.
  if (count > static_cast<size_t>(end - pos) / ColObject::kHeaderSize) return false;
  if (count == 0) return true;
  objects_ = Mem::NewArray<ColObject*>(count);
  if (objects_ == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // pos is passed both as the block start, by value, and as the next-block output, so each call
    // moves pos past the block it read.
    ColObject* object = CreateObject(pos, end, pos);
    if (object == nullptr) return false;
    // num_objects_ grows with each object built, so Clear after a failure part way through deletes
    // exactly those objects.
    objects_[num_objects_++] = object;
  }
  return true;
}

bool CollisionFile::read_extra_records(const uint8_t* pos, const uint8_t* end) {
  if (end - pos < static_cast<ptrdiff_t>(kExtraHeaderSize)) return false;
  const uint32_t count = Bytes::LoadBE32(pos);
  pos += kExtraHeaderSize;
  // Dividing the remaining bytes by the record size keeps this check from overflowing.
  if (count > static_cast<size_t>(end - pos) / kExtraRecordSize) return false;
  extra_records_ = pos;
  num_extra_records_ = static_cast<int>(count);
  return true;
}

void CollisionFile::Clear() {
  for (int i = 0; i < num_objects_; ++i) delete objects_[i];
  Mem::DeleteArray(objects_);
  objects_ = nullptr;
  num_objects_ = 0;
  extra_records_ = nullptr;
  num_extra_records_ = 0;
  file_memory_.Reset();
}

ColObject* CollisionFile::GetObject(int index) const {
  return index >= 0 && index < num_objects_ ? objects_[index] : nullptr;
}

const uint8_t* CollisionFile::GetExtraRecord(int index) const {
  if (index < 0 || index >= num_extra_records_) return nullptr;
  return extra_records_ + static_cast<size_t>(index) * kExtraRecordSize;
}

// A linear scan: when names repeat, the first record wins.
const uint8_t* CollisionFile::FindExtraRecord(checksum32 name) const {
  for (int i = 0; i < num_extra_records_; ++i) {
    const uint8_t* record = GetExtraRecord(i);
    if (Bytes::LoadBE32(record + kExtraNameOffset) == name) return record;
  }
  return nullptr;
}

}  // namespace Gfx
