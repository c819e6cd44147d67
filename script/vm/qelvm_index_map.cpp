/*
 * Builds and serves an image's index map as one block from fixed memory: the object first, then
 * the string, identifier and data32 id arrays back to back, then the data64 array at the next
 * 8-byte boundary. NewIndexMap sizes the block from the image's table counts, zeroes it, builds
 * the object in place, interns the texts through the machine, copies the constants and links the
 * map at the head of the bank. The destructor releases every nonzero interned id, and Delete runs
 * it and returns the block to fixed memory. The Get accessors raise a machine exception outside
 * their table, while the disassembler accessors answer null or 0.
 */
#include "script/vm/qelvm_index_map.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "script/vm/qelvm_images.h"

namespace Qelvm {

namespace {

// The low five bits of a value cell's tag hold its type.
constexpr uint32_t kTypeMask = 0x1F;
constexpr uint32_t kStringType = 5;
constexpr uint32_t kIdentType = 6;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
uint64_t round_up8(uint64_t bytes) { return (bytes + 7) & ~uint64_t{7}; }

// The block is aligned to at least 8, so the data64 array, which starts at a multiple of 8 from
// the block's start, is aligned for 64-bit reads.
unsigned block_flags() { return VUR::MemFlag::AlignAtLeast(0, 8); }

}  // namespace

IndexMapObject::IndexMapObject(IndexMapBank& bank, int strings, int idents, int data32, int data64,
                               uint32_t block_size)
    : bank_(bank),
      strings_(strings),
      idents_(idents),
      data32_(data32),
      data64_(data64),
      block_size_(block_size) {}

// Only nonzero ids are released; absent texts, and entries not reached when a build fails, are
// still 0 from the zeroed block.
IndexMapObject::~IndexMapObject() {
  ImageMachine& machine = bank_.Machine();
  for (int i = 0; i < strings_; ++i) {
    if (strings_array()[i]) machine.ReleaseString(strings_array()[i]);
  }
  for (int i = 0; i < idents_; ++i) {
    if (idents_array()[i]) machine.ReleaseIdent(idents_array()[i]);
  }
}

// The memory is fetched before the destructor runs, because the object's members may not be used
// once it has run.
void IndexMapObject::Delete() {
  VUR::Memory& memory = bank_.Machine().FixedMemory();
  this->~IndexMapObject();
  memory.Free(this);
}

uint64_t IndexMapObject::fixed_bytes() { return round_up8(sizeof(IndexMapObject)); }

uint64_t IndexMapObject::block_bytes(uint64_t strings, uint64_t idents, uint64_t data32,
                                     uint64_t data64) {
  // With a fixed part of 48 bytes, 3 strings, 2 identifiers, 0 data32 and 2 data64 entries: 48 +
  // 20 = 68, rounded to 72, plus 16 gives 88.
  return round_up8(fixed_bytes() + 4 * (strings + idents + data32)) + 8 * data64;
}

uint8_t* IndexMapObject::arrays() const {
  return reinterpret_cast<uint8_t*>(const_cast<IndexMapObject*>(this)) + fixed_bytes();
}
uint32_t* IndexMapObject::strings_array() const { return reinterpret_cast<uint32_t*>(arrays()); }
uint32_t* IndexMapObject::idents_array() const { return strings_array() + strings_; }
uint32_t* IndexMapObject::data32_array() const { return idents_array() + idents_; }
// This offset must be computed exactly as in block_bytes, or the array would fall outside the
// allocated block.
uint64_t* IndexMapObject::data64_array() const {
  const uint64_t offset =
      round_up8(fixed_bytes() + 4 * (uint64_t(strings_) + uint64_t(idents_) + uint64_t(data32_)));
  return reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(const_cast<IndexMapObject*>(this)) +
                                     offset);
}

// Raises with no thread; snprintf cuts the message to fit the 96 bytes.
bool IndexMapObject::in_range(int index, int count, const char* accessor) const {
  if (index >= 0 && index < count) return true;
  char message[96];
  std::snprintf(message, sizeof message, "Qelvm::IndexMap::%s() index out of range", accessor);
  bank_.Machine().RaiseException(nullptr, message);
  return false;
}

uint32_t IndexMapObject::GetString(int index) const {
  return in_range(index, strings_, "GetString") ? strings_array()[index] : 0;
}
uint32_t IndexMapObject::GetIdent(int index) const {
  return in_range(index, idents_, "GetIdent") ? idents_array()[index] : 0;
}
uint32_t IndexMapObject::GetData32(int index) const {
  return in_range(index, data32_, "GetData32") ? data32_array()[index] : 0;
}
uint64_t IndexMapObject::GetData64(int index) const {
  return in_range(index, data64_, "GetData64") ? data64_array()[index] : 0;
}

// For a type that is neither string nor identifier, table is null, so count is never used. A
// payload of 0 never matches, because 0 marks an absent entry. The search is a linear scan.
xbool IndexMapObject::References(uint32_t tag, uint32_t payload) const {
  const uint32_t type = tag & kTypeMask;
  const uint32_t* table = type == kStringType  ? strings_array()
                          : type == kIdentType ? idents_array()
                                               : nullptr;
  const int count = type == kStringType ? strings_ : idents_;
  if (!table || payload == 0) return false;
  for (int i = 0; i < count; ++i) {
    if (table[i] == payload) return true;
  }
  return false;
}

const char* IndexMapObject::IdentText(int index) const {
  if (index < 0 || index >= idents_) return nullptr;
  return bank_.Machine().IdentText(idents_array()[index]);
}

const char* IndexMapObject::StringText(int index) const {
  if (index < 0 || index >= strings_) return nullptr;
  return bank_.Machine().StringText(strings_array()[index]);
}

uint32_t IndexMapObject::Data32(int index) const {
  return index >= 0 && index < data32_ ? data32_array()[index] : 0;
}

uint64_t IndexMapObject::Data64(int index) const {
  return index >= 0 && index < data64_ ? data64_array()[index] : 0;
}

// The size is computed in 64 bits, so counts whose block would exceed UINT32_MAX fail as an
// allocation failure rather than wrapping to a small block.
IndexMapHandle IndexMapBank::NewIndexMap(const Qel::ImageInterface& image, Thread* thread) {
  const int strings = image.NumStrings();
  const int idents = image.NumIdents();
  const int data32 = image.NumData32();
  const int data64 = image.NumData64();
  const uint64_t bytes = IndexMapObject::block_bytes(strings, idents, data32, data64);
  void* block = bytes <= UINT32_MAX
                    ? machine_.FixedMemory().Allocate(static_cast<uint32_t>(bytes), block_flags())
                    : nullptr;
  if (!block) {
    machine_.RaiseException(thread, "Unable to allocate Qelvm::IndexMap");
    return {};
  }
  // Zeroing marks every entry absent, which lets the destructor of a half-built map release only
  // what was interned.
  std::memset(block, 0, static_cast<size_t>(bytes));
  auto* map = new (block)
      IndexMapObject(*this, strings, idents, data32, data64, static_cast<uint32_t>(bytes));

  // An absent entry stays 0, which names nothing; only a present text that cannot be
  // interned fails the load.
  const char* failed = nullptr;
  for (int i = 0; i < strings && !failed; ++i) {
    const char* text = image.GetString(i);
    if (!text) continue;
    map->strings_array()[i] = machine_.InternString(text);
    if (!map->strings_array()[i]) failed = "string";
  }
  for (int i = 0; i < idents && !failed; ++i) {
    const char* text = image.GetIdentString(i);
    if (!text) continue;
    map->idents_array()[i] = machine_.InternIdent(text);
    if (!map->idents_array()[i]) failed = "identifier";
  }
  // The map is not yet in the bank here, so Delete frees it without unlinking it, and it releases
  // the ids interned so far.
  if (failed) {
    map->Delete();
    ReportImageError(machine_, "Unable to intern an image %s.", failed);
    return {};
  }
  // Constants are copied only after every text has been interned.
  for (int i = 0; i < data32; ++i) map->data32_array()[i] = image.GetData32(i);
  for (int i = 0; i < data64; ++i) map->data64_array()[i] = image.GetData64(i);
  maps_.AddToHead(*map);
  return IndexMapHandle(map);
}

}  // namespace Qelvm
