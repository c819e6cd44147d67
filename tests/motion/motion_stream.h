#pragma once
// Writes binary archive streams by hand, field by field, for the loaders of motions, motion
// sets, summaries and classifiers: a stream made here does not depend on our writer, so a
// mistake made alike in writing and reading cannot pass. Also the library's types
// registered as the library does when it opens, and loading a root that the caller owns.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "motion/metadata.h"
#include "motion/motion.h"
#include "motion/motion_classifier.h"
#include "motion/motion_data.h"
#include "motion/motion_set.h"
#include "motion/name_map.h"
#include "motion/summarize.h"
#include "tests/motion/storable_types.h"
#include "tests/support/byte_builder.h"

namespace MotionTest {

class MotionStream {
 public:
  // A new object: tag 1, its type's stream index, and the type name where it is new.
  MotionStream& New(const char* type) {
    int32_t index = 0;
    while (index < static_cast<int32_t>(types_.size()) && types_[index] != type) ++index;
    bytes_.U8(1).S32(index);
    if (index == static_cast<int32_t>(types_.size())) {
      types_.push_back(type);
      Text(type);
    }
    return *this;
  }
  // A reference to the object numbered id (-1: null). A reader ignores the type index;
  // a writer puts there its type table's index of the field's type.
  MotionStream& Ref(int32_t id, int32_t typeIndex = 0) {
    bytes_.U8(0).S32(typeIndex).S32(id);
    return *this;
  }
  MotionStream& Null(int32_t typeIndex = 0) { return Ref(-1, typeIndex); }
  MotionStream& Int(int32_t v) {
    bytes_.S32(v);
    return *this;
  }
  MotionStream& Short(int16_t v) {
    bytes_.S16(v);
    return *this;
  }
  MotionStream& Float(float v) {
    bytes_.F32(v);
    return *this;
  }
  MotionStream& Bool(bool v) {
    bytes_.U8(v ? 1 : 0);
    return *this;
  }
  MotionStream& Text(const std::string& text) {
    bytes_.S16(static_cast<int16_t>(text.size())).Text(text, false);
    return *this;
  }
  MotionStream& Ints(std::initializer_list<int32_t> values) {
    Int(static_cast<int32_t>(values.size()));
    for (int32_t v : values) Int(v);
    return *this;
  }
  // A motionData of samples, each three floats.
  MotionStream& Samples(std::initializer_list<lmAccState> samples) {
    Int(static_cast<int32_t>(samples.size()));
    for (const lmAccState& s : samples) Float(s.accX).Float(s.accY).Float(s.accZ);
    return *this;
  }
  // A new metadata object.
  MotionStream& Metadata(const std::string& name) { return New("metadata").Text(name); }
  // A new motion with one raw and one processed sample; its "md" follows.
  MotionStream& MotionUpToMetadata(float value) {
    return New("motion").Samples({{value, 0.0f, 0.0f}}).Samples({{value, 1.0f, 2.0f}}).Ints({0});
  }
  // A nested summary holding nothing.
  MotionStream& EmptySummary() { return Text("").Ints({}).Int(0).Ints({}).Ints({}).Int(0); }

  const ByteList& Bytes() const { return bytes_.Bytes(); }

 private:
  Support::ByteBuilder bytes_{Bytes::Order::Little};
  std::vector<std::string> types_;
};

// Every library type a stream may name, as the library registers them when it opens.
inline void RegisterMotionTypes() {
  lm::metadata::getR2();
  lm::motionData::getR2();
  lm::motion::getR2();
  lm::motionSet::getR2();
  lm::nameMap::getR2();
  lm::motionClassifier::getR2();
  lm::summarize::getR2();
  lm::gsGroups::getR2();
  lm::groupSummary::getR2();
}

// The root, stored as the pointer field "p", loaded as an owned root; null when the load
// failed.
template <class T>
T* LoadOwnedRoot(const ByteList& bytes) {
  T* root = nullptr;
  Load(bytes, [&](ZiDivu::archive& in) { in.persistOwned("p", root); });
  return root;
}

class MotionPersistenceTest : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    RegisterMotionTypes();
  }
};

}  // namespace MotionTest
