#pragma once
// The compiled image format: the container's super header, the image block with its
// tables and records, and the image-info (debug) block. Nothing in a block is a pointer:
// every reference is a self-relative 32-bit offset (added to the address of the field
// itself, 0 = absent), and every position a debug map or a function records is a logical
// address, the byte offset from the first byte of the image header.
//
// The record types here are layouts, not structs over the bytes: they name the offsets
// of their fields, and every field is read through core/bytes.h. A bound block is in host
// order; BlockView reads it without ever leaving it.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/bytes.h"
#include "script/vm/vur_memory.h"
#include "script/vm/xbool.h"

namespace Qel {

enum ImageType : int { ModuleImage = 0, ExpressionImage = 1 };

}  // namespace Qel

namespace Qelvm {

inline constexpr Bytes::Order kHostOrder =
    std::endian::native == std::endian::big ? Bytes::Order::Big : Bytes::Order::Little;
inline constexpr Bytes::Order kForeignOrder =
    kHostOrder == Bytes::Order::Big ? Bytes::Order::Little : Bytes::Order::Big;

// The one version every block must carry, exactly.
inline constexpr float kImageVersion = 0.35f;
static_assert(std::bit_cast<uint32_t>(kImageVersion) == 0x3EB33333u);

// The magic words read as big-endian words: "VYXF", "QELM" and "DBG ".
inline constexpr uint32_t kSuperMagic = 0x56595846u;
inline constexpr uint32_t kImageMagic = 0x51454C4Du;
inline constexpr uint32_t kInfoMagic = 0x44424720u;

// The order a block is in, told by its magic word; false when the word is neither.
bool OrderOfMagic(const void* word, uint32_t magic, Bytes::Order& order);

struct SuperHeader {
  static constexpr uint32_t kMagic = 0;
  static constexpr uint32_t kLength = 4;
  static constexpr uint32_t kSize = 8;

  // Tests the magic in both orders; on success the total length in host order. The bytes
  // themselves are not touched.
  static xbool Info(const void* bytes, int32_t& length, Bytes::Order* order = nullptr);
};

struct ImageHeader {
  static constexpr uint32_t kMagic = 0;
  static constexpr uint32_t kImageSize = 4;
  static constexpr uint32_t kVersion = 8;
  static constexpr uint32_t kType = 12;
  static constexpr uint32_t kWord16 = 16;
  static constexpr uint32_t kWord20 = 20;
  static constexpr uint32_t kSourceCRC = 24;
  static constexpr uint32_t kIdents = 28;
  static constexpr uint32_t kStrings = 32;
  static constexpr uint32_t kData32 = 36;
  static constexpr uint32_t kData64 = 40;
  static constexpr uint32_t kSize = 44;

  static xbool Info(const void* bytes, int32_t& size, float& version, Qel::ImageType& type,
                    Bytes::Order* order = nullptr);

  // The one conversion of a whole block between foreign and host order, in place: from
  // the header through every table and record it reaches (the info block's from its own
  // header likewise). From foreign order when `foreign` is true (the direction the loader
  // uses), else into it. The whole layout is checked first (every offset, count and
  // size, each text terminated, no two records overlapping) and then every field is
  // converted exactly once, however many entries lead to its record; the pad word of the
  // 64-bit table and the code bytes are left alone. When the layout is bad, nothing is
  // converted and the answer is false. `check_only` checks a block without converting
  // it. The scratch memory lends one byte per block byte.
  static xbool SwapByteOrder(uint8_t* block, uint32_t size, xbool foreign, VUR::Memory& scratch,
                             xbool check_only = false);
};

struct ModuleHeader {
  static constexpr uint32_t kSourcePath = 0;
  static constexpr uint32_t kFunctions = 4;
  static constexpr uint32_t kVars = 8;
  static constexpr uint32_t kSize = 12;
};

struct ExpressionHeader {
  static constexpr uint32_t kMaxStackCells = 0;
  static constexpr uint32_t kCode = 4;
  static constexpr uint32_t kSize = 8;
};

// The tables of one word an entry: a count, then the entries (a self-relative offset from
// the entry itself, or a 32-bit constant).
struct WordTable {
  static constexpr uint32_t kCount = 0;
  static constexpr uint32_t kEntries = 4;
  static constexpr uint32_t kStride = 4;
};

// Entries lead to the texts of the image's identifiers and strings.
struct IdentTableImage : WordTable {};
struct StringTableImage : WordTable {};
// Entries are the 32-bit constants themselves.
struct Data32TableImage : WordTable {};
// The 64-bit constants start 8 bytes after the count; the word between is never read.
struct Data64TableImage {
  static constexpr uint32_t kCount = 0;
  static constexpr uint32_t kEntries = 8;
  static constexpr uint32_t kStride = 8;
};
// Entries lead to function images (the module body first, parents before children) and
// to variable images.
struct FunctionTableImage : WordTable {};
struct VarsTableImage : WordTable {};

struct FunctionImage {
  static constexpr uint32_t kFlags = 0;
  static constexpr uint32_t kIndex = 4;
  static constexpr uint32_t kMaxLocals = 8;
  static constexpr uint32_t kNumChildren = 12;
  static constexpr uint32_t kName = 16;
  static constexpr uint32_t kStartLine = 20;
  static constexpr uint32_t kStartColumn = 24;
  static constexpr uint32_t kEndLine = 28;
  static constexpr uint32_t kEndColumn = 32;
  static constexpr uint32_t kMaxStackCells = 36;
  static constexpr uint32_t kParams = 40;
  static constexpr uint32_t kParent = 44;
  static constexpr uint32_t kCode = 48;
  static constexpr uint32_t kSize = 52;

  static constexpr uint32_t kPrivate = 0x1;
  static constexpr uint32_t kNative = 0x2;
};

struct ParamInfoImage {
  static constexpr uint32_t kName = 0;
  static constexpr uint32_t kFlags = 4;
  static constexpr uint32_t kSize = 8;

  static constexpr uint32_t kConst = 0x1;
};

struct ParamTableImage {
  static constexpr uint32_t kCount = 0;
  static constexpr uint32_t kEntries = 4;
  static constexpr uint32_t kStride = ParamInfoImage::kSize;
};

struct CodeImage {
  static constexpr uint32_t kByteCount = 0;
  static constexpr uint32_t kBytes = 4;
};

struct VarImage {
  static constexpr uint32_t kName = 8;
  static constexpr uint32_t kSize = 12;
};

struct ImageInfoHeader {
  static constexpr uint32_t kMagic = 0;
  static constexpr uint32_t kInfoSize = 4;
  static constexpr uint32_t kVersion = 8;
  static constexpr uint32_t kFlags = 12;
  static constexpr uint32_t kSourceCRC = 16;
  static constexpr uint32_t kFileName = 20;
  static constexpr uint32_t kSourceLines = 24;
  static constexpr uint32_t kLineMap = 28;
  static constexpr uint32_t kColumnMap = 32;
  static constexpr uint32_t kStatementMap = 36;
  static constexpr uint32_t kSize = 40;

  // The three sortable maps are in order.
  static constexpr uint32_t kSorted = 0x2;

  static xbool Info(const void* bytes, int32_t& size, float& version,
                    Bytes::Order* order = nullptr);
  // As ImageHeader::SwapByteOrder, for an info block.
  static xbool SwapByteOrder(uint8_t* block, uint32_t size, xbool foreign, VUR::Memory& scratch,
                             xbool check_only = false);
  // Sorts the line, column and statement maps of a bound block unless it says they are
  // sorted, then says so.
  static void SortMaps(uint8_t* block, uint32_t size);
};

// Entries lead to the texts of source lines 1 to the count.
struct SourceLineMapImage : WordTable {};

// The maps of an info block: a count, then records of these sizes.
struct MapTable {
  static constexpr uint32_t kCount = 0;
  static constexpr uint32_t kEntries = 4;
};

struct LineMapping {
  static constexpr uint32_t kLine = 0;
  static constexpr uint32_t kFirst = 4;
  static constexpr uint32_t kLast = 8;
  static constexpr uint32_t kSize = 12;
};

struct ColumnMapping {
  static constexpr uint32_t kLAddress = 0;
  static constexpr uint32_t kColumn = 4;
  static constexpr uint32_t kSize = 8;
};

struct StatementMapping {
  static constexpr uint32_t kFunction = 0;
  static constexpr uint32_t kStartLine = 4;
  static constexpr uint32_t kStartColumn = 8;
  static constexpr uint32_t kEndLine = 12;
  static constexpr uint32_t kEndColumn = 16;
  static constexpr uint32_t kFirst = 20;
  static constexpr uint32_t kLast = 24;
  static constexpr uint32_t kSize = 28;

  // 1 when the record starts after the position, -1 when it ends before it, 0 when the
  // position lies inside (both ends inclusive). The record is in host order.
  static int Compare(const uint8_t* record, int32_t line, int32_t column);
};

// Heap sort of `count` items known by index. It stays inside the items whatever the
// comparison answers (containment makes the statement order no strict order).
template <typename Less, typename Swap>
void HeapSort(uint32_t count, Less less, Swap swap) {
  auto sift_down = [&](uint32_t root, uint32_t end) {
    while (2 * uint64_t{root} + 1 < end) {
      uint32_t child = 2 * root + 1;
      if (child + 1 < end && less(child, child + 1)) ++child;
      if (!less(root, child)) return;
      swap(root, child);
      root = child;
    }
  };
  if (count < 2) return;
  for (uint32_t i = count / 2; i-- > 0;) sift_down(i, count);
  for (uint32_t end = count - 1; end > 0; --end) {
    swap(0, end);
    sift_down(0, end);
  }
}

// Bounded reads of a bound block: every offset leads only to places inside the block, and
// every table read is one whose records all lie inside it.
class BlockView {
 public:
  struct Table {
    uint32_t at = 0;  // the count word; 0 with count 0 when the table is absent
    uint32_t count = 0;
    explicit operator bool() const { return at != 0; }
  };

  BlockView() = default;
  BlockView(const uint8_t* base, uint32_t size) : base_(base), size_(size) {}

  const uint8_t* Base() const { return base_; }
  uint32_t Size() const { return size_; }
  bool Contains(uint32_t at, uint32_t bytes) const { return at <= size_ && bytes <= size_ - at; }

  // 0 when the word does not lie inside.
  uint32_t Word(uint32_t at) const;
  int32_t Int(uint32_t at) const { return static_cast<int32_t>(Word(at)); }
  uint64_t Word64(uint32_t at) const;
  float Float(uint32_t at) const { return std::bit_cast<float>(Word(at)); }

  // Where the offset field at `field` leads, when it is set and `bytes` bytes lie there.
  bool Follow(uint32_t field, uint32_t bytes, uint32_t& target) const;
  // The table whose count word is at `at`: `head` bytes from the count to the first entry
  // and `stride` bytes an entry, all inside the block; absent otherwise.
  Table TableAt(uint32_t at, uint32_t head, uint32_t stride) const;
  // The same for the table the offset field leads to.
  Table FollowTable(uint32_t field, uint32_t head, uint32_t stride) const;
  // The terminated text at a place; null when it runs off the block.
  const char* Text(uint32_t at) const;
  // The text the offset field leads to; null when absent or unterminated.
  const char* FollowText(uint32_t field) const;

 private:
  const uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
};

// The code of a code image whose count word is at `at`: false when it does not lie
// inside the block.
bool CodeBytes(const BlockView& block, uint32_t at, uint32_t& first, uint32_t& count);
// Entry `index` of the text table that the offset field leads to; null when the index is
// not below the count or the entry is 0.
const char* TableText(const BlockView& block, uint32_t field, int index);
// The block of a bound image, from its header.
BlockView ImageBlock(const uint8_t* header);

// True when the memory starts with a super header in either order.
xbool IsImage(const void* memory);

// Searches of the sorted maps of a bound info block (tables of BlockView::TableAt with
// a 4-byte head).
struct LineMapImage {
  // The record of exactly that line.
  static bool Find(const BlockView& block, BlockView::Table map, int32_t line, uint32_t& record);
};
struct ColumnMapImage {
  // The record of exactly that logical address.
  static bool Find(const BlockView& block, BlockView::Table map, uint32_t laddress,
                   uint32_t& record);
};
struct StatementMapImage {
  // The index of the record holding the position; when none does, the index where the
  // search ended (the first record that starts after it), or -1 past the last record.
  static int Find(const BlockView& block, BlockView::Table map, int32_t line, int32_t column);
};

}  // namespace Qelvm
