// Strip effects: creation, the life states and the per-update bones.

#include <gtest/gtest.h>

#include <cfloat>

#include "gfx/strip_fx.h"
#include "gfx/strip_params.h"
#include "tests/support/math_expect.h"
#include "tests/support/strip_fixture.h"

namespace {

using Gfx::StripFX;
using Gfx::StripState;
using Support::P;
using Support::StripParamsPtr;
using Support::StripPtr;

class StripFXTest : public Support::StripTest {};

// NewParams gives the default block, and the strip it makes is point to point with four vertices
// for its two bones. Bones are filled only by an update, so one 16 ms update runs before they are
// read: both bones come out white at full alpha and width 1, and the last one lies on point B.
TEST_F(StripFXTest, ADefaultBlockMakesAWhiteTwoBoneCameraFacingStrip) {
  StripParamsPtr params = NewParams();
  StripPtr strip = NewStrip(*params, P(0, 0, 0), P(1, 0, 0));
  ASSERT_NE(strip, nullptr);
  EXPECT_NE(dynamic_cast<Gfx::StripPointToPoint*>(strip.get()), nullptr);
  EXPECT_EQ(params->camera_facing, 1);
  EXPECT_EQ(strip->GetNumVertices(), 4u);
  EXPECT_EQ(strip->GetMaterial()->GetFlags() & StripFX::kMaterialFlags, StripFX::kMaterialFlags);
  strip->Update(16);
  for (int i = 0; i < 2; ++i) {
    const Gfx::StripBone& bone = strip->GetBones()[i];
    EXPECT_EQ(bone.color.r, 1.0f);
    EXPECT_EQ(bone.color.a, 1.0f);
    EXPECT_EQ(bone.width, 1.0f);
  }
  Support::ExpectNear3(strip->GetBones()[1].position, P(1, 0, 0));
}

// In these runs each update moves the state on by at most one step. An update of 0 ms keeps the
// fade in and 1 ms leaves it, so a state ends only once its time is exceeded. After 5,000 ms more,
// operation is still running, and one more ms starts the fade out with its state time reset to 0.
TEST_F(StripFXTest, StatesRunInToOperationToOutToFinishedOneAnUpdate) {
  StripParamsPtr params = NewParams();
  StripPtr strip = NewStrip(*params, P(0, 0, 0), P(1, 0, 0));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->GetState(), StripState::TransitionIn);
  strip->Update(0);
  EXPECT_EQ(strip->GetState(), StripState::TransitionIn);
  strip->Update(1);
  EXPECT_EQ(strip->GetState(), StripState::Operation);
  strip->Update(5000);
  EXPECT_EQ(strip->GetState(), StripState::Operation);  // not more than 5,000 ms yet
  strip->Update(1);
  EXPECT_EQ(strip->GetState(), StripState::TransitionOut);
  EXPECT_EQ(strip->GetTimeInState(), 0u);
  strip->Update(1);
  EXPECT_EQ(strip->GetState(), StripState::Finished);
  const uint32_t age = strip->GetAge();
  strip->Update(100);
  EXPECT_EQ(strip->GetAge(), age);  // a finished strip does nothing

  // With a lifetime of 0 and updates of 1,000 ms, the strip still passes through operation, fade
  // out and finished one update at a time, without skipping any.
  params->lifetime = 0;
  StripPtr quick = NewStrip(*params, P(0, 0, 0), P(1, 0, 0));
  ASSERT_NE(quick, nullptr);
  for (StripState expected : {StripState::Operation, StripState::TransitionOut, StripState::Finished}) {
    quick->Update(1000);
    EXPECT_EQ(quick->GetState(), expected);
  }
}

// An endless lifetime ignores time spent in operation, so two updates of two billion ms leave it
// running. Only Stop, acted on by the next update, starts the fade out.
TEST_F(StripFXTest, AnEndlessLifetimeLastsUntilStop) {
  StripParamsPtr params = NewParams();
  params->lifetime = Gfx::StripFXParams::kEndless;
  StripPtr strip = NewStrip(*params, P(0, 0, 0), P(1, 0, 0));
  ASSERT_NE(strip, nullptr);
  strip->Update(1);
  strip->Update(2'000'000'000u);
  strip->Update(2'000'000'000u);
  EXPECT_EQ(strip->GetState(), StripState::Operation);
  strip->Stop();
  EXPECT_TRUE(strip->IsStopRequested());
  strip->Update(1);
  EXPECT_EQ(strip->GetState(), StripState::TransitionOut);
}

// With 100 ms fades, a Stop made during the fade in stays pending: after 50 ms it is still fading
// in, and after 110 ms it has passed the in time and entered operation. Start before the next
// update cancels the pending stop. Start during operation changes nothing, not even the 30 ms in
// state. Start during the fade out, 21 ms into its 100, sends the strip back to the fade in with
// its time reset.
TEST_F(StripFXTest, StartRestartsOnlyAFadingOrFinishedStrip) {
  StripParamsPtr params = NewParams();
  params->lifetime = Gfx::StripFXParams::kEndless;
  params->in_time = 100;
  params->out_time = 100;
  StripPtr strip = NewStrip(*params, P(0, 0, 0), P(1, 0, 0));
  ASSERT_NE(strip, nullptr);
  strip->Stop();
  strip->Update(50);
  EXPECT_EQ(strip->GetState(), StripState::TransitionIn);  // the stop waits for operation
  strip->Update(60);
  EXPECT_EQ(strip->GetState(), StripState::Operation);
  strip->Start();
  EXPECT_FALSE(strip->IsStopRequested());
  strip->Update(30);
  strip->Start();
  EXPECT_EQ(strip->GetState(), StripState::Operation);
  EXPECT_EQ(strip->GetTimeInState(), 30u);
  strip->Stop();
  strip->Update(1);
  strip->Update(20);
  EXPECT_EQ(strip->GetState(), StripState::TransitionOut);
  strip->Start();
  EXPECT_EQ(strip->GetState(), StripState::TransitionIn);
  EXPECT_EQ(strip->GetTimeInState(), 0u);
}

// During the fade in, each base value is multiplied by its fade value: red 1 × 0.5 = 0.5, green
// 0.5 stays 0.5, and width 1 × 0.25 = 0.25. The reference to bone 0 is read again after later
// updates.
TEST_F(StripFXTest, FadesMultiplyTheOperationValues) {
  StripParamsPtr params = NewParams();
  params->in_time = 100;
  params->in_color[0] = 0.5f;
  params->in_width = 0.25f;
  params->color[1] = 0.5f;
  StripPtr strip = NewStrip(*params, P(0, 0, 0), P(1, 0, 0));
  ASSERT_NE(strip, nullptr);
  strip->Update(10);
  const Gfx::StripBone& bone = strip->GetBones()[0];
  EXPECT_EQ(bone.color.r, 0.5f);
  EXPECT_EQ(bone.color.g, 0.5f);
  EXPECT_EQ(bone.width, 0.25f);
  strip->Update(100);  // reaches operation after its bones were coloured
  strip->Update(1);    // operation: the base values alone
  EXPECT_EQ(bone.color.r, 1.0f);
  EXPECT_EQ(bone.width, 1.0f);
}

// The three bones are spread evenly from (0,0,0) to (2,0,0), so the middle one sits at (1,0,0)
// with place 0.5 along the strip. The second update colours with 0.5 s of age and 0.5 s in the
// fade in, so width = 0.5 × 0.5 = 0.25.
TEST_F(StripFXTest, ValuesSeeTheAgeAndThePositionAlongTheStrip) {
  StripParamsPtr params = NewParams();
  params->num_bones = 3;
  params->in_time = 1000;
  ReadUserParam(params->tex_v, 1);
  ReadUserParam(params->width, 0);     // the age
  ReadUserParam(params->in_width, 0);  // the time in state
  StripPtr strip = NewStrip(*params, P(0, 0, 0), P(2, 0, 0));
  ASSERT_NE(strip, nullptr);
  // Bones are coloured before the update's time is counted: the second sees 0.5 s.
  strip->Update(500);
  strip->Update(500);
  const float expected_t[] = {0.0f, 0.5f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(strip->GetBones()[i].tex_v, expected_t[i]);
    EXPECT_FLOAT_EQ(strip->GetBones()[i].width, 0.25f);
  }
  Support::ExpectNear3(strip->GetBones()[1].position, P(1, 0, 0));
}

TEST_F(StripFXTest, PointToPointOffsetsFollowTheSideAxis) {
  StripParamsPtr params = NewParams();
  params->offset_x = 1.0f;
  // Along x the side is x times y; straight up it is taken from z instead of y.
  struct Case {
    Math::Vector b;
    Math::Vector shifted;
  };
  // Worked cases: x × y is +z, so B at (2,0,0) moves to (2,0,1); y × z is +x, so B at (0,2,0)
  // moves to (1,2,0).
  for (const Case& c : {Case{P(2, 0, 0), P(2, 0, 1)}, Case{P(0, 2, 0), P(1, 2, 0)}}) {
    StripPtr strip = NewStrip(*params, P(0, 0, 0), c.b);
    ASSERT_NE(strip, nullptr);
    strip->Update(1);
    Support::ExpectNear3(strip->GetBones()[1].position, c.shifted);
  }
}

// Pair k of a trail (k = 0 the newest) as its A-side bone.
const Gfx::StripBone& trail_pair(const Gfx::StripTrail& trail, uint32_t k) {
  // Bones sit as A,B pairs in a ring of 2 × num_bones entries, and the head is the newest A. With
  // four bones and the head at 6, pair 1 is at (6 + 2) % 8 = 0.
  return trail.GetBones()[(trail.GetHead() + 2 * k) % (2 * trail.GetParams()->num_bones)];
}

// A trail with camera_facing 0 is the plain trail kind; FLT_MAX in x marks a history that has not
// been filled yet.
TEST_F(StripFXTest, ATrailKeepsTheNewestSamplesFirst) {
  StripParamsPtr params = NewParams();
  params->trail = 1;
  params->camera_facing = 0;
  params->num_bones = 4;
  params->lifetime = Gfx::StripFXParams::kEndless;
  ReadUserParam(params->tex_v, 1);
  StripPtr strip = NewStrip(*params, P(0, 0, 0), P(0, 1, 0));
  auto* trail = dynamic_cast<Gfx::StripTrail*>(strip.get());
  ASSERT_NE(trail, nullptr);
  EXPECT_EQ(trail->GetBones()[0].position.x, FLT_MAX);
  // The first update fills every pair with the current points, and each later update adds one pair
  // at the head.
  for (int update = 1; update <= 3; ++update) {
    trail->PointA() = P(static_cast<float>(update), 0, 0);
    trail->PointB() = P(static_cast<float>(update), 1, 0);
    trail->Update(16);
  }
  const float xs[] = {3, 2, 1, 1};  // the oldest is the first update's fill
  for (uint32_t k = 0; k < 4; ++k) {
    const Gfx::StripBone& a = trail_pair(*trail, k);
    // B is the entry right after its A.
    const Gfx::StripBone& b = (&a)[1];
    Support::ExpectNear3(a.position, P(xs[k], 0, 0));
    Support::ExpectNear3(b.position, P(xs[k], 1, 0));
    // tex_v runs from 0 at the newest pair to 1 at the oldest, in steps of 1/(num_bones − 1) =
    // 1/3.
    EXPECT_NEAR(a.tex_v, static_cast<float>(k) / 3.0f, 1e-6f) << k;
    EXPECT_EQ(b.tex_v, a.tex_v);
  }

  // Finished, restarted: the history refills from the current points.
  trail->Stop();
  trail->Update(1);
  trail->Update(1);
  ASSERT_EQ(trail->GetState(), StripState::Finished);
  trail->Start();
  trail->PointA() = P(9, 0, 0);
  trail->PointB() = P(9, 1, 0);
  trail->Update(1);
  for (uint32_t k = 0; k < 4; ++k) Support::ExpectNear3(trail_pair(*trail, k).position, P(9, 0, 0));
}

// With camera_facing left at its default, the trail is the camera-facing kind, which records one
// bone per update taken from point A. After the first update's fill, the second puts the moved A
// at the head, index 1, while indices 2 and 0 keep the earlier fill.
TEST_F(StripFXTest, ACameraFacingTrailRecordsOnePointAnUpdate) {
  StripParamsPtr params = NewParams();
  params->trail = 1;
  params->num_bones = 3;
  StripPtr strip = NewStrip(*params, P(0, 0, -5), P(0, 1, -5));
  auto* trail = dynamic_cast<Gfx::StripTrailCamFacing*>(strip.get());
  ASSERT_NE(trail, nullptr);
  trail->Update(16);
  trail->PointA() = P(1, 0, -5);
  trail->Update(16);
  EXPECT_EQ(trail->GetHead(), 1u);
  Support::ExpectNear3(trail->GetBones()[1].position, P(1, 0, -5));
  Support::ExpectNear3(trail->GetBones()[2].position, P(0, 0, -5));
  Support::ExpectNear3(trail->GetBones()[0].position, P(0, 0, -5));
}

// NewStrip must return null for each of these blocks: zero bones for either kind, material
// checksum 77 which is not loaded, and trail value 2, which is neither kind.
TEST_F(StripFXTest, BlocksThatCannotMakeAStripAreRefused) {
  struct Case {
    const char* what;
    checksum32 material;
    uint16_t bones;
    uint8_t trail;
  };
  const Case cases[] = {
      {"no bones, point to point", kAlpha, 0, 0},
      {"no bones, trail", kAlpha, 0, 1},
      {"a material that is not loaded", 77, 2, 0},
      {"an unknown kind", kAlpha, 2, 2},
  };
  for (const Case& c : cases) {
    StripParamsPtr params = NewParams(c.material);
    params->num_bones = c.bones;
    params->trail = c.trail;
    EXPECT_EQ(NewStrip(*params, P(0, 0, 0), P(1, 0, 0)), nullptr) << c.what;
  }
}

// A clone shares the params pointer and takes point A as it now stands. It still starts in the
// fade in with an unfilled history, even though the source has already been updated.
TEST_F(StripFXTest, ACloneTakesTheBlockAndTheCurrentPoints) {
  StripParamsPtr params = NewParams();
  params->trail = 1;
  StripPtr strip = NewStrip(*params, P(0, 0, 0), P(1, 0, 0));
  ASSERT_NE(strip, nullptr);
  strip->Update(1);
  strip->PointA() = P(4, 0, 0);
  StripPtr clone(strip->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(dynamic_cast<Gfx::StripTrailCamFacing*>(clone.get()), nullptr);
  EXPECT_EQ(clone->GetParams(), params.get());
  EXPECT_EQ(clone->PointA().x, 4.0f);
  EXPECT_EQ(clone->GetState(), StripState::TransitionIn);
  EXPECT_EQ(clone->GetBones()[0].position.x, FLT_MAX);
}

}  // namespace
