#pragma once
// Effect parameters that are either a constant or a small expression tree evaluated on
// demand: sums, products, random values, sines and cosines in degrees, key-frame curves
// and eight global user parameters that a running effect sets before it evaluates.

#include <cstdint>

#include "core/keyframe_list.h"
#include "core/mem.h"

namespace Spt {

class Modulator;

// One word: a constant (bit 0 set, the value as a 16-bit float in bits 16 to 31, see
// Convert::FloatToHalf) or the address of an owned modulator (bit 0 clear). The word is
// pointer-sized here; a constant reads the same as on the console. 0: no value, reads 0.0.
class ModulatableValue {
 public:
  ModulatableValue() = default;
  ~ModulatableValue();
  ModulatableValue(const ModulatableValue&) = delete;
  ModulatableValue& operator=(const ModulatableValue&) = delete;

  // Values are assigned once, when built: neither form deletes what was held before.
  ModulatableValue& operator=(float value);
  // Takes ownership of a modulator made with `new`.
  ModulatableValue& operator=(const Modulator& modulator);

  float GetValue() const;
  uintptr_t GetWord() const { return word_; }

 private:
  uintptr_t word_ = 0;
};

class Modulator : public Mem::Allocated {
 public:
  static constexpr int kUserParamCount = 8;

  Modulator() = default;
  virtual ~Modulator() = default;
  Modulator(const Modulator&) = delete;
  Modulator& operator=(const Modulator&) = delete;

  virtual float GetValue() const = 0;

  // Starts a new random generation: every random node draws afresh at its next evaluation.
  static void ResetRandom() { ++s_random_process_id; }

  // Set by the running effect before it evaluates; all 0.0 at start.
  static float s_user_param[kUserParamCount];
  static uint32_t s_random_process_id;
};

class ModulatorUserParam final : public Modulator {
 public:
  explicit ModulatorUserParam(uint32_t index) : index_(index) {}
  // 0.0 for an index past the parameters.
  float GetValue() const override;

 private:
  uint32_t index_;
};

class ModulatorAdd final : public Modulator {
 public:
  float GetValue() const override { return a_.GetValue() + b_.GetValue(); }
  ModulatableValue& A() { return a_; }
  ModulatableValue& B() { return b_; }

 private:
  ModulatableValue a_;
  ModulatableValue b_;
};

class ModulatorMultiply final : public Modulator {
 public:
  float GetValue() const override { return a_.GetValue() * b_.GetValue(); }
  ModulatableValue& A() { return a_; }
  ModulatableValue& B() { return b_; }

 private:
  ModulatableValue a_;
  ModulatableValue b_;
};

// A draw of the global generator between low and high, kept for one random generation.
class ModulatorRandom final : public Modulator {
 public:
  // The first evaluation always draws.
  ModulatorRandom() : generation_(s_random_process_id - 1) {}
  float GetValue() const override;
  ModulatableValue& Low() { return low_; }
  ModulatableValue& High() { return high_; }

 private:
  ModulatableValue low_;
  ModulatableValue high_;
  mutable uint32_t generation_;
  mutable float value_ = 0.0f;
};

class ModulatorSine final : public Modulator {
 public:
  float GetValue() const override;  // of an angle in degrees
  ModulatableValue& Angle() { return angle_; }

 private:
  ModulatableValue angle_;
};

class ModulatorCosine final : public Modulator {
 public:
  float GetValue() const override;  // of an angle in degrees
  ModulatableValue& Angle() { return angle_; }

 private:
  ModulatableValue angle_;
};

// A key-frame curve read at the input (seconds) x 1000 ms, linear between keys and held
// at both ends.
class ModulatorLerpList final : public Modulator {
 public:
  // Owns the list and its keys (made with Mem::New and Mem::NewArray). A key built in
  // place holds one blackout reference, given back when the node is destroyed.
  explicit ModulatorLerpList(Lerp::KeyframeList<float>* table) : table_(table) {}
  ~ModulatorLerpList() override;
  // 0.0 without keys.
  float GetValue() const override;
  ModulatableValue& Input() { return input_; }

 private:
  Lerp::KeyframeList<float>* table_;
  ModulatableValue input_;
};

}  // namespace Spt
