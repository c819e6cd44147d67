/*
 * Loads compiled Qel images into the machine's fixed memory, checks and binds them, and answers
 * the host's questions about their functions, variables, constants and code. ImageBank is the
 * entry point: each load path checks the super header and the image header, makes an ImageObject
 * (over copied bytes when reading a file, over the caller's memory for MakeImage), calls Bind,
 * attaches any debug info that follows the image, and gives the image an index map before handing
 * out a handle. Until Bind succeeds the module and expression header offsets stay unset, and the
 * table accessors answer empty values. Images stay in the bank's list, newest first, until the
 * bank deletes them.
 */
#include "script/vm/qelvm_images.h"

#include <cstring>
#include <new>

#include "script/vm/qelvm_stack.h"

namespace Qelvm {

namespace {

// The open mode the machine asks its file system for; the host's file system reads it as
// a read.
constexpr unsigned kReadMode = 645;

// Image objects live in fixed memory, aligned to at least 8 bytes.
unsigned object_flags() { return VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, 8); }

}  // namespace

// `owned` decides whether the destructor frees the header bytes: true for bytes copied in by
// LoadImage, false for the caller's memory given to MakeImage.
ImageObject::ImageObject(ImageBank& bank, uint8_t* header, uint32_t capacity, xbool owned)
    : bank_(bank), owned_(owned), header_(header), capacity_(capacity) {}

// The info is detached first so that its back-reference no longer points here. The index map is
// dropped next, and the bytes are freed only when they were copied in.
ImageObject::~ImageObject() {
  SetInfo({});
  index_map_.Release();
  if (owned_) bank_.Machine().FixedMemory().Free(header_);
}

// The memory reference is taken before the destructor runs because bank_ cannot be reached
// afterwards. The object goes back to the fixed memory new_image took it from.
void ImageObject::Delete() {
  VUR::Memory& memory = bank_.Machine().FixedMemory();
  this->~ImageObject();
  memory.Free(this);
}

xbool ImageObject::Bind() {
  // bind_order stores only 0 or 1 in endian_, so once it has succeeded, later calls return true at
  // once.
  if (endian_ != 2) return true;
  if (!bind_order()) return false;
  // The type was checked before anything was converted.
  if (block().Int(ImageHeader::kType) == Qel::ExpressionImage) {
    expression_header_ = ImageHeader::kSize;
  } else {
    module_header_ = ImageHeader::kSize;
  }
  // A bad record clears both offsets, so the accessors treat the image as having no tables.
  if (const char* fault = record_fault()) {
    ReportImageError(bank_.Machine(), "%s", fault);
    module_header_ = 0;
    expression_header_ = 0;
    return false;
  }
  return true;
}

// A record's stack need is trusted when a frame is entered and its child count when its
// function is made: a need that is negative or beyond what a thread's stack can ever hold,
// or more children than the image has function records, refuses the whole image before
// anything is made from it.
const char* ImageObject::record_fault() const {
  constexpr const char* kStack = "Bad image: stack size out of range.";
  auto fits = [](int64_t value, int64_t most) { return value >= 0 && value <= most; };
  // An expression image has a single stack need and no function table to check.
  if (expression_header_) return fits(MaxStackCells(), Stack::kMaxCells) ? nullptr : kStack;
  const int functions = NumFunctions();
  for (int i = 0; i < functions; ++i) {
    Qel::FunctionImage record;
    // A record the table cannot reach is skipped here, not refused; GetFunctionImage answers false
    // for it later too.
    if (!GetFunctionImage(i, record)) continue;
    if (!fits(record.MaxStackCells(), Stack::kMaxCells)) return kStack;
    // A child count may equal the number of function records but not exceed it: with 5 records, 5
    // passes and 6 is refused.
    if (!fits(record.NumChildFunctions(), functions)) {
      return "Bad image: child function count out of range.";
    }
  }
  return nullptr;
}

xbool ImageObject::bind_order() {
  ImageMachine& machine = bank_.Machine();
  Bytes::Order order;
  // The magic decides the byte order the rest of the header is read in; a buffer shorter than the
  // header is refused before any of it is read.
  if (capacity_ < ImageHeader::kSize || !OrderOfMagic(header_, kImageMagic, order)) {
    ReportImageError(machine, "Data is not a Qel image file.");
    return false;
  }
  const bool foreign = order != kHostOrder;
  // The version is a float compared for exact equality.
  if (Bytes::LoadF32(header_ + ImageHeader::kVersion, order) != kImageVersion) {
    ReportImageError(machine, "Qel image is an incompatible version.");
    return false;
  }
  const auto size = static_cast<int32_t>(Bytes::Load32(header_ + ImageHeader::kImageSize, order));
  if (size < static_cast<int32_t>(ImageHeader::kSize)) {
    ReportImageError(machine, "Bad image header. Size is too small.");
    return false;
  }
  const uint32_t type = Bytes::Load32(header_ + ImageHeader::kType, order);
  if (type != Qel::ModuleImage && type != Qel::ExpressionImage) {
    ReportImageError(machine, "unknown image type");
    return false;
  }
  // Both orders go through the same checks of the layout, so an image loads the same way
  // whichever order it was written in; only a foreign one is converted.
  const bool fits = static_cast<uint32_t>(size) <= capacity_;
  if (!fits || !ImageHeader::SwapByteOrder(header_, static_cast<uint32_t>(size), foreign,
                                           machine.FixedMemory(), !foreign)) {
    ReportImageError(machine,
                     foreign ? "Unable to correct endianness of image file." : "Bad image layout.");
    return false;
  }
  size_ = static_cast<uint32_t>(size);
  // endian_ keeps the original order: 1 for big, 0 for little.
  endian_ = order == Bytes::Order::Big ? 1 : 0;
  return true;
}

// The offset is stored even when it lies outside the bound size, so only the result says whether
// it is usable.
xbool ImageObject::GetLAddress(const void* address, uint32_t& laddress) const {
  const auto distance = static_cast<const uint8_t*>(address) - header_;
  laddress = static_cast<uint32_t>(distance);
  return distance >= 0 && static_cast<uint64_t>(distance) < size_;
}

xbool ImageObject::GetAddress(uint32_t laddress, const void*& address) const {
  // The address is formed for any laddress; only the result says whether it lies inside the image.
  address = header_ + laddress;
  return laddress < size_;
}

int ImageObject::count(uint32_t field, uint32_t stride) const {
  return static_cast<int>(block().FollowTable(field, WordTable::kEntries, stride).count);
}

int ImageObject::NumData64() const {
  return static_cast<int>(
      block()
          .FollowTable(ImageHeader::kData64, Data64TableImage::kEntries, Data64TableImage::kStride)
          .count);
}

const char* ImageObject::GetIdentString(int index) const {
  return TableText(block(), ImageHeader::kIdents, index);
}

const char* ImageObject::GetString(int index) const {
  return TableText(block(), ImageHeader::kStrings, index);
}

// An index out of range, including a negative one that wraps to a huge unsigned value, answers 0,
// the same as a stored 0.
uint32_t ImageObject::GetData32(int index) const {
  const BlockView view = block();
  const BlockView::Table table =
      view.FollowTable(ImageHeader::kData32, Data32TableImage::kEntries, Data32TableImage::kStride);
  if (static_cast<uint32_t>(index) >= table.count) return 0;
  return view.Word(table.at + Data32TableImage::kEntries +
                   Data32TableImage::kStride * static_cast<uint32_t>(index));
}

uint64_t ImageObject::GetData64(int index) const {
  const BlockView view = block();
  const BlockView::Table table =
      view.FollowTable(ImageHeader::kData64, Data64TableImage::kEntries, Data64TableImage::kStride);
  if (static_cast<uint32_t>(index) >= table.count) return 0;
  // Same bounds rule as GetData32; a missing entry reads as 0.
  return view.Word64(table.at + Data64TableImage::kEntries +
                     Data64TableImage::kStride * static_cast<uint32_t>(index));
}

Qel::ImageType ImageObject::Type() const {
  return static_cast<Qel::ImageType>(block().Int(ImageHeader::kType));
}

void ImageObject::SetInfo(const Qel::ImageInfoHandle& info) {
  // The info may have been attached to another image since: its back-reference is then
  // that image's.
  auto* previous = static_cast<ImageInfoObject*>(info_.Get());
  if (previous && previous->Image() == this) previous->SetImage(nullptr);
  info_ = info;
  if (info_) static_cast<ImageInfoObject*>(info_.Get())->SetImage(this);
}

// The list is newest first, so Next walks to older images and Prev to newer ones.
Qel::ImageHandle ImageObject::Next() const {
  return Qel::ImageHandle(static_cast<ImageObject*>(older()));
}

Qel::ImageHandle ImageObject::Prev() const {
  return Qel::ImageHandle(static_cast<ImageObject*>(newer()));
}

const char* ImageObject::SourcePath() const {
  // Expression images have no source path and answer the empty text.
  if (!module_header_) return "";
  return block().FollowText(module_header_ + ModuleHeader::kSourcePath);
}

// Shared lookup for the module's function and variable tables. It reads the index-th entry and
// follows it to a record of `bytes` bytes, answering 0 for an expression image, an index outside
// the table, or an entry that does not lead to a whole record.
uint32_t ImageObject::table_record(uint32_t field, int index, uint32_t bytes) const {
  const BlockView view = block();
  const BlockView::Table table = view.FollowTable(field, WordTable::kEntries, WordTable::kStride);
  if (!module_header_ || static_cast<uint32_t>(index) >= table.count) return 0;
  uint32_t record;
  const uint32_t entry =
      table.at + WordTable::kEntries + WordTable::kStride * static_cast<uint32_t>(index);
  return view.Follow(entry, bytes, record) ? record : 0;
}

int ImageObject::NumFunctions() const {
  return module_header_
             ? count(module_header_ + ModuleHeader::kFunctions, FunctionTableImage::kStride)
             : 0;
}

xbool ImageObject::GetFunctionImage(int index, Qel::FunctionImage& function) const {
  const uint32_t record =
      table_record(module_header_ + ModuleHeader::kFunctions, index, FunctionImage::kSize);
  if (!record) return false;
  function = Qel::FunctionImage(header_, record);
  return true;
}

// A linear scan for the function whose body holds a logical address. The unsigned subtraction
// covers both ends in one test: with code at 200 of size 50, address 230 gives offset 30, 250
// gives 50 and fails, and 190 wraps to a huge value and fails.
xbool ImageObject::GetFunctionImage(uint32_t laddress, Qel::FunctionImage& function,
                                    uint32_t& offset) const {
  const int functions = NumFunctions();
  for (int i = 0; i < functions; ++i) {
    Qel::FunctionImage candidate;
    Qel::CodeImage code;
    if (!GetFunctionImage(i, candidate) || !candidate.GetBodyCodeImage(code)) continue;
    uint32_t first;
    GetLAddress(code.Address(), first);
    if (laddress - first < code.Size()) {
      function = candidate;
      offset = laddress - first;
      return true;
    }
  }
  return false;
}

const char* ImageObject::GetFunctionName(int index) const {
  Qel::FunctionImage function;
  return GetFunctionImage(index, function) ? function.Name() : "???";
}

int ImageObject::NumVars() const {
  return module_header_ ? count(module_header_ + ModuleHeader::kVars, VarsTableImage::kStride) : 0;
}

xbool ImageObject::GetVarImage(int index, Qel::VarImage& var) const {
  const uint32_t record =
      table_record(module_header_ + ModuleHeader::kVars, index, VarImage::kSize);
  if (!record) return false;
  var = Qel::VarImage(header_, record);
  return true;
}

const char* ImageObject::GetVarName(int index) const {
  Qel::VarImage var;
  return GetVarImage(index, var) ? var.Name() : "???";
}

// Only expression images have a single code block; module code is reached through each function.
xbool ImageObject::GetCodeImage(Qel::CodeImage& code) const {
  const BlockView view = block();
  uint32_t at, first, count;
  if (!expression_header_ ||
      !view.Follow(expression_header_ + ExpressionHeader::kCode, CodeImage::kBytes, at) ||
      !CodeBytes(view, at, first, count)) {
    return false;
  }
  code = Qel::CodeImage(header_ + at);
  return true;
}

int ImageObject::MaxStackCells() const {
  return expression_header_ ? block().Int(expression_header_ + ExpressionHeader::kMaxStackCells)
                            : 0;
}

// ---------------------------------------------------------------------------------------

Qel::ImageHandle ImageBank::FirstImage() const { return Qel::ImageHandle(images_.First()); }

ImageObject* ImageBank::new_image(uint8_t* header, uint32_t size, xbool owned) {
  // The object is put at the head of the list with a use count of 0, so a flush deletes it until
  // some handle acquires it.
  void* place = machine_.FixedMemory().Allocate(sizeof(ImageObject), object_flags());
  if (!place) return nullptr;
  auto* image = new (place) ImageObject(*this, header, size, owned);
  images_.AddToHead(*image);
  return image;
}

Qel::ImageHandle ImageBank::with_index_map(ImageObject& image) {
  // When the index map cannot be made, the empty handle is returned and the image stays in the
  // list unreferenced.
  IndexMapHandle map = maps_.NewIndexMap(image, nullptr);
  if (!map) return {};
  image.SetIndexMap(static_cast<IndexMapHandle&&>(map));
  return Qel::ImageHandle(&image);
}

// The reads go in a fixed order: super header, image header, image body, then the optional info.
Qel::ImageHandle ImageBank::LoadImage(const VUR::Handle<VUR::FileInterface>& file) {
  if (!machine_.IsReadyFor("LoadImage")) return {};
  if (!file) {
    ReportImageError(machine_, "NULL VUR::File pointer passed to Qel::Machine::LoadImage");
    return {};
  }
  // Every failure seeks back here, so the caller's file is left where it was.
  const int start = file->Position();
  auto fail = [&](const char* message) {
    if (message) ReportImageError(machine_, "%s", message);
    file->Seek(start, VUR::SeekStart);
    return Qel::ImageHandle();
  };
  uint8_t super[SuperHeader::kSize];
  if (file->Read(super, sizeof super) != sizeof super) return fail("Error trying to read image.");
  int32_t total;
  // total counts every byte from the super header's own start, image and info together.
  if (!SuperHeader::Info(super, total)) return fail("not a valid image file format");
  uint8_t head[ImageHeader::kSize];
  if (file->Read(head, sizeof head) != sizeof head) return fail("Error trying to read image.");
  int32_t size;
  float version;
  Qel::ImageType type;
  if (!ImageHeader::Info(head, size, version, type)) return fail("not a valid image file format");
  if (version != kImageVersion) return fail("Qel image is an incompatible version.");
  if (size < static_cast<int32_t>(ImageHeader::kSize)) {
    return fail("Bad image header. Size is too small.");
  }
  const int32_t rest = size - static_cast<int32_t>(ImageHeader::kSize);
  // Refused before allocating when the file cannot supply the rest of the image.
  if (!FileCanHold(*file, rest)) return fail("Read error while loading image file.");

  VUR::Memory& memory = machine_.FixedMemory();
  // The whole image, header included, goes into one block so that logical addresses count from its
  // first byte; the header already read is copied to the front.
  auto* bytes = static_cast<uint8_t*>(memory.Allocate(static_cast<uint32_t>(size), 0));
  if (!bytes) return fail("Failed to allocate memory for image file.");
  std::memcpy(bytes, head, sizeof head);
  if (file->Read(bytes + sizeof head, rest) != rest) {
    memory.Free(bytes);
    return fail("Read error while loading image file.");
  }
  // From here the image owns the bytes; when the object cannot be made they are freed by hand.
  ImageObject* image = new_image(bytes, static_cast<uint32_t>(size), true);
  if (!image) {
    memory.Free(bytes);
    return fail("Failed to allocate memory for image file.");
  }
  // A failed image stays unreferenced, with its bytes, until the next flush.
  if (!image->Bind()) return fail(nullptr);

  // Info is read only when debugging is on and total reaches past the image: with a total of 1,200
  // and 1,000 bytes consumed since start, 200 remain for it. A failed info load rewinds to just
  // after the image.
  const int after = file->Position();
  if (machine_.DebugLevel() > 0 && after - start < total) {
    Qel::ImageInfoHandle info = infos_.LoadImageInfo(file);
    if (info) {
      image->SetInfo(info);
    } else {
      file->Seek(after, VUR::SeekStart);
    }
  }
  Qel::ImageHandle loaded = with_index_map(*image);
  return loaded ? loaded : fail(nullptr);
}

Qel::ImageHandle ImageBank::LoadImage(const char* name) {
  if (!machine_.IsReadyFor("LoadImage")) return {};
  // A null or empty name is refused before the file system is asked.
  if (!name || !*name) {
    ReportImageError(machine_, "No filename passed to Qel::Machine::LoadImage");
    return {};
  }
  const VUR::Handle<VUR::FileInterface> file = machine_.OpenFile(name, kReadMode);
  if (!file) {
    ReportImageError(machine_, "Unable to open image '%s' for loading.", name);
    return {};
  }
  return LoadImage(file);
}

// The super header's total must lie between its own size and the given size. The image is then
// read through a file over exactly those total bytes, so its bytes are copied into owned memory.
Qel::ImageHandle ImageBank::LoadImage(const void* memory, uint32_t size) {
  if (!machine_.IsReadyFor("LoadImage")) return {};
  int32_t total;
  if (!memory || size < SuperHeader::kSize || !SuperHeader::Info(memory, total) ||
      total < static_cast<int32_t>(SuperHeader::kSize) || static_cast<uint32_t>(total) > size) {
    ReportImageError(machine_, "not a valid image file format");
    return {};
  }
  // Only read: the file never writes to the memory.
  VUR::RamFile ram(const_cast<void*>(memory), total);
  return LoadImage(VUR::Handle<VUR::FileInterface>(&ram));
}

// Uses the caller's memory in place: the image header starts right after the super header, the
// image never frees it, and binding converts a foreign image's bytes where they lie.
Qel::ImageHandle ImageBank::MakeImage(void* memory, uint32_t size) {
  if (!machine_.IsReadyFor("MakeImage")) return {};
  auto* bytes = static_cast<uint8_t*>(memory);
  int32_t total;
  if (!bytes || size < SuperHeader::kSize + ImageHeader::kSize ||
      !SuperHeader::Info(bytes, total) || total < 0 || static_cast<uint32_t>(total) > size) {
    ReportImageError(machine_, "not a valid image format");
    return {};
  }
  uint8_t* header = bytes + SuperHeader::kSize;
  int32_t image_size;
  float version;
  Qel::ImageType type;
  if (!ImageHeader::Info(header, image_size, version, type)) {
    ReportImageError(machine_, "not a valid image format");
    return {};
  }
  if (version != kImageVersion) {
    ReportImageError(machine_, "Qel image is an incompatible version.");
    return {};
  }
  if (image_size < static_cast<int32_t>(ImageHeader::kSize)) {
    ReportImageError(machine_, "Bad image header. Size is too small.");
    return {};
  }
  // end is where the image stops, counted from the super header's start and worked out in 64 bits.
  // An image of 1,000 bytes ends at SuperHeader::kSize + 1,000 and must not pass total.
  const int64_t end = int64_t{SuperHeader::kSize} + image_size;
  if (end > total) {
    ReportImageError(machine_, "not a valid image format");
    return {};
  }
  ImageObject* image = new_image(header, static_cast<uint32_t>(image_size), false);
  if (!image) {
    ReportImageError(machine_, "Failed to allocate memory for image.");
    return {};
  }
  // Bind reports its own errors.
  if (!image->Bind()) return {};
  // The bytes from end up to total are the image info, handed over in place.
  if (machine_.DebugLevel() > 0 && end < total) {
    Qel::ImageInfoHandle info =
        infos_.LoadImageInfo(bytes + end, static_cast<uint32_t>(total - end));
    if (info) image->SetInfo(info);
  }
  return with_index_map(*image);
}

}  // namespace Qelvm
