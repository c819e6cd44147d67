#pragma once
// A fixed number of bits: bit i is bit (i mod 8) of byte (i div 8), least significant bit
// first. The storage is a whole number of 32-bit words, taken from the memory manager and
// freed with the array, or lent by the caller.

#include <cstdint>

namespace Spt {

// The bit operations of every bit set in that layout, over bytes that hold the bit.
namespace Bits {

inline bool Test(const uint8_t* bytes, uint32_t bit) { return (bytes[bit / 8] & (1u << (bit % 8))) != 0; }
inline void Set(uint8_t* bytes, uint32_t bit) { bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] | 1u << (bit % 8)); }
inline void Clear(uint8_t* bytes, uint32_t bit) {
  bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] & ~(1u << (bit % 8)));
}

}  // namespace Bits

class BitArray {
 public:
  // The storage for that many bits: rounded up to whole 32-bit words.
  static constexpr uint32_t StorageSize(uint32_t num_bits) { return (num_bits / 32 + (num_bits % 32 != 0)) * 4; }

  // No bits.
  BitArray() = default;
  // That many bits, all clear, in StorageSize(num_bits) bytes from the current allocator;
  // no bits at all when it has no room.
  explicit BitArray(uint32_t num_bits);
  // That many bits over the caller's `num_bytes` bytes, as they stand; they are neither
  // cleared nor freed here. Bits beyond the bytes are dropped. It allocates nothing, so a
  // static array built this way is ready before the memory manager exists.
  constexpr BitArray(uint8_t* storage, uint32_t num_bytes, uint32_t num_bits)
      : num_bits_(uint64_t{num_bytes} * 8 < num_bits ? num_bytes * 8 : num_bits),
        num_bytes_(num_bytes),
        bits_(storage),
        owned_(false) {}
  ~BitArray();
  BitArray(const BitArray&) = delete;
  BitArray& operator=(const BitArray&) = delete;

  uint32_t GetNumBits() const { return num_bits_; }
  uint32_t GetNumBytes() const { return num_bytes_; }
  const uint8_t* GetBytes() const { return bits_; }

  // A bit past the end reads clear and is not written.
  bool Test(uint32_t bit) const { return bit < num_bits_ && Bits::Test(bits_, bit); }
  void Set(uint32_t bit) {
    if (bit < num_bits_) Bits::Set(bits_, bit);
  }
  void Clear(uint32_t bit) {
    if (bit < num_bits_) Bits::Clear(bits_, bit);
  }
  // Zeroes the storage.
  void ClearAll();

 private:
  uint32_t num_bits_ = 0;
  uint32_t num_bytes_ = 0;
  uint8_t* bits_ = nullptr;
  bool owned_ = false;
};

}  // namespace Spt
