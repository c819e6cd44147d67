// The 3D manager's light choice: the weight of a light for a bounding sphere, the sorted
// slots, the choice per instance and the gather callback.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gfx/gfx3d.h"
#include "gfx/light.h"
#include "tests/support/math_expect.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Gfx::Light;
using Gfx::Manager3D;
using Support::P;

// A point light of intensity `intensity` at (x, 0, 0).
std::unique_ptr<Light> point_light(float x, float intensity = 1.0f) {
  // Outer radius and attenuation type keep their defaults unless a test changes them.
  auto light = std::make_unique<Light>();
  light->SetPosition(P(x, 0, 0));
  light->SetIntensity(intensity);
  return light;
}

// The weight for the sphere of radius 1 at the origin.
float weight(const Light& light, float radius = 1.0f) {
  return Manager3D::ComputeLightAttenuation(&light, P(0, 0, 0), radius);
}

// ---- Attenuation ----

TEST(LightAttenuationTest, ALightAsFarAsItsRangeFromTheSpheresNearSideContributesNothing) {
  // The sphere's near side is at x = 1, so the light at 12 is 11 away, past its range of 10, and
  // weighs 0. At 10.9 it is 9.9 away, within range, and weighs its full intensity of 1.
  auto light = point_light(12.0f);
  light->SetOuterRadius(10.0f);
  EXPECT_EQ(weight(*light), 0.0f);
  light->SetPosition(P(10.9f, 0, 0));
  EXPECT_FLOAT_EQ(weight(*light), 1.0f);
}

TEST(LightAttenuationTest, FarAttenuationFallsLinearlyFromTheInnerToTheOuterRadius) {
  auto light = point_light(7.0f, 0.8f);  // e = 6
  light->SetIntensityModifier(0.5f);
  light->SetAttenuationType(Light::kFarAttenuation);
  light->SetOuterRadius(10.0f);
  light->SetInnerRadius(2.0f);
  // e = 6 lies between inner 2 and outer 10: (10 - 6) / (10 - 2) = 0.5, times intensity 0.8 and
  // modifier 0.5, gives 0.2.
  EXPECT_FLOAT_EQ(weight(*light), 0.2f);
  light->SetPosition(P(2.5f, 0, 0));  // inside the inner radius
  // e = 1.5 is under the inner radius, so the fall-off is 1 and only 0.8 × 0.5 = 0.4 remains.
  EXPECT_FLOAT_EQ(weight(*light), 0.4f);
}

TEST(LightAttenuationTest, InverseDecayIsLimitedToOne) {
  auto light = point_light(1.5f);  // e = 0.5
  light->SetAttenuationType(Light::kDecayInverse);
  light->SetOuterRadius(10.0f);
  // At e = 0.5 and e = 0.25 the decay would exceed one and is held at 1; at x = 3, e = 2 gives
  // 0.25.
  EXPECT_FLOAT_EQ(weight(*light), 1.0f);
  light->SetPosition(P(1.25f, 0, 0));
  EXPECT_FLOAT_EQ(weight(*light), 1.0f);
  light->SetPosition(P(3.0f, 0, 0));
  EXPECT_FLOAT_EQ(weight(*light), 0.25f);
}

TEST(LightAttenuationTest, InverseSquareDecayUsesTheRootOfOneTwentiethTimesTheRangeOverTheSquare) {
  auto light = point_light(5.0f);  // e = 4
  light->SetAttenuationType(Light::kDecayInverseSquare);
  light->SetOuterRadius(10.0f);
  // With e = 4 the square is 16: 0.2236 × 10 / 16 ≈ 0.1398.
  EXPECT_FLOAT_EQ(weight(*light), 0.22360680f * 10.0f / 16.0f);
}

// A light at the sphere's surface, or inside it, gets no distance rule at all.
TEST(LightAttenuationTest, NoDistanceRuleAppliesAtTheSurfaceOrInside) {
  // 1.0000005 puts the light about 5e-7 past the surface, and it is still treated as at the
  // surface. The tiny outer radius and inverse-square type would otherwise cut the weight, yet
  // each light weighs its intensity of 0.5.
  for (float x : {1.0f, 1.0000005f, 0.5f}) {
    auto light = point_light(x, 0.5f);
    light->SetAttenuationType(Light::kDecayInverseSquare);
    light->SetOuterRadius(0.01f);
    EXPECT_FLOAT_EQ(weight(*light), 0.5f) << x;
  }
}

class SpotAttenuationTest : public testing::Test {
 protected:
  // A spot 10 above the origin pointing down, its cone 60 degrees wide.
  SpotAttenuationTest() {
    spot.SetType(Light::kSpot);
    spot.SetPosition(P(0, 10, 0));
    spot.SetDirection({0, -1, 0, 0});
    // 0.866 is the cosine of the cone's half angle of about 30 degrees.
    spot.SetConeCos(0.866f);
    spot.SetSpotExponent(2.0f);
  }
  // Weight for the sphere of the given radius centred at (x, 0, 0), on the ground below the spot.
  float At(float x, float radius) { return Manager3D::ComputeLightAttenuation(&spot, P(x, 0, 0), radius); }

  Light spot;
};

// The sphere spans x from -0.5 to 1.5, so it contains the axis point below the spot: cosine 1.
TEST_F(SpotAttenuationTest, ASphereOnTheAxisIsNotReducedByTheCone) { EXPECT_FLOAT_EQ(At(0.5f, 1.0f), 1.0f); }

TEST_F(SpotAttenuationTest, ASphereBesideTheAxisIsReducedByItsNearestPointsCosine) {
  // The point nearest the axis is (3, 0, 0): cosine 10 / sqrt(109).
  const float cosine = 10.0f / std::sqrt(109.0f);
  // 10 / sqrt(109) ≈ 0.958 lies inside the cone, and exponent 2 squares it to about 0.917.
  EXPECT_NEAR(At(4.0f, 1.0f), cosine * cosine, 1e-4f);
}

// The nearest point (7, 0, 0) has cosine 10 / sqrt(149) ≈ 0.819, below 0.866.
TEST_F(SpotAttenuationTest, ASphereOutsideTheConeGetsNothing) { EXPECT_EQ(At(8.0f, 1.0f), 0.0f); }

// ---- Sorted slots ----

TEST(InsertLightTest, SlotsKeepTheHeaviestLightsInDescendingOrderAndATieGoesAfter) {
  Light lights[7];
  Gfx::LightSort slots[4];
  const float weights[] = {0.9f, 0.2f, 0.5f, 0.7f, 0.1f, 0.6f};
  // Six weights go into four slots. The two lowest, 0.2 and 0.1, fall out, and the rest stand 0.9,
  // 0.7, 0.6, 0.5.
  for (int i = 0; i < 6; ++i) Gfx::insertLight(slots, 4, &lights[i], weights[i]);
  const Light* expected[] = {&lights[0], &lights[3], &lights[5], &lights[2]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slots[i].light, expected[i]) << i;
  // A second 0.7 goes after the existing 0.7, pushes 0.5 out, and returns true because it was
  // kept.
  EXPECT_TRUE(Gfx::insertLight(slots, 4, &lights[6], 0.7f));
  EXPECT_EQ(slots[1].light, &lights[3]);
  EXPECT_EQ(slots[2].light, &lights[6]);
  EXPECT_EQ(slots[3].light, &lights[5]);
  // 0.2 is below the lightest slot, 0.6, so it is not kept and the call returns false.
  EXPECT_FALSE(Gfx::insertLight(slots, 4, &lights[1], 0.2f));
}

// ---- The choice ----

class ChooseLightsTest : public testing::Test {
 protected:
  // Point lights weighing the given intensities at the unit sphere around the origin.
  void Lights(std::initializer_list<float> intensities) {
    // Each light is 1 from the unit sphere's surface with no attenuation, so it weighs its
    // intensity.
    for (float intensity : intensities) lights.push_back(point_light(2.0f, intensity));
  }
  std::vector<Light*> Choose(int wanted, Gfx::Color* ambient = nullptr, unsigned char mask = 0xFF) {
    std::vector<Light*> candidates;
    for (const auto& light : lights) candidates.push_back(light.get());
    // Every slot starts as a non-null sentinel, so a test can see that the call writes each slot,
    // null included.
    std::vector<Light*> out(wanted, reinterpret_cast<Light*>(1));
    Manager3D::ComputeAndAssignLights(out.data(), ambient, candidates.data(), static_cast<int>(candidates.size()),
                                      wanted, P(0, 0, 0), 1.0f, mask);
    return out;
  }

  std::vector<std::unique_ptr<Light>> lights;
};

TEST_F(ChooseLightsTest, TheFourHeaviestAreChosenHeaviestFirst) {
  Lights({0.9f, 0.2f, 0.5f, 0.7f, 0.1f, 0.6f});
  const std::vector<Light*> chosen = Choose(4);
  EXPECT_EQ(chosen, (std::vector<Light*>{lights[0].get(), lights[3].get(), lights[5].get(), lights[2].get()}));
}

TEST_F(ChooseLightsTest, SlotsWithoutALightComeOutNull) {
  Lights({0.3f});
  // With one candidate for three slots, the remaining two are set to null.
  EXPECT_EQ(Choose(3), (std::vector<Light*>{lights[0].get(), nullptr, nullptr}));
}

TEST_F(ChooseLightsTest, AnAlwaysUsedLightRanksAboveEveryOrdinaryOne) {
  Lights({0.9f, 0.8f, 0.05f});
  lights[2]->SetFlags(lights[2]->GetFlags() | Light::kAlwaysUse);
  // The kAlwaysUse light weighing 0.05 comes first, so 0.8 loses the last slot to 0.9.
  EXPECT_EQ(Choose(2), (std::vector<Light*>{lights[2].get(), lights[0].get()}));
}

// Out of range, a global light still weighs its intensity x modifier.
TEST_F(ChooseLightsTest, AGlobalLightWeighsItsIntensityWhateverTheDistance) {
  Lights({0.5f, 0.9f});
  lights[0]->SetPosition(P(1000, 0, 0));
  lights[0]->SetOuterRadius(10.0f);
  lights[0]->SetFlags(lights[0]->GetFlags() | Light::kGlobal);
  lights[0]->SetIntensityModifier(2.0f);
  lights[1]->SetIntensity(0.9f);
  // The global light weighs 0.5 × 2 = 1 despite lying far past its range of 10, outranking 0.9.
  EXPECT_EQ(Choose(2), (std::vector<Light*>{lights[0].get(), lights[1].get()}));
}

TEST_F(ChooseLightsTest, AnAmbientLightAddsItsColourByWeightAndTakesNoSlot) {
  Lights({0.5f, 0.3f});
  lights[0]->SetType(Light::kAmbient);
  lights[0]->SetColor({1.0f, 0.0f, 0.0f, 1.0f});
  Gfx::Color ambient{0.0f, 0.0f, 0.0f, 0.0f};
  // The ambient light's red is added at weight 0.5, alpha included, to the zeroed accumulator, and
  // the slot left over stays null.
  EXPECT_EQ(Choose(2, &ambient), (std::vector<Light*>{lights[1].get(), nullptr}));
  EXPECT_FLOAT_EQ(ambient.r, 0.5f);
  EXPECT_FLOAT_EQ(ambient.g, 0.0f);
  EXPECT_FLOAT_EQ(ambient.b, 0.0f);
  EXPECT_FLOAT_EQ(ambient.a, 0.5f);
  // Without an accumulator it is passed over.
  EXPECT_EQ(Choose(2), (std::vector<Light*>{lights[1].get(), nullptr}));
}

TEST_F(ChooseLightsTest, LightsThatShareNoAffectBitOrWeighNothingAreSkipped) {
  Lights({0.9f, 0.5f, 0.0f});
  lights[0]->SetAffectMask(Light::kAffectCharacters);
  // lights[0] affects only characters while the query asks for the environment, and lights[2]
  // weighs 0, so only lights[1] is chosen.
  EXPECT_EQ(Choose(3, nullptr, Light::kAffectEnvironment), (std::vector<Light*>{lights[1].get(), nullptr, nullptr}));
}

// ---- The registry's gather callback ----

std::vector<Light*> g_scene;

// The scene lights whose position lies in the box.
int gather_in_box(Light** lights, int capacity, const Gfx::Bbox& box) {
  int count = 0;
  for (Light* light : g_scene) {
    // Stops filling at capacity but keeps scanning, and returns the number written.
    if (count < capacity && box.EncompassesPoint(light->GetPosition())) lights[count++] = light;
  }
  return count;
}

// A callback that claims more than it had room for.
int gather_too_many(Light**, int capacity, const Gfx::Bbox&) { return capacity + 10; }

TEST(GatherLightsTest, TheCallbackGathersOnlyWhileTheSettingsAllowDynamicLights) {
  Support::RecordingManager3D manager;
  Light inside;
  inside.SetPosition(P(1, 1, 1));
  Light outside;
  outside.SetPosition(P(5, 0, 0));
  g_scene = {&inside, &outside};
  Light* found[4] = {};
  const Gfx::Bbox box{P(0, 0, 0), P(2, 2, 2)};
  // With no callback set, gathering finds nothing.
  EXPECT_EQ(manager.GatherLights(found, 4, box), 0);
  manager.SetGatherLightsCallback(&gather_in_box);
  EXPECT_EQ(manager.GatherLights(found, 4, box), 1);
  EXPECT_EQ(found[0], &inside);

  Gfx::Manager3DSettings settings;
  // Clearing this settings flag makes the manager refuse the callback: its getter returns null and
  // gathering finds nothing.
  settings.flags[7] = 0;
  Support::RecordingManager3D without(&settings);
  without.SetGatherLightsCallback(&gather_in_box);
  EXPECT_EQ(without.GetGatherLightsCallback(), nullptr);
  EXPECT_EQ(without.GatherLights(found, 4, box), 0);
  // Cleared so later tests see no pointers to these stack lights.
  g_scene.clear();
}

TEST(GatherLightsTest, ACallbackClaimingMoreThanItsRoomIsHeldToTheRoom) {
  Support::RecordingManager3D manager;
  manager.SetGatherLightsCallback(&gather_too_many);
  Light* found[4] = {};
  // The callback claims 14; the manager returns only the 4 it has room for.
  EXPECT_EQ(manager.GatherLights(found, 4, Gfx::Bbox{P(0, 0, 0), P(1, 1, 1)}), 4);
}

}  // namespace
