/*
 * Assembles and splits multi-byte values one byte at a time, so the host's own byte order and
 * alignment never matter. Each width has a big-endian and a little-endian form. 64-bit values are
 * built from two 32-bit halves, floats go through std::bit_cast of the integer of the same width,
 * and the Order-taking forms choose between the two at run time.
 */
#pragma once
// Loads and stores of file fields. Files keep the console's byte-exact layouts; every
// multi-byte field goes through these, at any alignment, in either byte order.

#include <bit>
#include <cstdint>
#include <cstring>

namespace Bytes {

enum class Order { Big, Little };

inline uint16_t LoadBE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  // The bytes 0x12, 0x34 load as 0x1234 in big-endian order; the little-endian form reverses them
  // to 0x3412.
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint16_t LoadLE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[1] << 8) | b[0]);
}
inline uint32_t LoadBE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  // Each byte is widened to uint32_t before it is shifted. Shifting b[0] as a promoted int by 24
  // could overflow a signed int when its top bit is set.
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline uint32_t LoadLE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}
inline uint64_t LoadBE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  // Big-endian puts the high 32 bits in the first four bytes; the little-endian form below takes
  // them from bytes 4 to 7.
  return (uint64_t{LoadBE32(b)} << 32) | LoadBE32(b + 4);
}
inline uint64_t LoadLE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint64_t{LoadLE32(b + 4)} << 32) | LoadLE32(b);
}
// These reinterpret the bits rather than convert the value: the big-endian bytes 3F 80 00 00 load
// as 1.0f.
inline float LoadBEF32(const void* p) { return std::bit_cast<float>(LoadBE32(p)); }
inline float LoadLEF32(const void* p) { return std::bit_cast<float>(LoadLE32(p)); }
inline double LoadBEF64(const void* p) { return std::bit_cast<double>(LoadBE64(p)); }
inline double LoadLEF64(const void* p) { return std::bit_cast<double>(LoadLE64(p)); }

inline void StoreBE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  // Stores mirror the loads: 0x1234 stored big-endian writes 0x12 and then 0x34.
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void StoreLE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreBE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  // Wider stores split into halves down to single bytes. The high half goes first for big-endian
  // and second for little-endian.
  StoreBE16(b, static_cast<uint16_t>(v >> 16));
  StoreBE16(b + 2, static_cast<uint16_t>(v));
}
inline void StoreLE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  StoreLE16(b, static_cast<uint16_t>(v));
  StoreLE16(b + 2, static_cast<uint16_t>(v >> 16));
}
inline void StoreBE64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  StoreBE32(b, static_cast<uint32_t>(v >> 32));
  StoreBE32(b + 4, static_cast<uint32_t>(v));
}
inline void StoreLE64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  StoreLE32(b, static_cast<uint32_t>(v));
  StoreLE32(b + 4, static_cast<uint32_t>(v >> 32));
}
inline void StoreBEF32(void* p, float v) { StoreBE32(p, std::bit_cast<uint32_t>(v)); }
inline void StoreLEF32(void* p, float v) { StoreLE32(p, std::bit_cast<uint32_t>(v)); }
inline void StoreBEF64(void* p, double v) { StoreBE64(p, std::bit_cast<uint64_t>(v)); }
inline void StoreLEF64(void* p, double v) { StoreLE64(p, std::bit_cast<uint64_t>(v)); }

// The same, with the byte order chosen at run time (files detected by their magic).
inline uint16_t Load16(const void* p, Order o) { return o == Order::Big ? LoadBE16(p) : LoadLE16(p); }
inline uint32_t Load32(const void* p, Order o) { return o == Order::Big ? LoadBE32(p) : LoadLE32(p); }
inline uint64_t Load64(const void* p, Order o) { return o == Order::Big ? LoadBE64(p) : LoadLE64(p); }
// The float forms reuse the integer loads, so the byte order is undone before the bits are
// reinterpreted.
inline float LoadF32(const void* p, Order o) { return std::bit_cast<float>(Load32(p, o)); }
inline double LoadF64(const void* p, Order o) { return std::bit_cast<double>(Load64(p, o)); }
inline void Store16(void* p, uint16_t v, Order o) { o == Order::Big ? StoreBE16(p, v) : StoreLE16(p, v); }
inline void Store32(void* p, uint32_t v, Order o) { o == Order::Big ? StoreBE32(p, v) : StoreLE32(p, v); }
inline void Store64(void* p, uint64_t v, Order o) { o == Order::Big ? StoreBE64(p, v) : StoreLE64(p, v); }
inline void StoreF32(void* p, float v, Order o) { Store32(p, std::bit_cast<uint32_t>(v), o); }
inline void StoreF64(void* p, double v, Order o) { Store64(p, std::bit_cast<uint64_t>(v), o); }

}  // namespace Bytes
