/*
 * Appends to a caller-owned vector held by reference, so that vector must outlive the writer. Each
 * call returns the writer so fields chain. Multi-byte values go most significant byte first:
 * U32(0x11223344) appends 11 22 33 44.
 */
#pragma once
// Appends big-endian fields to a byte vector, for the graphics file writers.

#include <cstdint>
#include <vector>

#include "core/bytes.h"

namespace GfxTool {

class BeWriter {
 public:
  explicit BeWriter(std::vector<uint8_t>& out) : out_(out) {}

  BeWriter& U8(uint8_t v) {
    out_.push_back(v);
    return *this;
  }
  BeWriter& U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
  BeWriter& U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
  BeWriter& F32(float v) {
    uint8_t bytes[4];
    Bytes::StoreBEF32(bytes, v);
    out_.insert(out_.end(), bytes, bytes + 4);
    return *this;
  }
  BeWriter& Raw(const std::vector<uint8_t>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace GfxTool
