/*
 * Implements the counted FileDataRef handle and the parts of WADFile common to every archive kind:
 * joining the zone's list at construction, checking and byte-order fixing an archive header,
 * naming by path with a CRC checksum, and the callback that ends SetData.
 */
#include "core/wad_file.h"

#include <cstring>
#include <utility>

namespace Wad {

FileDataRef& FileDataRef::operator=(const FileDataRef& other) {
  // Assigning the same record does nothing; otherwise a copy takes the new reference before the
  // move below lets go of the old one.
  if (other.data_ != data_) *this = FileDataRef(other);
  return *this;
}

FileDataRef& FileDataRef::operator=(FileDataRef&& other) noexcept {
  if (&other != this) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

void FileDataRef::Reset() {
  FileData* data = std::exchange(data_, nullptr);
  // fetch_sub returns the count before the drop, so 1 means this was the last reference; acq_rel
  // lets the deleting thread see every other holder's writes.
  if (data != nullptr && data->references_.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    data->Delete();
  }
}

WADFile::WADFile(Zone* zone, checksum32 data_allocator, checksum32 record_allocator,
                 checksum32 fallback_allocator)
    : data_allocator_(data_allocator),
      fallback_allocator_(fallback_allocator),
      record_allocator_(record_allocator),
      zone_(zone) {
  if (zone_ != nullptr) zone_->GetWADs().Prepend(&node_);
}

bool WADFile::SetData(void* /*source*/) { return false; }

bool WADFile::ValidateHeader(WADHeader* header, bool& swapped) {
  swapped = false;
  if (header == nullptr) return false;
  // A header in the other byte order fails the magic check, and swapping and retrying catches it;
  // a second failure swaps back so the header is left as read.
  if (header->Word(kOffsetMagic) != kMagic) {
    SwapWords(header->bytes, kHeaderWords);
    if (header->Word(kOffsetMagic) != kMagic) {
      SwapWords(header->bytes, kHeaderWords);
      return false;
    }
    swapped = true;
  }
  // The directory end is compared without wrapping, so a huge count cannot pass for a
  // small directory.
  return header->Word(kOffsetVersion1) == kVersion1 && header->Word(kOffsetVersion2) == kVersion2 &&
         header->Count() >= 1 && header->DirectoryEnd() == DirectoryEnd(header->Count());
}

void WADFile::SetName(const char* path) {
  const ZoneNameStripper stripped(path);
  const char* name = stripped.GetFilePart();
  if (name == nullptr) {
    name_[0] = '\0';
    name_checksum_ = 0;
    return;
  }
  // Capped at 255 characters: a 300-character name keeps its first 255 and the terminator.
  const size_t length = strnlen(name, kNameSize - 1);
  std::memcpy(name_, name, length);
  name_[length] = '\0';
  // An empty file part gets checksum 0, the same as no name.
  name_checksum_ = length != 0 ? Crc::GenerateCRCFromString(name_) : 0;
}

void WADFile::SetDataCallback(DataCallback callback, void* argument) {
  data_callback_ = callback;
  data_argument_ = argument;
}

bool WADFile::run_data_callback() {
  return data_callback_ != nullptr ? data_callback_(this, data_argument_) : true;
}

}  // namespace Wad
