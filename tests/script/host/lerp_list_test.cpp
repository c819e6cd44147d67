// Key-frame lists built from script data through each of the five readers, and handed to
// the owners that free them.

#include "script/host/lerp_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/keyframe_list.h"
#include "core/mem.h"
#include "gfx/particle_params.h"
#include "tests/support/native_call.h"
#include "tests/support/script_values.h"
#include "tests/support/vm_machine.h"

namespace {

using Qel::Variant;
using Support::NativeCall;
using Member = Support::ScriptValues::Member;

// Frees the two allocations of a list, first the item array and then the list itself, through the
// memory manager. Null is ignored, so a list that was never built can be passed.
template <class T>
void FreeList(Lerp::KeyframeList<T>* list) {
  if (list == nullptr) return;
  Mem::DeleteArray(list->items);
  Mem::Delete(list);
}

// Compares all four components, w included, within 1e-6.
void ExpectVector(const Math::Vector& v, float x, float y, float z, float w) {
  EXPECT_NEAR(v.x, x, 1e-6f);
  EXPECT_NEAR(v.y, y, 1e-6f);
  EXPECT_NEAR(v.z, z, 1e-6f);
  EXPECT_NEAR(v.w, w, 1e-6f);
}

class LerpList : public testing::Test {
 protected:
  Qel::HBHandle<Qel::StructInterface> Fields(const std::vector<Member>& members) const {
    return values_.StructHandle(members);
  }
  Variant Array(const std::vector<Variant>& elements) const { return values_.Array(elements); }
  static Variant Num(float value) { return NativeCall::Number(value); }
  static Variant Int(int value) { return NativeCall::Int(value); }
  // Builds an integer array 0, 100, 200, … with count elements, one time per key; for count 3 it
  // is {0, 100, 200}.
  Variant Times(int count) const {
    std::vector<Variant> times;
    for (int i = 0; i < count; ++i) times.push_back(Int(i * 100));
    return Array(times);
  }

  // The vector list read from "pos" with one key per element and the reader.
  std::vector<Math::Vector> Vectors(const std::vector<Variant>& elements, Script::LerpItemReader<Math::Vector> reader) {
    Lerp::KeyframeList<Math::Vector>* list = nullptr;
    // Distinct components make a key that fell back to the default easy to recognise in the
    // checks, as (7, 8, 9, 1).
    const Math::Vector fallback(7.0f, 8.0f, 9.0f, 1.0f);
    const Variant times = Times(static_cast<int>(elements.size()));
    // The value member and its times are named "pos" and "pos_times", the key name with "_times"
    // appended.
    Script::CreateLerpList(&list, Fields({{"pos", Array(elements)}, {"pos_times", times}}), "pos", fallback, reader);
    std::vector<Math::Vector> keys;
    // A list that was not built yields no keys, so the caller's size check fails instead of
    // reading through null.
    if (list == nullptr) return keys;
    // Values are copied out before the list is freed, so callers only ever see copies.
    for (uint32_t i = 0; i < list->count; ++i) keys.push_back(list->items[i].value);
    FreeList(list);
    return keys;
  }

  Support::VmMachine machine_;
  // Declared after machine_ because members are constructed in declaration order and values_ is
  // made from the machine.
  Support::ScriptValues values_{*machine_};
};

TEST_F(LerpList, WithoutTimesOneKeyAtZeroHoldsTheDefault) {
  Lerp::KeyframeList<float>* list = nullptr;
  // Values without a scale_times member: the list gets a single key at time 0 holding the default
  // 2.5, not 3 or 4 from the array.
  Script::CreateLerpList(&list, Fields({{"scale", Array({Int(3), Int(4)})}}), "scale", 2.5f, &Script::ReadFloatCB);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1u);
  EXPECT_EQ(list->items[0].time, 0u);
  EXPECT_EQ(list->items[0].value, 2.5f);
  FreeList(list);

  // Times that are no array, or an empty one, count as none.
  for (const Variant& times : {Int(5), Array({})}) {
    Script::CreateLerpList(&list, Fields({{"scale", Array({Int(3)})}, {"scale_times", times}}), "scale", 2.5f,
                           &Script::ReadFloatCB);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 1u);
    EXPECT_EQ(list->items[0].value, 2.5f);
    FreeList(list);
  }
}

TEST_F(LerpList, EveryTimeMakesAKeyAndWhatCannotBeReadIsDefined) {
  Lerp::KeyframeList<float>* list = nullptr;
  // Four times and three values: the key count follows the times. The identifier and the missing
  // fourth element both take the default -1, and the float time 250 reads 0.
  Script::CreateLerpList(&list,
                         Fields({{"scale", Array({Num(1.5f), Int(2), values_.Ident("big")})},
                                 {"scale_times", Array({Int(0), Num(250.0f), Int(500), Int(1000)})}}),
                         "scale", -1.0f, &Script::ReadFloatCB);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 4u);
  const uint32_t times[] = {0, 0, 500, 1000};  // a time that is no integer reads 0
  const float keys[] = {1.5f, 2.0f, -1.0f, -1.0f};  // no number, no element: the default
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list->items[i].time, times[i]) << i;
    EXPECT_EQ(list->items[i].value, keys[i]) << i;
  }
  FreeList(list);

  // Times without values: every key holds the default.
  Script::CreateLerpList(&list, Fields({{"scale_times", Array({Int(0), Int(10)})}}), "scale", 4.0f,
                         &Script::ReadFloatCB);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ(list->items[1].time, 10u);
  EXPECT_EQ(list->items[1].value, 4.0f);
  FreeList(list);
}

TEST_F(LerpList, VectorReadersStoreWOneAndReadMissingNumbersAsZero) {
  // A full array, a one-element array and a plain integer: missing components read 0, and a
  // non-array takes the fallback.
  auto keys = Vectors({Array({Int(1), Int(2), Int(3)}), Array({Num(1.5f)}), Int(4)}, &Script::ReadVectorCB);
  ASSERT_EQ(keys.size(), 3u);
  ExpectVector(keys[0], 1.0f, 2.0f, 3.0f, 1.0f);
  ExpectVector(keys[1], 1.5f, 0.0f, 0.0f, 1.0f);
  ExpectVector(keys[2], 7.0f, 8.0f, 9.0f, 1.0f);  // no array: the default

  // The first two components are turned from degrees into radians, so 90 reads 1.5707963 and 45
  // reads 0.7853982. The third, 2, is kept as it is.
  keys = Vectors({Array({Int(90), Int(45), Int(2)}), Array({Int(180)})}, &Script::ReadPolarSphericalCB);
  ASSERT_EQ(keys.size(), 2u);
  ExpectVector(keys[0], 1.5707963f, 0.7853982f, 2.0f, 1.0f);
  ExpectVector(keys[1], 3.1415926f, 0.0f, 0.0f, 1.0f);

  keys = Vectors({Array({Int(90), Int(45), Int(2)})}, &Script::ReadPolarCylindricalCB);
  ASSERT_EQ(keys.size(), 1u);
  // The cylindrical reader converts only the first component; 45 stays 45.
  ExpectVector(keys[0], 1.5707963f, 45.0f, 2.0f, 1.0f);
}

TEST_F(LerpList, ColourKeysAreNotRescaled) {
  Lerp::KeyframeList<Gfx::Color>* list = nullptr;
  // The first value is an array and keeps 255 unscaled. The second, the number 1.0, is no array,
  // so its key holds the grey default.
  Script::CreateLerpList(&list,
                         Fields({{"color", Array({Array({Int(255), Int(0), Int(0)}), Num(1.0f)})},
                                 {"color_times", Array({Int(0), Int(100)})}}),
                         "color", Gfx::Color{0.5f, 0.5f, 0.5f, 0.5f}, &Script::ReadColorCB);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2u);
  const Gfx::Color& red = list->items[0].value;
  EXPECT_EQ(red.r, 255.0f);
  EXPECT_EQ(red.g, 0.0f);
  EXPECT_EQ(red.b, 0.0f);
  EXPECT_EQ(red.a, 1.0f);
  EXPECT_EQ(list->items[1].value.r, 0.5f);
  FreeList(list);
}

// The particle block frees its curves with one blackout reference dropped per key.
TEST_F(LerpList, ListsServeAsTheCurvesOfAParticleBlockUnderTheMemoryManager) {
  Mem::Settings settings;
  settings.main_size = 256 * 1024;
  settings.debug_size = 4096;
  settings.alignment = 16;
  // Sets up a 256 KB main heap so that the lists are allocated where blackout ranges are counted;
  // Shutdown at the end undoes it.
  ASSERT_TRUE(Mem::Manager::Setup(&settings));
  // Taken before the curves are built, so equality after delete shows that every reference taken
  // for the keys was dropped.
  const int ranges = Mem::g_Manager->GetNumBlackoutRanges();
  {
    auto* params = new Gfx::ParticleParams;
    const auto fields = Fields({{"scale", Array({Int(1), Int(3)})},
                                {"scale_times", Array({Int(0), Int(1000)})},
                                {"polar_pos", Array({Array({Int(90), Int(0), Int(1)})})},
                                {"polar_pos_times", Array({Int(0)})}});
    Script::CreateLerpList(&params->scale, fields, "scale", 1.0f, &Script::ReadFloatCB);
    Script::CreateLerpList(&params->polar_pos, fields, "polar_pos", Math::Vector(0, 0, 0, 1),
                           &Script::ReadPolarSphericalCB);
    ASSERT_NE(params->scale, nullptr);
    // Halfway between key 1 at time 0 and key 3 at time 1000, so time 500 samples to 2.
    EXPECT_NEAR(Gfx::SampleCurve(*params->scale, 500), 2.0f, 1e-6f);
    // The single key of 90 degrees reads back as pi/2 radians.
    EXPECT_NEAR(Gfx::SampleCurve(*params->polar_pos, 0).x, 1.5707963f, 1e-6f);
    delete params;
  }
  EXPECT_EQ(Mem::g_Manager->GetNumBlackoutRanges(), ranges);
  Mem::Manager::Shutdown();
}

}  // namespace
