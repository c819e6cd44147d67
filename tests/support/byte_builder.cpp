/*
 * Appends values to a growing byte vector. Grow resizes the vector and returns its new tail. Each
 * writer stores into that tail through Bytes in the builder's current order and returns the
 * builder for chaining. The Patch methods overwrite bytes already written.
 */
#include "tests/support/byte_builder.h"

#include <cstring>

namespace Support {

// The pointer holds only until the next Grow, since resize may move the vector's storage.
uint8_t* ByteBuilder::Grow(size_t size) {
  size_t at = bytes_.size();
  bytes_.resize(at + size);
  return bytes_.data() + at;
}

ByteBuilder& ByteBuilder::U8(uint8_t v) {
  *Grow(1) = v;
  return *this;
}

ByteBuilder& ByteBuilder::U16(uint16_t v) {
  Bytes::Store16(Grow(2), v, order_);
  return *this;
}

ByteBuilder& ByteBuilder::U32(uint32_t v) {
  Bytes::Store32(Grow(4), v, order_);
  return *this;
}

ByteBuilder& ByteBuilder::U64(uint64_t v) {
  Bytes::Store64(Grow(8), v, order_);
  return *this;
}

ByteBuilder& ByteBuilder::F32(float v) {
  Bytes::StoreF32(Grow(4), v, order_);
  return *this;
}

ByteBuilder& ByteBuilder::F64(double v) {
  Bytes::StoreF64(Grow(8), v, order_);
  return *this;
}

ByteBuilder& ByteBuilder::Raw(const void* data, size_t size) {
  // A zero size is skipped because memcpy must not be given a null pointer, which an empty
  // vector's data() may be.
  if (size) std::memcpy(Grow(size), data, size);
  return *this;
}

ByteBuilder& ByteBuilder::Text(std::string_view text, bool terminated) {
  Raw(text.data(), text.size());
  if (terminated) U8(0);
  return *this;
}

ByteBuilder& ByteBuilder::Pad(size_t count, uint8_t fill) {
  if (count) std::memset(Grow(count), fill, count);
  return *this;
}

ByteBuilder& ByteBuilder::Align(size_t alignment, uint8_t fill) {
  // Pads by the distance to the next multiple: at size 10 with alignment 4 that is (4 − 2) % 4 = 2
  // bytes, and at size 12 it is (4 − 0) % 4 = 0. An alignment of 0 does nothing.
  if (alignment) Pad((alignment - bytes_.size() % alignment) % alignment, fill);
  return *this;
}

// at(offset + 1) checks the field's last byte, so a patch running past the end throws
// std::out_of_range before writing; stepping back 1 gives the field's start.
void ByteBuilder::PatchU16(size_t offset, uint16_t v) { Bytes::Store16(&bytes_.at(offset + 1) - 1, v, order_); }

// The same check for four bytes: offset + 3 is the field's last byte.
void ByteBuilder::PatchU32(size_t offset, uint32_t v) { Bytes::Store32(&bytes_.at(offset + 3) - 3, v, order_); }

}  // namespace Support
