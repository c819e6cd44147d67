#pragma once
// A bounds-checked cursor over file bytes. Files are outside input: a read past the end
// yields zero and leaves the reader failed, so a parser can read a whole record and check
// Ok() once.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bytes.h"

namespace Bytes {

class Reader {
 public:
  Reader(const void* data, size_t size, Order order = Order::Big);

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  int8_t S8() { return static_cast<int8_t>(U8()); }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  int32_t S32() { return static_cast<int32_t>(U32()); }
  float F32();
  double F64();

  // Copies size bytes out; on failure the destination is zeroed.
  bool Read(void* out, size_t size);
  // A pointer to the next size bytes, advancing past them; null when they are not there.
  const uint8_t* Take(size_t size);
  // A zero-terminated text inside the bytes; fails when no terminator is found.
  std::string_view CString();

  bool Skip(size_t size);
  bool Seek(size_t offset);
  bool Align(size_t alignment);

  // A reader over [offset, offset + size) of the same bytes; failed when out of range.
  Reader Sub(size_t offset, size_t size) const;

  bool Has(size_t size) const { return ok_ && size <= size_ - pos_; }
  bool Ok() const { return ok_; }
  size_t Tell() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  const uint8_t* Data() const { return data_; }
  Order ByteOrder() const { return order_; }
  void SetOrder(Order order) { order_ = order; }

 private:
  const uint8_t* Advance(size_t size);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  Order order_;
  bool ok_ = true;
};

}  // namespace Bytes
