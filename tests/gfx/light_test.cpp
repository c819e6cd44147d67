/*
 * Checks Gfx::Light on its own: its defaults, and how its float colour packs into 32-bit RGBA
 * words (red in the top byte) scaled by intensity and modifier. It also covers the attenuation
 * coefficients each type takes from the outer radius, cloning and assignment, and colour keyframes
 * stepped by Update. LightHandleTest installs a recording Manager3D as Gfx::g_Manager3D so handles
 * can resolve by id through the manager's registry. Ids come from a pool of 1,024, and a freed id
 * is handed out again first.
 */
#include "gfx/light.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "core/keyframe_list.h"
#include "core/mem.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Gfx::Light;

// The four bytes of a packed colour, red first.
struct Bytes4 {
  uint32_t r, g, b, a;
  bool operator==(const Bytes4&) const = default;
};
// Splits 0xRRGGBBAA into its four bytes for readable comparisons.
Bytes4 bytes(uint32_t packed) { return {packed >> 24, packed >> 16 & 0xFF, packed >> 8 & 0xFF, packed & 0xFF}; }

// Colour keys as a light takes them.
Lerp::KeyframeList<Gfx::Color>* keys(std::initializer_list<Lerp::Item<Gfx::Color>> items) {
  // Builds a keyframe list with Mem's allocators, filling count and items in the given order.
  auto* list = Mem::New<Lerp::KeyframeList<Gfx::Color>>();
  list->count = static_cast<uint32_t>(items.size());
  list->items = Mem::NewArray<Lerp::Item<Gfx::Color>>(items.size());
  uint32_t i = 0;
  for (const Lerp::Item<Gfx::Color>& item : items) list->items[i++] = item;
  return list;
}

TEST(LightTest, ANewLightIsAWhitePointLightOfUnlimitedRangeAffectingEverything) {
  Light light;
  EXPECT_EQ(light.GetType(), Light::kPoint);
  EXPECT_EQ(light.GetAttenuationType(), Light::kNone);
  EXPECT_EQ(light.GetAffectMask(), 3);
  EXPECT_EQ(light.GetColor(), 0xFFFFFFFFu);
  EXPECT_EQ(light.GetAttenuatedColor(), 0xFFFFFFFFu);
  // float max stands for an unlimited range.
  EXPECT_EQ(light.GetOuterRadius(), std::numeric_limits<float>::max());
  EXPECT_EQ(light.GetSpotExponent(), 3.0f);
  EXPECT_EQ(light.GetConeCos(), 0.0f);
  EXPECT_EQ(light.GetDirection().y, 1.0f);
  EXPECT_NE(light.GetId(), Light::kNoId);
}

TEST(LightTest, TheColourPacksIntoBothColoursAndTheIntensityScalesTheAttenuatedOne) {
  Light light;
  light.SetColor({1.0f, 0.5f, 0.25f, 1.0f});
  // Channels are scaled by 255 and truncated: 0.5 gives 127 and 0.25 gives 63.
  EXPECT_EQ(bytes(light.GetColor()), (Bytes4{255, 127, 63, 255}));
  EXPECT_EQ(bytes(light.GetAttenuatedColor()), (Bytes4{255, 127, 63, 255}));
  light.SetIntensity(0.5f);
  // Intensity scales every channel of the attenuated colour, alpha too: 255 × 0.5 gives 127.
  EXPECT_EQ(bytes(light.GetAttenuatedColor()), (Bytes4{127, 63, 31, 127}));
  light.SetIntensityModifier(0.5f);
  // The modifier multiplies on top, so 1 × 0.5 × 0.5 × 255 gives 63, while GetColor keeps the
  // unscaled colour.
  EXPECT_EQ(bytes(light.GetAttenuatedColor()), (Bytes4{63, 31, 15, 63}));
  EXPECT_EQ(bytes(light.GetColor()), (Bytes4{255, 127, 63, 255}));
}

// Packing 1.5 x 255 into its low 8 bits would give 126: a bright light stays white.
TEST(LightTest, AnIntensityAboveOneSaturatesTheAttenuatedColour) {
  Light light;
  light.SetColor({1.0f, 1.0f, 0.0f, 1.0f});
  light.SetIntensity(1.5f);
  // 1.5 × 255 = 382.5 clamps to 255, and the zero blue stays 0.
  EXPECT_EQ(bytes(light.GetAttenuatedColor()), (Bytes4{255, 255, 0, 255}));
}

struct RadiusCase {
  Light::Attenuation type;
  float k0, k1, k2;
};

class LightRadiusTest : public testing::TestWithParam<RadiusCase> {};

// Each type gets the same outer radius of 10; the expected coefficients come from the table below.
TEST_P(LightRadiusTest, TheOuterRadiusSetsTheCoefficientsOfTheAttenuationType) {
  Light light;
  light.SetAttenuationType(GetParam().type);
  light.SetOuterRadius(10.0f);
  EXPECT_EQ(light.GetOuterRadius(), 10.0f);
  EXPECT_FLOAT_EQ(light.GetAttenK0(), GetParam().k0);
  EXPECT_FLOAT_EQ(light.GetAttenK1(), GetParam().k1);
  EXPECT_FLOAT_EQ(light.GetAttenK2(), GetParam().k2);
}

// kNone and kFarAttenuation keep a constant term of 1, while the decay types set only their linear
// or quadratic term.
INSTANTIATE_TEST_SUITE_P(Types, LightRadiusTest,
                         testing::Values(RadiusCase{Light::kNone, 1, 0, 0}, RadiusCase{Light::kFarAttenuation, 1, 0, 0},
                                         RadiusCase{Light::kDecayInverse, 0, 2.0f, 0},
                                         RadiusCase{Light::kDecayInverseSquare, 0, 0, 0.44721360f}));

TEST(LightTest, ACloneCopiesTheSettingsButHasItsOwnIdAndTheDefaultAffectMask) {
  Light light;
  light.SetType(Light::kSpot);
  light.SetAffectMask(1);
  light.SetColor({0.0f, 1.0f, 0.0f, 1.0f});
  light.SetPosition({4.0f, 5.0f, 6.0f, 1.0f});
  light.SetConeCos(0.5f);
  Light* clone = light.Clone();
  ASSERT_NE(clone, nullptr);
  // The source's affect mask of 1 is not copied: the clone has the default 3.
  EXPECT_EQ(clone->GetAffectMask(), 3);
  EXPECT_EQ(clone->GetType(), Light::kSpot);
  EXPECT_EQ(clone->GetColor(), light.GetColor());
  EXPECT_EQ(clone->GetPosition().z, 6.0f);
  EXPECT_EQ(clone->GetConeCos(), 0.5f);
  EXPECT_NE(clone->GetId(), light.GetId());
  delete clone;
}

TEST(LightTest, AssignmentKeepsTheAffectMaskAndBitEightAndCopiesTheOtherFlags) {
  Light source;
  source.SetFlags(0xFFFF);
  Light target;
  target.SetFlags(0x0105);
  target = source;
  // Target 0x0105 and source 0xFFFF give 0xFF05. The low byte 0x05 stays the target's, bit eight
  // is set in both, and bits nine to fifteen come from the source.
  EXPECT_EQ(target.GetFlags(), 0xFF05);
}

TEST(LightTest, ColourKeysRepeatOverTheLastKeysTimeAndBlendBetweenKeys) {
  Light light;
  const Gfx::Color red{1.0f, 0.0f, 0.0f, 1.0f};
  const Gfx::Color green{0.0f, 1.0f, 0.0f, 0.0f};
  light.SetColorKeys(keys({{0, red}, {1000, green}, {2000, red}}));
  light.Update(500);
  // The last key is at 2000, so the colour repeats every 2000. At 500, halfway from red to green,
  // each rising or falling channel is 0.5 × 255, truncated to 127, alpha included.
  EXPECT_EQ(bytes(light.GetColor()), (Bytes4{127, 127, 0, 127}));
  light.Update(1000);
  EXPECT_EQ(bytes(light.GetColor()), (Bytes4{0, 255, 0, 0}));
  light.Update(2000);
  EXPECT_EQ(bytes(light.GetColor()), (Bytes4{255, 0, 0, 255}));
  // 3500 wraps to 1500, halfway from green back to red, which gives the same blend as at 500.
  light.Update(3500);
  EXPECT_EQ(bytes(light.GetColor()), (Bytes4{127, 127, 0, 127}));
}

// Keys that start after 0 hold the first key's colour before it.
TEST(LightTest, BeforeTheFirstKeyTheFirstColourHolds) {
  Light light;
  light.SetColorKeys(keys({{500, {0.0f, 0.0f, 1.0f, 1.0f}}, {1000, {1.0f, 1.0f, 1.0f, 1.0f}}}));
  light.Update(200);
  // 200 comes before the first key at 500, so the first, blue colour holds.
  EXPECT_EQ(bytes(light.GetColor()), (Bytes4{0, 0, 255, 255}));
}

class LightHandleTest : public testing::Test {
 protected:
  // Handles resolve through the global manager, so it is set for each test and cleared afterwards.
  void SetUp() override { Gfx::g_Manager3D = &manager; }
  void TearDown() override { Gfx::g_Manager3D = nullptr; }

  Support::RecordingManager3D manager;
};

TEST_F(LightHandleTest, AHandleResolvesWhileItsLightIsRegisteredAndFindsTheNextLightGivenTheId) {
  auto light = std::make_unique<Light>();
  const uint16_t id = light->GetId();
  const Light::Handle handle(light.get());
  // A handle to an unregistered light resolves to null.
  EXPECT_EQ(static_cast<Light*>(handle), nullptr);
  manager.AddLight(light.get());
  EXPECT_EQ(static_cast<Light*>(handle), light.get());
  light.reset();
  // Destroying the light makes the handle resolve to null. The next light takes the freed id, and
  // once it is added the old handle finds it, since the handle goes by id.
  EXPECT_EQ(static_cast<Light*>(handle), nullptr);
  Light next;
  EXPECT_EQ(next.GetId(), id);
  manager.AddLight(&next);
  EXPECT_EQ(static_cast<Light*>(handle), &next);
  EXPECT_EQ(static_cast<Light*>(Light::Handle()), nullptr);
  EXPECT_EQ(Light::Handle(nullptr).GetId(), Light::kNoId);
}

TEST_F(LightHandleTest, RemovingALightThatWasNeverAddedLeavesTheRegistryAsItWas) {
  Light added;
  Light other;
  manager.AddLight(&added);
  manager.RemoveLight(&other);
  EXPECT_EQ(manager.GetLight(Light::Handle(&added)), &added);
  manager.RemoveLight(&added);
  EXPECT_EQ(manager.GetLight(Light::Handle(&added)), nullptr);
}

// Lights in one bucket (ids 64 apart share one) are told apart by their ids.
TEST_F(LightHandleTest, LightsSharingABucketAreFoundByTheirIds) {
  std::vector<std::unique_ptr<Light>> lights;
  // 130 lights put two or three lights in each bucket of ids 64 apart.
  for (int i = 0; i < 130; ++i) {
    lights.push_back(std::make_unique<Light>());
    manager.AddLight(lights.back().get());
  }
  for (const auto& light : lights) EXPECT_EQ(manager.GetLight(Light::Handle(light.get())), light.get());
}

// Every light takes one of the 1,024 ids; one made when they are all out has none, so it is
// never filed and its handle finds nothing. An id given back is the next one handed out.
TEST_F(LightHandleTest, TheIdsRunOutAfter1024LightsAndAFreedOneIsHandedOutFirst) {
  std::vector<std::unique_ptr<Light>> lights;
  std::set<uint16_t> ids;
  for (int i = 0; i < 1024; ++i) {
    lights.push_back(std::make_unique<Light>());
    ids.insert(lights.back()->GetId());
  }
  EXPECT_EQ(ids.size(), 1024u);
  // 1,024 distinct ids topped by 1023 means ids 0 to 1023 are all taken.
  EXPECT_EQ(*ids.rbegin(), 1023);
  Light without;
  EXPECT_EQ(without.GetId(), Light::kNoId);
  manager.AddLight(&without);
  // A light without an id is not linked into the registry when added.
  EXPECT_FALSE(without.GetNode()->IsLinked());
  EXPECT_EQ(static_cast<Light*>(Light::Handle(&without)), nullptr);

  const uint16_t freed = lights[500]->GetId();
  lights[500].reset();
  Light next;
  EXPECT_EQ(next.GetId(), freed);
}

}  // namespace
