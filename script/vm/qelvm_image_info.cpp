/*
 * Loads an image-info container from a file, a named path or memory, copies the info block onto
 * the handle heap, places an ImageInfoObject for it in fixed memory at the head of the bank's
 * list, and binds it. Binding checks the magic, version and size, converts a foreign-order block
 * in place (a host-order one is only checked), sorts the maps, finds the four tables and builds
 * two heap indexes of record positions sorted by address range. Every query builds a fresh
 * BlockView from the handle, since the bytes may move, and keeps only offsets. The object answers
 * nothing useful while endian_ is 2, because size_ is then 0.
 */
#include "script/vm/qelvm_image_info.h"

#include <cstring>
#include <new>

#include "script/vm/qelvm_images.h"

namespace Qelvm {

namespace {

// The open mode the machine asks its file system for; the host's file system reads it as
// a read.
constexpr unsigned kReadMode = 645;

// Flags for placing an ImageInfoObject in fixed memory, asking for at least 8-byte alignment.
unsigned object_flags() { return VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, 8); }

// A record sorts before another when it starts lower, unless its range holds the other's
// start.
int compare_ranges(const BlockView& block, uint32_t a, uint32_t b, uint32_t first_field,
                   uint32_t last_field) {
  // Returns 0 when b's first address lies in a's inclusive range, which makes `less` false both
  // ways for such a pair. For example, a = [10,20] and b first 15 gives 0, while a = [10,12] and b
  // first 15 gives -1. The answer is not antisymmetric: a = [10,20], b = [15,16] gives 0, but
  // swapped it gives 1. HeapSort tolerates that.
  const uint32_t a_first = block.Word(a + first_field);
  const uint32_t a_last = block.Word(a + last_field);
  const uint32_t b_first = block.Word(b + first_field);
  if (a_first <= b_first && b_first <= a_last) return 0;
  return a_first < b_first ? -1 : 1;
}

}  // namespace

// size_ stays 0 until binding, so block() views no bytes and every Word read answers 0 until then.
ImageInfoObject::ImageInfoObject(ImageInfoBank& bank, VUR::MemHandle* bytes, uint32_t capacity)
    : bank_(bank), bytes_(bytes), capacity_(capacity) {}

// Frees both indexes and the info bytes. Handles that were never set, or were cleared by
// forget_maps, are skipped.
ImageInfoObject::~ImageInfoObject() {
  VUR::HBMemManager& heap = bank_.Machine().HandleHeap();
  for (VUR::MemHandle* handle : {lines_by_address_, statements_by_address_, bytes_}) {
    if (handle) heap.Free(handle->Block());
  }
}

// The fixed memory is fetched before destruction, since bank_ must not be used once the destructor
// has run.
void ImageInfoObject::Delete() {
  VUR::Memory& memory = bank_.Machine().FixedMemory();
  this->~ImageInfoObject();
  memory.Free(this);
}

// Before binding these read an empty view, so they give 0 and 0.0.
uint32_t ImageInfoObject::SourceCRC() const { return block().Word(ImageInfoHeader::kSourceCRC); }
float ImageInfoObject::Version() const { return block().Float(ImageInfoHeader::kVersion); }
int ImageInfoObject::Size() const { return static_cast<int>(size_); }

const char* ImageInfoObject::SourceFileName() const {
  const char* name = block().FollowText(ImageInfoHeader::kFileName);
  return name ? name : "???";
}

// Next moves to the older neighbour and Prev to the newer one; loads are added at the head.
Qel::ImageInfoHandle ImageInfoObject::Next() const {
  return Qel::ImageInfoHandle(static_cast<ImageInfoObject*>(older()));
}

Qel::ImageInfoHandle ImageInfoObject::Prev() const {
  return Qel::ImageInfoHandle(static_cast<ImageInfoObject*>(newer()));
}

// A bound object (endian_ 0 or 1) answers true at once. bind_order must come first: it sets size_,
// so later views cover the block, and it leaves the block in host order for SortMaps and the
// searches. An index failure resets the object to unbound through forget_maps.
xbool ImageInfoObject::Bind() {
  if (endian_ != 2) return true;
  if (!bind_order()) return false;
  ImageInfoHeader::SortMaps(bytes(), size_);
  const BlockView view = block();
  source_lines_ = view.FollowTable(ImageInfoHeader::kSourceLines, SourceLineMapImage::kEntries,
                                   SourceLineMapImage::kStride);
  line_map_ = view.FollowTable(ImageInfoHeader::kLineMap, MapTable::kEntries, LineMapping::kSize);
  column_map_ =
      view.FollowTable(ImageInfoHeader::kColumnMap, MapTable::kEntries, ColumnMapping::kSize);
  statement_map_ =
      view.FollowTable(ImageInfoHeader::kStatementMap, MapTable::kEntries, StatementMapping::kSize);
  if (!build_indexes()) {
    ReportImageError(bank_.Machine(), "Failed to allocate memory for image info file.");
    forget_maps();
    return false;
  }
  return true;
}

xbool ImageInfoObject::bind_order() {
  ImageMachine& machine = bank_.Machine();
  uint8_t* block = bytes();
  Bytes::Order order;
  // The capacity check comes before the magic read so that the whole header is readable.
  if (capacity_ < ImageInfoHeader::kSize || !OrderOfMagic(block, kInfoMagic, order)) {
    ReportImageError(machine, "Data is not a Qel image info file.");
    return false;
  }
  const bool foreign = order != kHostOrder;
  // The version must equal kImageVersion exactly; it is read in the block's own order before any
  // conversion.
  if (Bytes::LoadF32(block + ImageInfoHeader::kVersion, order) != kImageVersion) {
    ReportImageError(machine, "Qel image info is an incompatible version.");
    return false;
  }
  // A size with its top bit set reads as negative and is rejected as too small.
  const auto size = static_cast<int32_t>(Bytes::Load32(block + ImageInfoHeader::kInfoSize, order));
  if (size < static_cast<int32_t>(ImageInfoHeader::kSize)) {
    ReportImageError(machine, "Bad image info header. Size is too small.");
    return false;
  }
  const bool fits = static_cast<uint32_t>(size) <= capacity_;
  // A foreign block is checked and converted. A host-order block passes check_only, so it is only
  // checked. Either way nothing is changed when the layout is bad.
  if (!fits || !ImageInfoHeader::SwapByteOrder(block, static_cast<uint32_t>(size), foreign,
                                               machine.FixedMemory(), !foreign)) {
    ReportImageError(machine, foreign ? "Unable to correct endianness of image info file."
                                      : "Bad image info layout.");
    return false;
  }
  size_ = static_cast<uint32_t>(size);
  // endian_ records the order the block arrived in, not the host's order.
  endian_ = order == Bytes::Order::Big ? 1 : 0;
  return true;
}

// An empty map gets no index; its handle stays null, so find_by_address answers false for it. If
// the second build fails, the first index is still held until Bind's forget_maps frees it.
xbool ImageInfoObject::build_indexes() {
  if (line_map_.count) {
    lines_by_address_ =
        build_index(line_map_, LineMapping::kSize, LineMapping::kFirst, LineMapping::kLast);
    if (!lines_by_address_) return false;
  }
  if (statement_map_.count) {
    statements_by_address_ = build_index(statement_map_, StatementMapping::kSize,
                                         StatementMapping::kFirst, StatementMapping::kLast);
    if (!statements_by_address_) return false;
  }
  return true;
}

VUR::MemHandle* ImageInfoObject::build_index(BlockView::Table map, uint32_t stride, uint32_t first,
                                             uint32_t last) {
  VUR::HBMemManager& heap = bank_.Machine().HandleHeap();
  // One word per record, holding the record's position from the block start. Positions stay valid
  // when the bytes move.
  auto* entries = static_cast<uint32_t*>(heap.Allocate(map.count * 4, 0));
  if (!entries) return nullptr;
  for (uint32_t i = 0; i < map.count; ++i) {
    entries[i] = map.at + MapTable::kEntries + i * stride;
  }
  // The allocation may have moved the info bytes: read them afresh.
  const BlockView view = block();
  // Sorts positions by range start; a range that holds another's start does not sort before it.
  HeapSort(
      map.count,
      [&](uint32_t i, uint32_t j) {
        return compare_ranges(view, entries[i], entries[j], first, last) < 0;
      },
      [&](uint32_t i, uint32_t j) { std::swap(entries[i], entries[j]); });
  return heap.GetHandle(entries);
}

// Returns to the unbound state (endian_ 2, size_ 0) but keeps bytes_, which the destructor frees.
void ImageInfoObject::forget_maps() {
  VUR::HBMemManager& heap = bank_.Machine().HandleHeap();
  for (VUR::MemHandle** handle : {&lines_by_address_, &statements_by_address_}) {
    if (*handle) heap.Free((*handle)->Block());
    *handle = nullptr;
  }
  source_lines_ = line_map_ = column_map_ = statement_map_ = {};
  endian_ = 2;
  size_ = 0;
}

// Binary search by inclusive range over the sorted index. int64 bounds let count 0 give high = -1,
// and keep middle - 1 from wrapping. For example, ranges [0,9], [10,19], [20,29] with address 15:
// middle 1, 15 is not below 10 and not above 19, so the record is found.
bool ImageInfoObject::find_by_address(VUR::MemHandle* handle, uint32_t count, uint32_t first_field,
                                      uint32_t last_field, uint32_t laddress,
                                      uint32_t& record) const {
  const uint32_t* entries = index(handle);
  if (!entries) return false;
  const BlockView view = block();
  int64_t low = 0;
  int64_t high = int64_t{count} - 1;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    const uint32_t at = entries[middle];
    if (laddress < view.Word(at + first_field)) {
      high = middle - 1;
    } else if (laddress > view.Word(at + last_field)) {
      low = middle + 1;
    } else {
      record = at;
      return true;
    }
  }
  return false;
}

xbool ImageInfoObject::GetLineFromLAddress(uint32_t laddress, int& line) const {
  uint32_t record;
  // Set first so that every failure leaves -1. A stored line of 0 or less counts as none.
  line = -1;
  if (!find_by_address(lines_by_address_, line_map_.count, LineMapping::kFirst, LineMapping::kLast,
                       laddress, record)) {
    return false;
  }
  const int found = block().Int(record + LineMapping::kLine);
  if (found <= 0) return false;
  line = found;
  return true;
}

xbool ImageInfoObject::GetColumnFromLAddress(uint32_t laddress, int& column) const {
  uint32_t record;
  column = -1;
  // Column lookup needs an exact address match in the column map, not a range.
  if (!column_map_ || !ColumnMapImage::Find(block(), column_map_, laddress, record)) return false;
  const int found = block().Int(record + ColumnMapping::kColumn);
  if (found <= 0) return false;
  column = found;
  return true;
}

xbool ImageInfoObject::GetLineColumnFromLAddress(uint32_t laddress, int& line, int& column) const {
  // Preset here because a failed line lookup short-circuits and never writes the column.
  column = -1;
  return GetLineFromLAddress(laddress, line) && GetColumnFromLAddress(laddress, column);
}

xbool ImageInfoObject::GetLAddressFromLine(int line, uint32_t& first, uint32_t& last) const {
  uint32_t record;
  // first and last are untouched on failure.
  if (!line_map_ || !LineMapImage::Find(block(), line_map_, line, record)) return false;
  first = block().Word(record + LineMapping::kFirst);
  last = block().Word(record + LineMapping::kLast);
  return true;
}

const char* ImageInfoObject::GetSourceLine(int n) const {
  // Line n is entry n-1; for example n = 3 reads the word at at + 4 + 8. The answer is null when
  // the entry is absent or its text is unterminated.
  if (n < 1 || static_cast<uint32_t>(n) > source_lines_.count) return nullptr;
  return block().FollowText(source_lines_.at + SourceLineMapImage::kEntries +
                            SourceLineMapImage::kStride * static_cast<uint32_t>(n - 1));
}

xbool ImageInfoObject::GetStatementAtLAddress(uint32_t laddress,
                                              Qel::StatementImage& statement) const {
  uint32_t record;
  if (!find_by_address(statements_by_address_, statement_map_.count, StatementMapping::kFirst,
                       StatementMapping::kLast, laddress, record)) {
    return false;
  }
  statement = statement_at(record);
  return true;
}

xbool ImageInfoObject::GetFirstStatementAtPos(int line, int column,
                                              Qel::StatementImage& statement) const {
  if (!statement_map_) return false;
  // Find gives -1 past the last record; otherwise the record holding the position or the first one
  // after it.
  const int found = StatementMapImage::Find(block(), statement_map_, line, column);
  if (found < 0) return false;
  statement = statement_at(statement_record(static_cast<uint32_t>(found)));
  return true;
}

xbool ImageInfoObject::GetStatementAtPos(int line, int column,
                                         Qel::StatementImage& statement) const {
  Qel::StatementImage first;
  // Only a record that actually holds the position (Compare 0) is accepted here.
  if (!GetFirstStatementAtPos(line, column, first) ||
      StatementMapping::Compare(first.Record(), line, column) != 0) {
    return false;
  }
  statement = first;
  return true;
}

xbool ImageInfoObject::GetFunctionStatementAtPos(int function, int line, int column,
                                                 Qel::StatementImage& statement) const {
  Qel::StatementImage found;
  // The statement holding the position must also belong to the function.
  if (!GetStatementAtPos(line, column, found) || found.FunctionIndex() != function) return false;
  statement = found;
  return true;
}

xbool ImageInfoObject::GetFirstFunctionStatementAtPos(int function, int line, int column,
                                                      Qel::StatementImage& statement) const {
  if (!statement_map_) return false;
  const int found = StatementMapImage::Find(block(), statement_map_, line, column);
  if (found < 0) return false;
  // With an image attached and a function other than 0, the scan stops at the first record
  // belonging neither to the function nor to a descendant. Otherwise it runs to the end of the
  // map.
  const bool judge_children = image_ && function != 0;
  for (uint32_t i = static_cast<uint32_t>(found); i < statement_map_.count; ++i) {
    const Qel::StatementImage candidate = statement_at(statement_record(i));
    if (candidate.FunctionIndex() == function) {
      statement = candidate;
      return true;
    }
    if (judge_children && !IsChildFunction(function, candidate.FunctionIndex())) return false;
  }
  return false;
}

xbool ImageInfoObject::GetStatement(int index, Qel::StatementImage& statement) const {
  if (index < 0 || static_cast<uint32_t>(index) >= statement_map_.count) return false;
  statement = statement_at(statement_record(static_cast<uint32_t>(index)));
  return true;
}

// True for any ancestor, not only the direct parent; false when child is not in the image.
xbool ImageInfoObject::IsChildFunction(int parent, int child) const {
  Qel::FunctionImage function;
  if (!image_ || !image_->GetFunctionImage(child, function)) return false;
  // Parent offsets come from the file: a walk longer than the table is a loop.
  for (int steps = image_->NumFunctions(); steps > 0; --steps) {
    Qel::FunctionImage ancestor;
    if (!function.GetParentFunctionImage(ancestor)) return false;
    if (ancestor.Index() == parent) return true;
    function = ancestor;
  }
  return false;
}

// ---------------------------------------------------------------------------------------

Qel::ImageInfoHandle ImageInfoBank::FirstImageInfo() const {
  return Qel::ImageInfoHandle(infos_.First());
}

Qel::ImageInfoHandle ImageInfoBank::LoadImageInfo(const VUR::Handle<VUR::FileInterface>& file) {
  if (!machine_.IsReadyFor("LoadImageInfo")) return {};
  if (!file) {
    ReportImageError(machine_, "NULL VUR::File pointer passed to Qel::Machine::LoadImageInfo");
    return {};
  }
  // The starting position is kept so that every failure seeks the file back to it.
  const int start = file->Position();
  auto fail = [&](const char* message) {
    // A null message means the error was already reported, as Bind does.
    if (message) ReportImageError(machine_, "%s", message);
    file->Seek(start, VUR::SeekStart);
    return Qel::ImageInfoHandle();
  };
  uint8_t super[SuperHeader::kSize];
  if (file->Read(super, sizeof super) != sizeof super)
    return fail("Error trying to read image info.");
  int32_t total;
  // Both Info calls test the magic in either order and give lengths in host order, so the checks
  // here also hold for a foreign file before Bind converts it.
  if (!SuperHeader::Info(super, total)) return fail("not a valid image info file format");
  uint8_t head[ImageInfoHeader::kSize];
  if (file->Read(head, sizeof head) != sizeof head) return fail("Error trying to read image info.");
  int32_t size;
  float version;
  if (!ImageInfoHeader::Info(head, size, version))
    return fail("not a valid image info file format");
  if (version != kImageVersion) return fail("Qel image info is an incompatible version.");
  if (size < static_cast<int32_t>(ImageInfoHeader::kSize)) {
    return fail("Bad image info header. Size is too small.");
  }
  const int32_t rest = size - static_cast<int32_t>(ImageInfoHeader::kSize);
  // Checks that the file can supply the rest of the block before size bytes are allocated.
  if (!FileCanHold(*file, rest)) return fail("Read error while loading image info file.");

  VUR::HBMemManager& heap = machine_.HandleHeap();
  auto* bytes = static_cast<uint8_t*>(heap.Allocate(static_cast<uint32_t>(size), 0));
  if (!bytes) return fail("Failed to allocate memory for image info file.");
  // The header already read becomes the first bytes of the block, so only the rest is read.
  std::memcpy(bytes, head, sizeof head);
  if (file->Read(bytes + sizeof head, rest) != rest) {
    heap.Free(bytes);
    return fail("Read error while loading image info file.");
  }
  void* place = machine_.FixedMemory().Allocate(sizeof(ImageInfoObject), object_flags());
  if (!place) {
    heap.Free(bytes);
    return fail("Failed to allocate memory for image info file.");
  }
  auto* info =
      new (place) ImageInfoObject(*this, heap.GetHandle(bytes), static_cast<uint32_t>(size));
  // Listed before binding, so a failed bind leaves it in the bank rather than freeing it.
  infos_.AddToHead(*info);
  // A failed info stays unreferenced, with its bytes, until the next flush.
  if (!info->Bind()) return fail(nullptr);
  return Qel::ImageInfoHandle(info);
}

Qel::ImageInfoHandle ImageInfoBank::LoadImageInfo(const char* name) {
  if (!machine_.IsReadyFor("LoadImageInfo")) return {};
  if (!name || !*name) {
    ReportImageError(machine_, "No filename passed to Qel::Machine::LoadImageInfo");
    return {};
  }
  // Opened through the machine's file system; an empty name was rejected above.
  const VUR::Handle<VUR::FileInterface> file = machine_.OpenFile(name, kReadMode);
  if (!file) {
    ReportImageError(machine_, "Unable to open image info '%s' for loading.", name);
    return {};
  }
  return LoadImageInfo(file);
}

Qel::ImageInfoHandle ImageInfoBank::LoadImageInfo(const void* memory, uint32_t size) {
  if (!machine_.IsReadyFor("LoadImageInfo")) return {};
  int32_t total;
  // The container's total length must fit inside the given size. Only those total bytes are
  // exposed through the RamFile, and the file load copies them onto the handle heap.
  if (!memory || size < SuperHeader::kSize || !SuperHeader::Info(memory, total) ||
      total < static_cast<int32_t>(SuperHeader::kSize) || static_cast<uint32_t>(total) > size) {
    ReportImageError(machine_, "not a valid image info file format");
    return {};
  }
  // Only read: the file never writes to the memory.
  VUR::RamFile ram(const_cast<void*>(memory), total);
  return LoadImageInfo(VUR::Handle<VUR::FileInterface>(&ram));
}

}  // namespace Qelvm
