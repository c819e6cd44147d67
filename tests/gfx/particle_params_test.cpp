/*
 * Tests keyframe curve sampling, cylindrical and spherical conversion to Cartesian points, and the
 * reference-counted lifetime of a particle parameter block. The Curves helper builds three
 * keyframe lists with NewCurve and frees them in its destructor, so each test that declares one
 * gets fresh curves. The expectations require SampleCurve to hold the first value before the first
 * key and the last value after the last key, and to blend linearly between keys. The memory test
 * relies on the manager's blackout reference counts to show that releasing a block also releases
 * its curves' key arrays.
 */
#include "gfx/particle_params.h"

#include <gtest/gtest.h>

#include <numbers>

#include "tests/support/math_expect.h"
#include "tests/support/particle_fixture.h"

namespace {

using Gfx::ParticleParams;
using Gfx::SampleCurve;
using Support::NewCurve;
using Support::P;

struct Curves {
  // Each item array is freed before its list, because the list's pointer is the only way to reach
  // the array.
  ~Curves() {
    for (auto* curve : {one, ramp}) {
      Mem::DeleteArray(curve->items);
      Mem::Delete(curve);
    }
    Mem::DeleteArray(colors->items);
    Mem::Delete(colors);
  }
  Lerp::KeyframeList<float>* one = NewCurve<float>({{0, 4.0f}});
  Lerp::KeyframeList<float>* ramp = NewCurve<float>({{0, 0.0f}, {100, 10.0f}, {300, 30.0f}});
  Lerp::KeyframeList<Gfx::Color>* colors =
      NewCurve<Gfx::Color>({{0, {0.0f, 0.0f, 0.0f, 0.0f}}, {1000, {1.0f, 0.5f, 0.25f, 1.0f}}});
};

TEST(ParticleCurveTest, OneKeyIsConstant) {
  Curves c;
  // 0xFFFFFFFF is the largest uint32_t time, so a one-key curve must give its value there without
  // stepping past its only key.
  for (uint32_t t : {0u, 1u, 5000u, 0xFFFFFFFFu}) EXPECT_EQ(SampleCurve(*c.one, t), 4.0f) << t;
}

TEST(ParticleCurveTest, KeysAreHitExactlyAndBlendedBetween) {
  Curves c;
  EXPECT_EQ(SampleCurve(*c.ramp, 0), 0.0f);
  EXPECT_EQ(SampleCurve(*c.ramp, 100), 10.0f);
  // 50 lies halfway between (0, 0) and (100, 10), giving 5. 200 lies halfway between (100, 10) and
  // (300, 30), giving 20.
  EXPECT_FLOAT_EQ(SampleCurve(*c.ramp, 50), 5.0f);
  EXPECT_FLOAT_EQ(SampleCurve(*c.ramp, 200), 20.0f);
  EXPECT_EQ(SampleCurve(*c.ramp, 300), 30.0f);
  EXPECT_EQ(SampleCurve(*c.ramp, 0xFFFFFFFFu), 30.0f);
  // At 500 of 1000 each channel is half its end value: 1 gives 0.5, 0.5 gives 0.25, 0.25 gives
  // 0.125, and alpha 1 gives 0.5.
  const Gfx::Color half = SampleCurve(*c.colors, 500);
  EXPECT_FLOAT_EQ(half.r, 0.5f);
  EXPECT_FLOAT_EQ(half.g, 0.25f);
  EXPECT_FLOAT_EQ(half.b, 0.125f);
  EXPECT_FLOAT_EQ(half.a, 0.5f);
}

TEST(ParticleCurveTest, BeforeALateFirstKeyTheFirstValueHolds) {
  auto* late = NewCurve<float>({{200, 7.0f}, {400, 9.0f}});
  // Times before the first key at 200 give its value unblended. Time 300 lies halfway from 7 to 9,
  // giving 8.
  EXPECT_EQ(SampleCurve(*late, 0), 7.0f);
  EXPECT_EQ(SampleCurve(*late, 199), 7.0f);
  EXPECT_FLOAT_EQ(SampleCurve(*late, 300), 8.0f);
  // The test owns this curve, so it frees the array and the list in the same order as Curves.
  Mem::DeleteArray(late->items);
  Mem::Delete(late);
}

TEST(ParticlePolarTest, BothConventions) {
  const float half_pi = std::numbers::pi_v<float> / 2.0f;
  // Reading the input as (a, h, r), these expectations fit x = r·sin a, y = h, z = r·cos a.
  Support::ExpectNear3(Gfx::CylindricalToCartesian(P(0.0f, 2.0f, 1.0f)), P(0.0f, 2.0f, 1.0f));
  Support::ExpectNear3(Gfx::CylindricalToCartesian(P(half_pi, 3.0f, 2.0f)), P(2.0f, 3.0f, 0.0f));
  // Reading the input as (a, b, r), these expectations fit x = r·cos b·sin a, y = r·sin b, z =
  // r·cos b·cos a.
  Support::ExpectNear3(Gfx::SphericalToCartesian(P(0.0f, 0.0f, 1.0f)), P(0.0f, 0.0f, 1.0f));
  Support::ExpectNear3(Gfx::SphericalToCartesian(P(0.0f, half_pi, 1.0f)), P(0.0f, 1.0f, 0.0f));
  Support::ExpectNear3(Gfx::SphericalToCartesian(P(half_pi, 0.0f, 2.0f)), P(2.0f, 0.0f, 0.0f));
}

TEST(ParticleParamsTest, AFreshBlock) {
  ParticleParams params;
  // A default block has no curves, so HasAllCurves is false. It counts zero references and is its
  // own owner until a Ref takes it.
  EXPECT_EQ(params.flags, 0x40000000u);
  EXPECT_EQ(params.emit_rate, 1.0f);
  EXPECT_EQ(params.speed, 1.0f);
  EXPECT_EQ(params.emit_period, 0u);
  EXPECT_EQ(params.GetCount(), 0);
  EXPECT_EQ(params.GetOwner(), &params);
  EXPECT_FALSE(params.HasAllCurves());
  for (const void* curve : {static_cast<const void*>(params.acc), static_cast<const void*>(params.rotation_vel),
                            static_cast<const void*>(params.color), static_cast<const void*>(params.scale),
                            static_cast<const void*>(params.polar_pos), static_cast<const void*>(params.polar_min),
                            static_cast<const void*>(params.polar_max)})
    EXPECT_EQ(curve, nullptr);
}

TEST(ParticleParamsTest, TheLastReleaseDeletesTheBlockAndItsCurves) {
  // The block is built with every curve filled in.
  Support::ParamsPtr params = Support::NewParticleParams(1);
  EXPECT_TRUE(params->HasAllCurves());
  // release() hands the raw pointer to the Ref, so ParamsPtr no longer deletes it as well. Copying
  // to second raises the count to 2, and each reset lowers it by one.
  Spt::Ref<ParticleParams> first(params.release());
  Spt::Ref<ParticleParams> second = first;
  EXPECT_EQ(first->GetCount(), 2);
  first = nullptr;
  EXPECT_EQ(second->GetCount(), 1);
  second = nullptr;  // the sanitizer's leak check sees the curves go
}

}  // namespace

namespace {

class ParticleParamsMemoryTest : public Support::ParticleTest {};

TEST_F(ParticleParamsMemoryTest, EveryKeyGivesBackItsRangeReference) {
  Support::ParamsPtr params = Support::NewParticleParams(kAlpha);
  // Keys built in place in a counted range: one reference each, and one for the array's
  // own block, which freeing it gives back.
  constexpr uint32_t kKeys = 3;
  auto* keys = Mem::NewArray<Lerp::Item<float>>(kKeys);
  // This registers the whole array as a counted range. If that fails, the test stops, because
  // References would have nothing to read.
  ASSERT_TRUE(Mem::g_Manager->AddBlackoutRange(keys, kKeys * sizeof(Lerp::Item<float>), true));
  for (uint32_t i = 0; i < kKeys; ++i) {
    keys[i] = {i * 100, 1.0f};
    Mem::g_Manager->IncBlackoutRef(&keys[i]);
  }
  Mem::g_Manager->IncBlackoutRef(keys);
  // The block's own key array is freed before keys takes its place, so releasing the block later
  // frees the counted array.
  Mem::DeleteArray(params->scale->items);
  params->scale->items = keys;
  params->scale->count = kKeys;
  // hold adds one reference of its own, so the range can still be queried after params.reset(). A
  // result of 1 shows that the three key references and the array's reference were all given back.
  const Mem::RangeRef hold(keys);
  params.reset();
  EXPECT_EQ(References(keys), 1u);  // only the test's hold is left
}

}  // namespace
