/*
 * Reads, checks and converts compiled image blocks. The Info functions recognise a header by its
 * magic word read in either byte order, and report its fields in the order found. BlockView gives
 * bounded host-order reads and follows self-relative offsets, where a field's value is added to
 * the field's own position. Byte-order conversion takes two passes. A Walker visits every record
 * reachable from the header, claims each byte range in a scratch mark array, and notes which
 * fields need 32- or 64-bit swaps, refusing overlaps and out-of-block offsets. Only when the whole
 * walk succeeds does convert_marked swap the marked fields, so a refused block is left as it was.
 * The info maps can then be sorted once in host order and searched by binary search.
 */
#include "script/vm/qelvm_image_format.h"

#include <cstring>

#include "script/vm/vur_swap.h"

namespace Qelvm {

// Big-endian is tried first, so a magic that reads the same both ways is reported as big.
bool OrderOfMagic(const void* word, uint32_t magic, Bytes::Order& order) {
  if (Bytes::LoadBE32(word) == magic) {
    order = Bytes::Order::Big;
    return true;
  }
  if (Bytes::LoadLE32(word) == magic) {
    order = Bytes::Order::Little;
    return true;
  }
  return false;
}

xbool SuperHeader::Info(const void* bytes, int32_t& length, Bytes::Order* order) {
  Bytes::Order found;
  if (!bytes || !OrderOfMagic(bytes, kSuperMagic, found)) return false;
  // The length field is read in the order the magic revealed, not the host's.
  length = static_cast<int32_t>(Bytes::Load32(static_cast<const uint8_t*>(bytes) + kLength, found));
  if (order) *order = found;
  return true;
}

xbool ImageHeader::Info(const void* bytes, int32_t& size, float& version, Qel::ImageType& type,
                        Bytes::Order* order) {
  Bytes::Order found;
  if (!bytes || !OrderOfMagic(bytes, kImageMagic, found)) return false;
  const auto* b = static_cast<const uint8_t*>(bytes);
  size = static_cast<int32_t>(Bytes::Load32(b + kImageSize, found));
  version = Bytes::LoadF32(b + kVersion, found);
  type = static_cast<Qel::ImageType>(Bytes::Load32(b + kType, found));
  if (order) *order = found;
  return true;
}

xbool ImageInfoHeader::Info(const void* bytes, int32_t& size, float& version, Bytes::Order* order) {
  Bytes::Order found;
  if (!bytes || !OrderOfMagic(bytes, kInfoMagic, found)) return false;
  const auto* b = static_cast<const uint8_t*>(bytes);
  size = static_cast<int32_t>(Bytes::Load32(b + kInfoSize, found));
  version = Bytes::LoadF32(b + kVersion, found);
  if (order) *order = found;
  return true;
}

xbool IsImage(const void* memory) {
  Bytes::Order order;
  return memory && OrderOfMagic(memory, kSuperMagic, order);
}

// ---------------------------------------------------------------------------------------
// Bounded reads

uint32_t BlockView::Word(uint32_t at) const {
  // A read that would leave the block gives 0, which Follow and its callers take as an absent
  // offset.
  return Contains(at, 4) ? Bytes::Load32(base_ + at, kHostOrder) : 0;
}

uint64_t BlockView::Word64(uint32_t at) const {
  return Contains(at, 8) ? Bytes::Load64(base_ + at, kHostOrder) : 0;
}

bool BlockView::Follow(uint32_t field, uint32_t bytes, uint32_t& target) const {
  // Offsets count from the field's own position: a field at 0x40 holding 0x20 leads to 0x60.
  const uint32_t offset = Word(field);
  if (offset == 0 || !Contains(field, 4)) return false;
  const uint32_t place = field + offset;  // wraps like the 32-bit address arithmetic
  if (!Contains(place, bytes)) return false;
  target = place;
  return true;
}

BlockView::Table BlockView::TableAt(uint32_t at, uint32_t head, uint32_t stride) const {
  // The head must at least hold the count word.
  if (at == 0 || !Contains(at, head) || head < 4) return {};
  const uint64_t count = Word(at);
  // The count is widened to 64 bits so count * stride cannot overflow. The entries must fit in
  // what follows the head: with size 100, at 40, head 4 and stride 8, 56 bytes remain, so up to 7
  // entries pass.
  if (count * stride > size_ - at - head) return {};
  return {at, static_cast<uint32_t>(count)};
}

BlockView::Table BlockView::FollowTable(uint32_t field, uint32_t head, uint32_t stride) const {
  uint32_t at;
  return Follow(field, head, at) ? TableAt(at, head, stride) : Table{};
}

const char* BlockView::Text(uint32_t at) const {
  if (at >= size_) return nullptr;
  const uint8_t* text = base_ + at;
  // Text is returned only when a terminating zero lies before the block's end.
  return std::memchr(text, 0, size_ - at) ? reinterpret_cast<const char*>(text) : nullptr;
}

const char* BlockView::FollowText(uint32_t field) const {
  uint32_t at;
  return Follow(field, 1, at) ? Text(at) : nullptr;
}

bool CodeBytes(const BlockView& block, uint32_t at, uint32_t& first, uint32_t& count) {
  // A code record is a header with the byte count at kByteCount, then the bytes from kBytes; both
  // the header and the whole run of bytes must fit.
  if (!block.Contains(at, CodeImage::kBytes)) return false;
  const uint32_t bytes = block.Word(at + CodeImage::kByteCount);
  if (!block.Contains(at + CodeImage::kBytes, bytes)) return false;
  first = at + CodeImage::kBytes;
  count = bytes;
  return true;
}

const char* TableText(const BlockView& block, uint32_t field, int index) {
  const BlockView::Table table = block.FollowTable(field, WordTable::kEntries, WordTable::kStride);
  // A negative index turns into a huge unsigned value and is refused by the same test.
  if (static_cast<uint32_t>(index) >= table.count) return nullptr;
  return block.FollowText(table.at + WordTable::kEntries + WordTable::kStride * index);
}

BlockView ImageBlock(const uint8_t* header) {
  if (!header) return {};
  // The extent comes from the header's own size field read in host order, so the header must
  // already be in host order.
  return {header, Bytes::Load32(header + ImageHeader::kImageSize, kHostOrder)};
}

// ---------------------------------------------------------------------------------------
// Byte-order conversion

namespace {

// One mark byte per block byte. Bit 7: the byte belongs to a record already checked.
// Bits 0-1 at the first byte of a field: how it converts. Bits 2-6 at the first byte of
// a record: its layout, so a record reached again through another entry is known.
constexpr uint8_t kClaimed = 0x80;
// Bits 0-1 of a mark: raw, or swapped as a 32-bit or 64-bit field starting at that byte.
constexpr uint8_t kUnitMask = 0x03;
enum Unit : uint8_t { kRaw = 0, kSwap32 = 1, kSwap64 = 2 };

// Layouts are stored in five bits of a mark, so their values must stay below 32. Table kinds come
// last so that is_table is one comparison.
enum Layout : uint8_t {
  kImageHeaderLayout = 1,
  kModuleHeaderLayout,
  kExpressionHeaderLayout,
  kFunctionLayout,
  kVarLayout,
  kCodeLayout,
  kInfoHeaderLayout,
  // Tables: a count word first. Two tables of different kinds may share one empty table.
  kTextTableLayout,
  kData32TableLayout,
  kData64TableLayout,
  kFunctionTableLayout,
  kVarTableLayout,
  kParamTableLayout,
  kLineMapLayout,
  kColumnMapLayout,
  kStatementMapLayout,
};

bool is_table(uint8_t layout) { return layout >= kTextTableLayout; }

class Walker {
 public:
  // Fresh: newly claimed now. Seen: already claimed with the same layout, or a shared empty table.
  // Bad: outside the block or overlapping another record.
  enum class Claim { Fresh, Seen, Bad };

  Walker(const uint8_t* block, uint32_t size, Bytes::Order source, uint8_t* marks)
      : block_(block), size_(size), source_(source), marks_(marks) {}

  bool Image() {
    // The header must be claimed fresh at offset 0; everything else is reached from it.
    if (claim_words(0, ImageHeader::kSize / 4, kImageHeaderLayout) != Claim::Fresh) return false;
    if (!text_table(ImageHeader::kIdents) || !text_table(ImageHeader::kStrings)) return false;
    if (!word_table(ImageHeader::kData32, kData32TableLayout).ok) return false;
    if (!data64_table(ImageHeader::kData64)) return false;
    // The type is read in the block's present order, since nothing has been converted yet.
    switch (word(ImageHeader::kType)) {
      case Qel::ModuleImage:
        return module_header();
      case Qel::ExpressionImage:
        return expression_header();
      default:
        return true;  // refused by the type test that follows
    }
  }

  bool Info() {
    // The info header is walked the same way: its words, an optional file name, the source-line
    // texts, then three mapping tables.
    if (claim_words(0, ImageInfoHeader::kSize / 4, kInfoHeaderLayout) != Claim::Fresh) return false;
    if (!optional_text(ImageInfoHeader::kFileName)) return false;
    if (!text_table(ImageInfoHeader::kSourceLines)) return false;
    return map(ImageInfoHeader::kLineMap, LineMapping::kSize, kLineMapLayout) &&
           map(ImageInfoHeader::kColumnMap, ColumnMapping::kSize, kColumnMapLayout) &&
           map(ImageInfoHeader::kStatementMap, StatementMapping::kSize, kStatementMapLayout);
  }

 private:
  struct Found {
    bool ok;
    uint32_t at;  // 0 when absent
    uint32_t count;
    Claim claim;
  };

  // Written as bytes <= size_ - at so that at + bytes cannot overflow.
  bool inside(uint32_t at, uint64_t bytes) const { return at <= size_ && bytes <= size_ - at; }
  // Read in the block's present order; callers make sure the word is inside.
  uint32_t word(uint32_t at) const { return Bytes::Load32(block_ + at, source_); }

  // Where the offset field leads; `present` is false for an offset of 0. False when the
  // place is outside the block.
  bool follow(uint32_t field, uint32_t& target, bool& present) const {
    // Only the start of the target is checked against the block; callers check the full extent
    // before claiming it.
    const uint32_t offset = word(field);
    present = offset != 0;
    if (!present) return true;
    target = field + offset;
    return target < size_;
  }

  Claim claim(uint32_t at, uint32_t bytes, uint8_t layout) {
    if (!inside(at, bytes)) return Claim::Bad;
    const uint8_t start = marks_[at];
    // Reaching the same record twice must not mark its fields twice; a second swap would undo the
    // first.
    if (start & kClaimed) {
      const uint8_t held = (start >> 2) & 0x1F;
      if (held == layout) return Claim::Seen;
      // An empty table is only its count word: any kind of table reads it the same.
      if (is_table(held) && is_table(layout) && word(at) == 0) return Claim::Seen;
      return Claim::Bad;
    }
    for (uint32_t i = 0; i < bytes; ++i) {
      // A record starting on unclaimed bytes but running into a claimed one overlaps it and is
      // refused.
      if (marks_[at + i] & kClaimed) return Claim::Bad;
    }
    std::memset(marks_ + at, kClaimed, bytes);
    // The layout goes into bits 2-6 of the first byte, above the unit bits that unit() sets later.
    marks_[at] |= static_cast<uint8_t>(layout << 2);
    return Claim::Fresh;
  }
  void unit(uint32_t at, Unit kind) {
    // Only bits 0-1 change; the claim bit and the layout bits are kept.
    marks_[at] = static_cast<uint8_t>((marks_[at] & ~kUnitMask) | kind);
  }
  void words(uint32_t at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) unit(at + 4 * i, kSwap32);
  }
  Claim claim_words(uint32_t at, uint32_t count, uint8_t layout) {
    const Claim result = claim(at, count * 4, layout);
    // Swap units are set only on a fresh claim, so a revisit adds nothing.
    if (result == Claim::Fresh) words(at, count);
    return result;
  }

  // A count followed by `stride`-byte records of 32-bit words.
  Found table(uint32_t field, uint32_t stride, uint8_t layout) {
    uint32_t at = 0;
    bool present;
    if (!follow(field, at, present)) return {false, 0, 0, Claim::Bad};
    // An absent table is fine and reports Seen, so callers do not walk its entries.
    if (!present) return {true, 0, 0, Claim::Seen};
    if (!inside(at, 4)) return {false, 0, 0, Claim::Bad};
    // The count is read before any swapping, in the block's present order.
    const uint32_t count = word(at);
    const uint64_t bytes = 4 + uint64_t{count} * stride;
    if (!inside(at, bytes)) return {false, 0, 0, Claim::Bad};
    // With count 3 and stride 8, bytes is 28: seven words, the count word among them, are claimed
    // and marked to swap.
    const Claim result = claim_words(at, static_cast<uint32_t>(bytes / 4), layout);
    return {result != Claim::Bad, at, count, result};
  }
  Found word_table(uint32_t field, uint8_t layout) { return table(field, 4, layout); }

  bool text_at(uint32_t at) const { return at < size_ && std::memchr(block_ + at, 0, size_ - at); }
  bool optional_text(uint32_t field) const {
    uint32_t at = 0;
    bool present;
    return follow(field, at, present) && (!present || text_at(at));
  }

  bool text_table(uint32_t field) {
    const Found t = word_table(field, kTextTableLayout);
    if (!t.ok) return false;
    // A table that was Seen was already walked when first claimed.
    if (t.claim != Claim::Fresh) return true;
    for (uint32_t i = 0; i < t.count; ++i) {
      if (!optional_text(t.at + WordTable::kEntries + 4 * i)) return false;
    }
    return true;
  }

  bool data64_table(uint32_t field) {
    uint32_t at = 0;
    bool present;
    if (!follow(field, at, present)) return false;
    if (!present) return true;
    if (!inside(at, Data64TableImage::kEntries)) return false;
    const uint32_t count = word(at);
    // Unlike word tables, entries here start at kEntries and are 8 bytes each.
    const uint64_t bytes = Data64TableImage::kEntries + uint64_t{count} * Data64TableImage::kStride;
    if (!inside(at, bytes)) return false;
    const Claim result = claim(at, static_cast<uint32_t>(bytes), kData64TableLayout);
    if (result != Claim::Fresh) return result == Claim::Seen;
    unit(at, kSwap32);
    // Only the count word and the start of each entry are marked; any other head bytes stay raw.
    for (uint32_t i = 0; i < count; ++i) unit(at + Data64TableImage::kEntries + 8 * i, kSwap64);
    return true;
  }

  bool code_image(uint32_t field) {
    uint32_t at = 0;
    bool present;
    if (!follow(field, at, present)) return false;
    if (!present) return true;
    if (!inside(at, CodeImage::kBytes)) return false;
    // The first word is the byte count, which is read before conversion.
    const uint64_t bytes = CodeImage::kBytes + uint64_t{word(at)};
    if (!inside(at, bytes)) return false;
    const Claim result = claim(at, static_cast<uint32_t>(bytes), kCodeLayout);
    // Only the count word swaps; the code bytes are left raw.
    if (result == Claim::Fresh) unit(at, kSwap32);
    return result != Claim::Bad;
  }

  bool module_header() {
    // The module header lies right after the image header at a fixed offset, not through an offset
    // field.
    const uint32_t at = ImageHeader::kSize;
    if (claim_words(at, ModuleHeader::kSize / 4, kModuleHeaderLayout) != Claim::Fresh) return false;
    if (!optional_text(at + ModuleHeader::kSourcePath)) return false;
    return entries(at + ModuleHeader::kFunctions, kFunctionTableLayout, &Walker::function) &&
           entries(at + ModuleHeader::kVars, kVarTableLayout, &Walker::variable);
  }

  bool expression_header() {
    const uint32_t at = ImageHeader::kSize;
    // The expression header must be a fresh claim just after the image header.
    if (claim_words(at, ExpressionHeader::kSize / 4, kExpressionHeaderLayout) != Claim::Fresh) {
      return false;
    }
    return code_image(at + ExpressionHeader::kCode);
  }

  // A table of offsets to records, each record checked by `record`.
  bool entries(uint32_t field, uint8_t layout, bool (Walker::*record)(uint32_t)) {
    const Found t = word_table(field, layout);
    if (!t.ok) return false;
    if (t.claim != Claim::Fresh) return true;
    for (uint32_t i = 0; i < t.count; ++i) {
      uint32_t at = 0;
      bool present;
      // An offset leading outside the block fails the whole walk; an entry of 0 is skipped.
      if (!follow(t.at + WordTable::kEntries + 4 * i, at, present)) return false;
      if (present && !(this->*record)(at)) return false;
    }
    return true;
  }

  bool function(uint32_t at) {
    const Claim result = claim_words(at, FunctionImage::kSize / 4, kFunctionLayout);
    // A function reached again through another entry is accepted without a second check.
    if (result != Claim::Fresh) return result == Claim::Seen;
    // The parent is reached through the table itself, so its offset is not followed.
    return table(at + FunctionImage::kParams, ParamTableImage::kStride, kParamTableLayout).ok &&
           code_image(at + FunctionImage::kCode);
  }

  bool variable(uint32_t at) {
    // A variable record reached twice is accepted; only a bad claim fails.
    return claim_words(at, VarImage::kSize / 4, kVarLayout) != Claim::Bad;
  }

  bool map(uint32_t field, uint32_t stride, uint8_t layout) {
    return table(field, stride, layout).ok;
  }

  const uint8_t* block_;
  uint32_t size_;
  Bytes::Order source_;
  uint8_t* marks_;
};

// Runs only after a complete, successful walk; each marked byte starts a field, which is swapped
// in place.
void convert_marked(uint8_t* block, uint32_t size, const uint8_t* marks) {
  for (uint32_t i = 0; i < size; ++i) {
    switch (marks[i] & kUnitMask) {
      case kSwap32:
        VUR::Swap32(block + i);
        break;
      case kSwap64:
        VUR::Swap64(block + i);
        break;
      default:
        break;
    }
  }
}

xbool convert(uint8_t* block, uint32_t size, xbool foreign, VUR::Memory& scratch, xbool check_only,
              bool (Walker::*walk)()) {
  if (!block || size == 0) return false;
  // One mark byte per block byte, taken from the caller's scratch memory and given back before
  // returning.
  auto* marks = static_cast<uint8_t*>(scratch.Allocate(size, 0));
  if (!marks) return false;
  std::memset(marks, 0, size);
  // foreign chooses the order the block is read in while walking.
  Walker walker(block, size, foreign ? kForeignOrder : kHostOrder, marks);
  const bool good = (walker.*walk)();
  // With check_only the block is validated but not touched.
  if (good && !check_only) convert_marked(block, size, marks);
  scratch.Free(marks);
  return good;
}

}  // namespace

xbool ImageHeader::SwapByteOrder(uint8_t* block, uint32_t size, xbool foreign, VUR::Memory& scratch,
                                 xbool check_only) {
  // A block too small for the header is refused before any allocation.
  if (size < ImageHeader::kSize) return false;
  return convert(block, size, foreign, scratch, check_only, &Walker::Image);
}

xbool ImageInfoHeader::SwapByteOrder(uint8_t* block, uint32_t size, xbool foreign,
                                     VUR::Memory& scratch, xbool check_only) {
  if (size < ImageInfoHeader::kSize) return false;
  return convert(block, size, foreign, scratch, check_only, &Walker::Info);
}

// ---------------------------------------------------------------------------------------
// The info maps

namespace {

// Compares rather than subtracts, so extreme values cannot overflow.
int compare_words(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Sorts fixed-size records in place.
template <typename Less>
void sort_records(uint8_t* records, uint32_t count, uint32_t stride, Less less) {
  // The swap buffer is sized for a statement mapping, so no stride passed in may exceed
  // StatementMapping::kSize.
  uint8_t spare[StatementMapping::kSize];
  auto at = [&](uint32_t i) { return records + size_t{i} * stride; };
  HeapSort(
      count, [&](uint32_t i, uint32_t j) { return less(at(i), at(j)); },
      [&](uint32_t i, uint32_t j) {
        std::memcpy(spare, at(i), stride);
        std::memcpy(at(i), at(j), stride);
        std::memcpy(at(j), spare, stride);
      });
}

// Map records are read in host order, so sorting and searching must follow conversion.
int32_t host_int(const uint8_t* p) { return static_cast<int32_t>(Bytes::Load32(p, kHostOrder)); }

void sort_map(uint8_t* block, const BlockView& view, uint32_t field, uint32_t stride,
              bool (*less)(const uint8_t*, const uint8_t*)) {
  // An absent or out-of-bounds map is left alone.
  const BlockView::Table map = view.FollowTable(field, MapTable::kEntries, stride);
  if (map) sort_records(block + map.at + MapTable::kEntries, map.count, stride, less);
}

// Line and column maps are ordered by their first word, the key find_first_word searches for.
bool first_word_less(const uint8_t* a, const uint8_t* b) {
  return compare_words(host_int(a), host_int(b)) < 0;
}

bool statement_less(const uint8_t* a, const uint8_t* b) {
  // A sorts after B when it starts after B's start.
  return StatementMapping::Compare(a, host_int(b + StatementMapping::kStartLine),
                                   host_int(b + StatementMapping::kStartColumn)) < 0;
}

}  // namespace

// Gives 1 when the position comes before the record's start, -1 when it is after its end, and 0
// inside. For a record from 3:5 to 4:2, the position 3:4 gives 1, 4:3 gives -1, and 3:9 gives 0.
int StatementMapping::Compare(const uint8_t* record, int32_t line, int32_t column) {
  const int32_t start_line = host_int(record + kStartLine);
  const int32_t start_column = host_int(record + kStartColumn);
  const int32_t end_line = host_int(record + kEndLine);
  const int32_t end_column = host_int(record + kEndColumn);
  if (line < start_line || (line == start_line && column < start_column)) return 1;
  if (line > end_line || (line == end_line && column > end_column)) return -1;
  return 0;
}

void ImageInfoHeader::SortMaps(uint8_t* block, uint32_t size) {
  const BlockView view(block, size);
  const uint32_t flags = view.Word(kFlags);
  // The sorted flag makes this run only once per block.
  if (flags & kSorted) return;
  sort_map(block, view, kLineMap, LineMapping::kSize, first_word_less);
  sort_map(block, view, kColumnMap, ColumnMapping::kSize, first_word_less);
  sort_map(block, view, kStatementMap, StatementMapping::kSize, statement_less);
  // The flag is stored only after all three maps are sorted.
  Bytes::Store32(block + kFlags, flags | kSorted, kHostOrder);
}

namespace {

// Binary search for the record whose first word equals the key.
bool find_first_word(BlockView::Table map, const BlockView& block, uint32_t stride, int32_t key,
                     uint32_t& record) {
  int64_t low = 0;
  // Signed 64-bit bounds let an empty map start with high at -1, so the loop never runs and
  // nothing is found.
  int64_t high = int64_t{map.count} - 1;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    const uint32_t at = map.at + MapTable::kEntries + static_cast<uint32_t>(middle) * stride;
    const int order = compare_words(block.Int(at), key);
    if (order == 0) {
      record = at;
      return true;
    }
    if (order > 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return false;
}

}  // namespace

// Needs the line map sorted by SortMaps; the search assumes ascending first words.
bool LineMapImage::Find(const BlockView& block, BlockView::Table map, int32_t line,
                        uint32_t& record) {
  return find_first_word(map, block, LineMapping::kSize, line, record);
}

bool ColumnMapImage::Find(const BlockView& block, BlockView::Table map, uint32_t laddress,
                          uint32_t& record) {
  // The address is compared as a signed word, matching how the map was sorted.
  return find_first_word(map, block, ColumnMapping::kSize, static_cast<int32_t>(laddress), record);
}

int StatementMapImage::Find(const BlockView& block, BlockView::Table map, int32_t line,
                            int32_t column) {
  int64_t low = 0;
  int64_t high = int64_t{map.count} - 1;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    const uint32_t at =
        map.at + MapTable::kEntries + static_cast<uint32_t>(middle) * StatementMapping::kSize;
    // The map must be sorted by statement start for this search to hold.
    const int order = StatementMapping::Compare(block.Base() + at, line, column);
    if (order == 0) return static_cast<int>(middle);
    if (order > 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  // With no record holding the position, gives the index of the first record starting after it, or
  // -1 when there is none. Records 1:1-1:9 and 3:1-3:9 with query 2:0: middle 0 gives -1, so low
  // becomes 1. Middle 1 gives 1, so high becomes 0. The result is 1.
  return low < map.count ? static_cast<int>(low) : -1;
}

}  // namespace Qelvm
