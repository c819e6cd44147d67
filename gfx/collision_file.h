#pragma once
// A model's collision file: the collision objects of its model objects and the extra
// collision records that the object layer looks up by name.
//
// Layout (big-endian):
//   0   u32  non-zero when object blocks follow
//   4   u32  number of object blocks (read only when the word before is non-zero)
//   8   8 bytes not read
//   16  the object blocks (gfx/collision.h, gfx/collision_tree.h), one after another
//   then u32 number of extra records, 12 bytes not read, and the records of 112 bytes
//       each; the word at byte 80 of a record is the checksum32 of its name
//
// The objects and records are used where the bytes lie; they must stay put and unchanged
// while the file is loaded. The objects hold the file's memory range alive.

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/mem.h"
#include "gfx/collision.h"

namespace Gfx {

class CollisionFile {
 public:
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kExtraHeaderSize = 16;
  static constexpr size_t kExtraRecordSize = 112;
  static constexpr size_t kExtraNameOffset = 80;

  // The object matching the block's type, fixed up; null for a block of another type, one
  // cut short by `end` or an inconsistent one. `next` receives where the next block begins.
  static ColObject* CreateObject(const uint8_t* block, const uint8_t* end, const uint8_t*& next);

  CollisionFile() = default;
  ~CollisionFile() { Clear(); }
  CollisionFile(const CollisionFile&) = delete;
  CollisionFile& operator=(const CollisionFile&) = delete;

  // Builds every object and finds the extra records. A file that is cut short, or holds a
  // block that cannot be read, is refused whole: false, and nothing is kept. A failed load
  // gives back every reference it took, so a counted memory range that nothing else holds
  // is then freed.
  bool Load(const uint8_t* data, size_t size);
  // Destroys the objects and forgets the records.
  void Clear();

  int GetNumObjects() const { return num_objects_; }
  ColObject* GetObject(int index) const;

  int GetNumExtraRecords() const { return num_extra_records_; }
  // The 112 bytes of record `index`, or null.
  const uint8_t* GetExtraRecord(int index) const;
  // The first record with that name checksum, or null.
  const uint8_t* FindExtraRecord(checksum32 name) const;

 private:
  bool read_objects(const uint8_t* data, const uint8_t* end, const uint8_t*& pos);
  bool read_extra_records(const uint8_t* pos, const uint8_t* end);

  ColObject** objects_ = nullptr;
  int num_objects_ = 0;
  const uint8_t* extra_records_ = nullptr;
  int num_extra_records_ = 0;
  Mem::RangeRef file_memory_;
};

}  // namespace Gfx
