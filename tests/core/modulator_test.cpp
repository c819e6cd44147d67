/*
 * Checks the value tree: a ModulatableValue holds either a constant in a reduced float form or a
 * node that it owns, and each node computes its result from its own ModulatableValue inputs. Tests
 * build trees with Attach, which allocates a node with new and hands it to a value, and read
 * results through GetValue. The Probe node counts its destructions to show that the whole tree is
 * freed along with its root.
 */
#include "core/modulator.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

// Builds a node with `new`, as the tree builder does, and hands it to a value.
template <class Node, class... Args>
Node& Attach(Spt::ModulatableValue& value, Args&&... args) {
  Node* node = new Node(std::forward<Args>(args)...);
  value = *node;
  return *node;
}

Lerp::KeyframeList<float>* MakeList(std::initializer_list<Lerp::Item<float>> keys) {
  // Built with Mem::New and Mem::NewArray; each key pairs a time in milliseconds with a value.
  auto* list = Mem::New<Lerp::KeyframeList<float>>();
  list->count = static_cast<uint32_t>(keys.size());
  list->items = Mem::NewArray<Lerp::Item<float>>(keys.size());
  uint32_t i = 0;
  for (const Lerp::Item<float>& key : keys) list->items[i++] = key;
  return list;
}

TEST(ModulatableValue, ConstantsKeepTheHalfFloatForm) {
  Spt::ModulatableValue value;
  EXPECT_EQ(value.GetWord(), 0u);
  EXPECT_EQ(value.GetValue(), 0.0f);

  value = 1.0f;
  // Constants keep the low bit set, 0.0 included, while a default-constructed value's word is 0.
  EXPECT_EQ(value.GetWord(), 0x3C000001u);
  EXPECT_EQ(value.GetValue(), 1.0f);
  value = 0.1f;
  // Stored constants are rounded, so 0.1 reads back as 0.0999755859375.
  EXPECT_EQ(value.GetValue(), 0.0999755859375f);
  value = 0.0f;
  EXPECT_EQ(value.GetWord(), 1u);
  EXPECT_EQ(value.GetValue(), 0.0f);
  value = 200000.0f;
  EXPECT_EQ(value.GetValue(), 131008.0f) << "saturates rather than turning negative";
}

class Probe : public Spt::Modulator {
 public:
  Probe(float value, int* deaths) : value_(value), deaths_(deaths) {}
  ~Probe() override { ++*deaths_; }
  float GetValue() const override { return value_; }

 private:
  float value_;
  int* deaths_;
};

TEST(ModulatableValue, OwnsItsTree) {
  int deaths = 0;
  {
    Spt::ModulatableValue root;
    auto& multiply = Attach<Spt::ModulatorMultiply>(root);
    auto& add = Attach<Spt::ModulatorAdd>(multiply.A());
    Attach<Probe>(add.A(), 1.5f, &deaths);
    Attach<Probe>(add.B(), 2.5f, &deaths);
    multiply.B() = 3.0f;
    EXPECT_EQ(root.GetValue(), 12.0f);
    // A value holding a node has the low bit clear; (1.5 + 2.5) x 3 = 12.
    EXPECT_EQ(root.GetWord() & 1, 0u);
  }
  // Both probes were destroyed along with the root.
  EXPECT_EQ(deaths, 2);
}

TEST(Modulator, UserParamsAndTrigonometryInDegrees) {
  Spt::ModulatableValue param;
  Attach<Spt::ModulatorUserParam>(param, 3u);
  Spt::Modulator::s_user_param[3] = 0.75f;
  EXPECT_EQ(param.GetValue(), 0.75f);
  // Cleared because s_user_param is static and shared by every test.
  Spt::Modulator::s_user_param[3] = 0.0f;

  Spt::ModulatableValue outside;
  Attach<Spt::ModulatorUserParam>(outside, 8u);
  // Index 8 reads 0.
  EXPECT_EQ(outside.GetValue(), 0.0f);

  Spt::ModulatableValue sine;
  Attach<Spt::ModulatorSine>(sine).Angle() = 90.0f;
  // Angles are in degrees: sin 90 = 1 and cos 180 = -1.
  EXPECT_EQ(sine.GetValue(), 1.0f);
  Spt::ModulatableValue cosine;
  Attach<Spt::ModulatorCosine>(cosine).Angle() = 180.0f;
  EXPECT_FLOAT_EQ(cosine.GetValue(), -1.0f);
}

TEST(Modulator, RandomNodeKeepsItsDrawUntilReset) {
  Spt::ModulatableValue value;
  auto& random = Attach<Spt::ModulatorRandom>(value);
  random.Low() = 2.0f;
  random.High() = 4.0f;
  const float first = value.GetValue();
  EXPECT_GE(first, 2.0f);
  EXPECT_LT(first, 4.0f);
  // Repeated reads return the same draw.
  EXPECT_EQ(value.GetValue(), first);

  // After ResetRandom the node draws anew on its next read.
  Spt::Modulator::ResetRandom();
  const float second = value.GetValue();
  EXPECT_NE(second, first);
  EXPECT_EQ(value.GetValue(), second);
}

TEST(Modulator, LerpListInterpolatesKeysInMilliseconds) {
  const struct {
    std::initializer_list<Lerp::Item<float>> keys;
    float seconds;
    float expected;
  } cases[] = {
      {{{0, 1.0f}, {1000, 3.0f}}, 0.5f, 2.0f},
      {{{0, 1.0f}, {1000, 3.0f}}, 2.0f, 3.0f},    // held after the last key
      {{{0, 1.0f}, {1000, 3.0f}}, -1.0f, 1.0f},   // negative times count as 0
      {{{500, 4.0f}, {1000, 8.0f}}, 0.2f, 4.0f},  // held before the first key
      {{{0, 0.0f}, {100, 10.0f}, {300, 0.0f}}, 0.25f, 2.5f},
      {{{250, 6.0f}}, 0.0f, 6.0f},
      {{{250, 6.0f}}, 9.0f, 6.0f},
  };
  // Seconds become milliseconds: 0.25 s is 250 ms, which is 150 of the 200 ms between the keys at
  // 100 and 300, so 10 + 0.75 x (0 - 10) = 2.5. A single key gives its value at any time.
  for (const auto& c : cases) {
    Spt::ModulatableValue value;
    Attach<Spt::ModulatorLerpList>(value, MakeList(c.keys)).Input() = c.seconds;
    EXPECT_FLOAT_EQ(value.GetValue(), c.expected) << "at " << c.seconds << " s";
  }
}

TEST(Modulator, LerpListWithoutKeysGivesZero) {
  Spt::ModulatableValue empty;
  Attach<Spt::ModulatorLerpList>(empty, MakeList({})).Input() = 1.0f;
  EXPECT_EQ(empty.GetValue(), 0.0f);
  Spt::ModulatableValue none;
  // A null list also gives 0.
  Attach<Spt::ModulatorLerpList>(none, nullptr);
  EXPECT_EQ(none.GetValue(), 0.0f);
}

}  // namespace
