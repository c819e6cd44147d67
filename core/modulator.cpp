/*
 * Evaluates effect parameters held in one tagged word. ModulatableValue decodes the word as either
 * a half-float constant or a pointer to a modulator node, and nodes evaluate recursively through
 * their own ModulatableValues. Random nodes keep one draw per generation counter, and the lerp
 * list interpolates between key times in milliseconds.
 */
#include "core/modulator.h"

#include <cmath>

#include "core/convert.h"
#include "core/random.h"

namespace Spt {

namespace {

constexpr uintptr_t kConstantBit = 1;
constexpr float kRadiansPerDegree = 0.017453292f;

}  // namespace

float Modulator::s_user_param[kUserParamCount] = {};
uint32_t Modulator::s_random_process_id = 0;

ModulatableValue::~ModulatableValue() {
  // Only a pointer word is owned; a constant word carries its value and nothing to free. Telling
  // the two apart relies on bit 0 of a modulator's address being clear.
  if (word_ != 0 && (word_ & kConstantBit) == 0) delete reinterpret_cast<const Modulator*>(word_);
}

ModulatableValue& ModulatableValue::operator=(float value) {
  // The half goes to bits 16 to 31 and the tag to bit 0, so bits 1 to 15 stay zero.
  word_ = static_cast<uintptr_t>(Convert::FloatToHalf(value)) << 16 | kConstantBit;
  return *this;
}

ModulatableValue& ModulatableValue::operator=(const Modulator& modulator) {
  word_ = reinterpret_cast<uintptr_t>(&modulator);
  return *this;
}

float ModulatableValue::GetValue() const {
  if (word_ == 0) return 0.0f;
  if ((word_ & kConstantBit) != 0) return Convert::HalfToFloat(static_cast<uint16_t>(word_ >> 16));
  return reinterpret_cast<const Modulator*>(word_)->GetValue();
}

float ModulatorUserParam::GetValue() const {
  // The index is unsigned, so only the upper bound needs checking.
  return index_ < kUserParamCount ? s_user_param[index_] : 0.0f;
}

float ModulatorRandom::GetValue() const {
  // The comparison is for inequality only, so a wrapping counter still triggers a fresh draw.
  if (generation_ != s_random_process_id) {
    value_ = Random::g_GlobalGenerator.GetFloat(low_.GetValue(), high_.GetValue());
    generation_ = s_random_process_id;
  }
  return value_;
}

float ModulatorSine::GetValue() const { return std::sin(angle_.GetValue() * kRadiansPerDegree); }

float ModulatorCosine::GetValue() const { return std::cos(angle_.GetValue() * kRadiansPerDegree); }

ModulatorLerpList::~ModulatorLerpList() {
  if (table_ == nullptr) return;
  if (Mem::g_Manager != nullptr) {
    // Each key gives back its blackout reference before the arrays are freed.
    for (uint32_t i = 0; i < table_->count; ++i) Mem::g_Manager->DecBlackoutRef(&table_->items[i]);
  }
  Mem::DeleteArray(table_->items);
  Mem::Delete(table_);
}

float ModulatorLerpList::GetValue() const {
  if (table_ == nullptr || table_->count == 0 || table_->items == nullptr) return 0.0f;
  const Lerp::Item<float>* keys = table_->items;
  const uint32_t last = table_->count - 1;
  // Seconds become milliseconds and negative inputs clamp to 0: an input of 0.25 gives 250.
  const uint32_t u = Convert::ToU32(std::max(input_.GetValue() * 1000.0f, 0.0f));
  if (u >= keys[last].time) return keys[last].value;
  if (u < keys[0].time) return keys[0].value;
  // keys[i - 1].time <= u < keys[i].time for the first key past u.
  uint32_t i = 1;
  while (keys[i].time <= u) ++i;
  // The scan stops before the last key because u is below its time. With keys (100, 2.0) and (300,
  // 4.0) and u = 250, t is 0.75 and the result is 2.0 + 0.75 × 2.0 = 3.5.
  const Lerp::Item<float>& from = keys[i - 1];
  const Lerp::Item<float>& to = keys[i];
  const float t = static_cast<float>(u - from.time) / static_cast<float>(to.time - from.time);
  return from.value + t * (to.value - from.value);
}

}  // namespace Spt
