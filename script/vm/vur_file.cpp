/*
 * Implements the file over a block of memory. Reads and writes copy between the caller's buffer
 * and the fixed block at the current position, and each stops at the block's end instead of
 * growing it.
 */
#include "script/vm/vur_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace VUR {

RamFile::RamFile(void* data, int size)
    : size_(std::max(size, 0)), data_(static_cast<unsigned char*>(data)) {}

void RamFile::Delete() {
  size_ = 0;
  position_ = 0;
}

// Cuts count to what lies between the position and the end. With size 10, position 8 and count 5,
// the result is 2.
int RamFile::movable(int count) const { return std::min(count, size_ - position_); }

int RamFile::Read(void* buffer, int count) {
  if (!buffer || count < 1 || !data_) return 0;
  const int moved = movable(count);
  if (moved <= 0) return 0;
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(moved));
  position_ += moved;
  return moved;
}

int RamFile::Write(const void* buffer, int count) {
  if (!buffer || count < 1 || !data_) return 0;
  const int moved = movable(count);
  if (moved <= 0) return 0;
  std::memcpy(data_ + position_, buffer, static_cast<size_t>(moved));
  position_ += moved;
  return moved;
}

int RamFile::Seek(int offset, unsigned mode) {
  // The position is worked out in 64 bits, so position plus offset cannot overflow before the
  // clamp. SeekEnd counts the offset back from the end: size 100 and offset 10 give 90. An unknown
  // mode keeps the position.
  int64_t position = position_;
  switch (mode) {
    case SeekStart: position = offset; break;
    case SeekCurrent: position = int64_t{position_} + offset; break;
    case SeekEnd: position = int64_t{size_} - offset; break;
    default: break;
  }
  position_ = static_cast<int>(std::clamp<int64_t>(position, 0, size_));
  return position_;
}

}  // namespace VUR
