/*
 * Serves reads from a record already in memory: Read copies bytes from the current position and
 * moves it forward, Seek places that position against the record's length, and Open only stores
 * the mode and reports failure.
 */
#include "core/wad_mem_file.h"

#include <algorithm>
#include <cstring>

namespace Wad {

bool MemFile::Open(const char* /*path*/, uint32_t mode) {
  mode_ = mode;
  return false;
}

uint32_t MemFile::GetLength() const {
  // A negative record size counts as length 0.
  return data_ ? static_cast<uint32_t>(std::max(data_->Size(), 0)) : 0;
}

int MemFile::Read(char* buffer, int size, int count) {
  uint32_t n = byte_count(size, count);
  if (buffer == nullptr || n == 0) return 0;
  // Caps the copy at the bytes left: a 100-byte record read at position 90 for 32 bytes copies 10.
  n = std::min(n, GetLength() - position_);
  const char* bytes = data_ ? data_->Data() : nullptr;
  if (n == 0 || bytes == nullptr) return 0;
  std::memcpy(buffer, bytes + position_, n);
  position_ += n;
  return static_cast<int>(n);
}

uint32_t MemFile::Seek(uint32_t offset, BaseType origin) {
  position_ = seek_position(position_, GetLength(), offset, origin);
  return position_;
}

}  // namespace Wad
