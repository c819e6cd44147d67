/*
 * Implements the reader's cursor. Every fixed-size read goes through Advance, which checks that
 * the bytes remain, moves pos_ and returns a pointer, or else fails the reader for good. A failed
 * reader returns zeros and never moves again, because Has checks ok_ first.
 */
#include "core/byte_reader.h"

#include <cstring>

namespace Bytes {

Reader::Reader(const void* data, size_t size, Order order)
    : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0), order_(order) {}

const uint8_t* Reader::Advance(size_t size) {
  if (!Has(size)) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* p = data_ + pos_;
  pos_ += size;
  return p;
}

uint8_t Reader::U8() {
  const uint8_t* p = Advance(1);
  return p ? *p : 0;
}

uint16_t Reader::U16() {
  const uint8_t* p = Advance(2);
  return p ? Load16(p, order_) : 0;
}

uint32_t Reader::U32() {
  const uint8_t* p = Advance(4);
  return p ? Load32(p, order_) : 0;
}

uint64_t Reader::U64() {
  const uint8_t* p = Advance(8);
  return p ? Load64(p, order_) : 0;
}

float Reader::F32() {
  const uint8_t* p = Advance(4);
  return p ? LoadF32(p, order_) : 0.0f;
}

double Reader::F64() {
  const uint8_t* p = Advance(8);
  return p ? LoadF64(p, order_) : 0.0;
}

bool Reader::Read(void* out, size_t size) {
  const uint8_t* p = Advance(size);
  if (!p) {
    std::memset(out, 0, size);
    return false;
  }
  std::memcpy(out, p, size);
  return true;
}

const uint8_t* Reader::Take(size_t size) { return Advance(size); }

std::string_view Reader::CString() {
  if (!ok_) return {};
  // The terminator is searched for only within the bytes left. The cursor then moves past it, so
  // the next read starts after the zero.
  const void* end = std::memchr(data_ + pos_, 0, size_ - pos_);
  if (!end) {
    ok_ = false;
    return {};
  }
  const char* text = reinterpret_cast<const char*>(data_ + pos_);
  size_t length = static_cast<const uint8_t*>(end) - (data_ + pos_);
  pos_ += length + 1;
  return {text, length};
}

bool Reader::Skip(size_t size) {
  if (!Has(size)) {
    ok_ = false;
    return false;
  }
  pos_ += size;
  return true;
}

bool Reader::Seek(size_t offset) {
  if (!ok_ || offset > size_) {
    ok_ = false;
    return false;
  }
  pos_ = offset;
  return true;
}

bool Reader::Align(size_t alignment) {
  if (alignment == 0) return ok_;
  // For example, at position 13 with alignment 4 the padding is 3; a position that is already
  // aligned needs 0.
  size_t padding = (alignment - pos_ % alignment) % alignment;
  return Skip(padding);
}

Reader Reader::Sub(size_t offset, size_t size) const {
  Reader sub(data_, 0, order_);
  // size is compared with size_ - offset only once offset <= size_ is known, so the check cannot
  // wrap. A failed sub-reader is empty.
  if (ok_ && offset <= size_ && size <= size_ - offset) {
    sub.data_ = data_ + offset;
    sub.size_ = size;
  } else {
    sub.ok_ = false;
  }
  return sub;
}

}  // namespace Bytes
