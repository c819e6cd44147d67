/*
 * Allocates, clears and frees a BitArray's own storage; lent storage is never freed here.
 */
#include "core/bit_array.h"

#include <cstring>

#include "core/mem.h"

namespace Spt {

BitArray::BitArray(uint32_t num_bits) : bits_(Mem::NewArray<uint8_t>(StorageSize(num_bits))), owned_(true) {
  // If the allocation fails, both counts stay 0, so every bit reads clear and writes are ignored.
  if (bits_ == nullptr) return;
  num_bits_ = num_bits;
  num_bytes_ = StorageSize(num_bits);
  ClearAll();
}

BitArray::~BitArray() {
  if (owned_) Mem::DeleteArray(bits_);
}

void BitArray::ClearAll() {
  if (num_bytes_ != 0) std::memset(bits_, 0, num_bytes_);
}

}  // namespace Spt
