/*
 * Out-of-line parts of the host Variant: taking a machine cell, a float or a user pointer, and the
 * typed Get readers. A number is kept as the float's raw bits in the payload, an integer as the
 * payload read as signed, and a user pointer as a registry id that Get turns back into the pair
 * through the registry. Each Get answers false, with out unchanged, when the cell's type does not
 * match.
 */
#include "script/vm/qel_variant.h"

#include <bit>
#include <cmath>

#include "core/convert.h"
#include "script/vm/qelvm_item.h"

namespace Qel {

namespace {

float number_of(uint32_t payload) { return std::bit_cast<float>(payload); }

}  // namespace

Variant& Variant::assign_cell(const Qelvm::Variant& cell) {
  if (&cell == this) return *this;
  // Acquire comes before Release so that when both cells refer to the same object, its count
  // cannot reach zero between the two steps.
  cell.Acquire();
  Release();
  Qelvm::Variant::SetWithNoAcquire(cell);
  return *this;
}

Variant& Variant::operator=(float value) {
  return set(Qelvm::VTag::Number, std::bit_cast<uint32_t>(value));
}

Variant& Variant::operator=(const UserPointer& pointer) {
  // The same pointer and type pair always registers to the same id, so equal pairs make equal
  // cells.
  return set(Qelvm::VTag::UserPointer, Qelvm::UserPointers::Register(pointer));
}

bool Variant::Get(float& out) const {
  if (Is(Qelvm::VType::Number)) {
    out = number_of(payload_);
  } else if (Is(Qelvm::VType::Integer)) {
    out = static_cast<float>(static_cast<int32_t>(payload_));
  } else {
    return false;
  }
  return true;
}

bool Variant::Get(int& out) const {
  if (Is(Qelvm::VType::Integer)) {
    out = static_cast<int32_t>(payload_);
  } else if (Is(Qelvm::VType::Number)) {
    const float number = number_of(payload_);
    // NaN has no integer value, so it reads as INT32_MIN; every other number goes through
    // Convert::ToS32.
    out = std::isnan(number) ? INT32_MIN : Convert::ToS32(number);
  } else {
    return false;
  }
  return true;
}

bool Variant::Get(unsigned int& out) const {
  if (Is(Qelvm::VType::Integer)) {
    out = payload_;
  } else if (Is(Qelvm::VType::Number)) {
    out = Convert::ToU32(number_of(payload_));
  } else {
    return false;
  }
  return true;
}

bool Variant::Get(bool& out) const {
  if (!Is(Qelvm::VType::Boolean)) return false;
  out = payload_ != 0;
  return true;
}

bool Variant::Get(Qel::Boolean& out) const {
  if (!Is(Qelvm::VType::Boolean)) return false;
  out.value = payload_ != 0 ? 1 : 0;
  return true;
}

bool Variant::Get(UserPointer& out) const {
  // A retired id fails the lookup, so a cell whose host object is gone answers false here.
  return Is(Qelvm::VType::UserPointer) && Qelvm::UserPointers::Lookup(payload_, out);
}

bool Variant::IsConstItem() const {
  if (!(tag_ & Qelvm::VFlag::Item)) return false;
  const auto* item = static_cast<const Qelvm::Item*>(Referent());
  return item && item->IsConstItem();
}

}  // namespace Qel
