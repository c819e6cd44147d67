/*
 * Builds and reads commands. A Packet collects payload words up to kMaxPayloadWords and silently
 * drops any beyond that. A Cursor reads big-endian values one byte at a time from a ring, wrapping
 * at size_, and counts down its available bytes. Take splits off a sub-cursor over a payload, and
 * the parent cursor moves past those bytes.
 */
#include "platform/gx_fifo.h"

#include <bit>

namespace Plat::Gx::Fifo {

bool CarriesAddress(Op op) {
  switch (op) {
    case Op::SetArray:
    case Op::CallDisplayList:
    case Op::LoadTexObj:
    case Op::LoadTlut:
    case Op::CopyDisp:
    case Op::CopyTex:
      return true;
    default:
      return false;
  }
}

Packet& Packet::Word(uint32_t value) {
  if (count_ < kMaxPayloadWords) words_[count_++] = value;
  return *this;
}

Packet& Packet::Float(float value) { return Word(std::bit_cast<uint32_t>(value)); }

Packet& Packet::Address(const void* address) {
  const uint64_t bits = reinterpret_cast<uintptr_t>(address);
  // Writes the high word first, the order in which Cursor::Address reads it back.
  return Word(static_cast<uint32_t>(bits >> 32)).Word(static_cast<uint32_t>(bits));
}

Packet& Packet::Floats(const float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Float(values[i]);
  return *this;
}

uint8_t Cursor::U8() {
  if (available_ == 0) {
    failed_ = true;
    return 0;
  }
  const uint8_t value = base_[offset_];
  // Wraps to the start of the ring at its end.
  offset_ = offset_ + 1 == size_ ? 0 : offset_ + 1;
  --available_;
  return value;
}

uint16_t Cursor::U16() {
  // Reading the high byte into its own variable fixes the order. Inside a single expression, the
  // two U8 calls would be unsequenced.
  const uint16_t high = U8();
  return static_cast<uint16_t>(high << 8 | U8());
}

uint32_t Cursor::U32() {
  const uint32_t high = U16();
  return high << 16 | U16();
}

float Cursor::F32() { return std::bit_cast<float>(U32()); }

const void* Cursor::Address() {
  const uint64_t high = U32();
  const uint64_t bits = high << 32 | U32();
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(bits));
}

Cursor Cursor::Take(uint32_t bytes) {
  // Gives no more than what remains, and marks a short take as failed.
  const uint32_t taken = bytes < available_ ? bytes : available_;
  if (taken < bytes) failed_ = true;
  Cursor part(base_, size_, offset_, taken);
  // The sub-cursor starts at the old offset. Checking size_ for zero avoids a modulo by zero.
  if (size_ != 0) offset_ = static_cast<uint32_t>((uint64_t{offset_} + taken) % size_);
  available_ -= taken;
  return part;
}

}  // namespace Plat::Gx::Fifo
