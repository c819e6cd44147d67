#pragma once
// Builds fixture files byte by byte, in either byte order, for the tests' file readers.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/bytes.h"

namespace Support {

class ByteBuilder {
 public:
  explicit ByteBuilder(Bytes::Order order = Bytes::Order::Big) : order_(order) {}

  ByteBuilder& U8(uint8_t v);
  ByteBuilder& U16(uint16_t v);
  ByteBuilder& U32(uint32_t v);
  ByteBuilder& U64(uint64_t v);
  ByteBuilder& S16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  ByteBuilder& S32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  ByteBuilder& F32(float v);
  ByteBuilder& F64(double v);
  ByteBuilder& Raw(const void* data, size_t size);
  ByteBuilder& Raw(const std::vector<uint8_t>& data) { return Raw(data.data(), data.size()); }
  // The text and, when terminated, its zero byte.
  ByteBuilder& Text(std::string_view text, bool terminated = true);
  ByteBuilder& Pad(size_t count, uint8_t fill = 0);
  // Pads with the fill byte up to the next multiple of the alignment.
  ByteBuilder& Align(size_t alignment, uint8_t fill = 0);

  // Overwrites a field already written (offsets, sizes and counts known only later).
  void PatchU16(size_t offset, uint16_t v);
  void PatchU32(size_t offset, uint32_t v);

  size_t Size() const { return bytes_.size(); }
  const uint8_t* Data() const { return bytes_.data(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }
  Bytes::Order ByteOrder() const { return order_; }
  void SetOrder(Bytes::Order order) { order_ = order; }

 private:
  uint8_t* Grow(size_t size);

  std::vector<uint8_t> bytes_;
  Bytes::Order order_;
};

}  // namespace Support
