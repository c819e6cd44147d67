/*
 * Tests ParticleSystem: pool size and launch interval from rate and duration, flags from the blend
 * mode, where the emitter sits, launch timing, the random draws made at launch, and how live
 * particles follow their curves. Each test takes a block from Support::NewParticleParams, changes
 * fields, builds a system with the fixture's NewSystem and drives it with Update(ms). Draws are
 * checked by replaying a NumberGenerator seeded with kSeed. A last comparison with
 * g_GlobalGenerator shows the system took exactly the replayed draws and no more. Capacity is set
 * once at construction, so each case builds its own system.
 */
#include "gfx/particle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/convert.h"
#include "core/random.h"
#include "gfx/bone.h"
#include "gfx/material.h"
#include "tests/support/math_expect.h"
#include "tests/support/particle_fixture.h"

namespace {

using Gfx::Particle;
using Gfx::ParticleParams;
using Gfx::ParticleSystem;
using Support::P;
using Support::ParamsPtr;
using Support::SystemPtr;

class ParticleSystemTest : public Support::ParticleTest {
 protected:
  // The pointers are copied in active-list order, which puts the newest launch at index 0.
  static std::vector<const Particle*> live(const ParticleSystem& system) {
    std::vector<const Particle*> particles;
    for (const Particle* p : system.GetActiveList()) particles.push_back(p);
    return particles;
  }
  static Math::Vector centre(const Particle& p) { return P(p.corners[0].x, p.corners[0].y, p.corners[0].z); }
};

// ---- Set-up ----

struct CapacityCase {
  float rate;
  uint32_t lifetime;
  uint32_t period;
  uint16_t capacity;
  uint32_t interval;
};

TEST_F(ParticleSystemTest, CapacityAndIntervalComeFromRateAndDuration) {
  // 30/s over 2000 ms gives 60 + 1 = 61 slots, and 1000/30 truncates to a 33 ms interval. With a
  // period, the 500 ms period sets the count instead of the 2000 ms lifetime: 10·0.5 + 1 = 6. Rate
  // 0 keeps one slot and a 0xFFFFFFFF interval. At 1500/s, 1000/1500 is under a millisecond, so
  // the interval is 0.
  const CapacityCase cases[] = {
      {30.0f, 2000, 0, 61, 33},
      {10.0f, 2000, 500, 6, 100},
      {0.0f, 2000, 0, 1, 0xFFFFFFFFu},
      {1500.0f, 2000, 0, 3001, 0},
      // A product past 65,535 saturates instead of wrapping to a small pool.
      {70000.0f, 1000, 0, 65535, 0},
  };
  for (const CapacityCase& c : cases) {
    ParamsPtr params = Support::NewParticleParams(kAlpha);
    params->emit_rate = c.rate;
    params->lifetime = c.lifetime;
    params->emit_period = c.period;
    SystemPtr system = NewSystem(*params);
    ASSERT_NE(system, nullptr) << c.rate;
    EXPECT_EQ(system->GetCapacity(), c.capacity) << c.rate;
    EXPECT_EQ(system->GetSpawnInterval(), c.interval) << c.rate;
    EXPECT_EQ(system->GetEmissionTimeLeft(), c.period != 0 ? c.period : ParticleSystem::kEndless);
    size_t free = 0;
    // A fresh system must list every slot as free, so the non-null entries match the capacity.
    for (const Particle* p : system->GetFreeList()) free += p != nullptr ? 1 : 0;
    EXPECT_EQ(free, c.capacity);
  }
}

TEST_F(ParticleSystemTest, BlendModeDecidesDepthSortingAndTheMaterialDrawsBothFaces) {
  for (uint8_t mode = 0; mode <= 5; ++mode) {
    ParamsPtr params = Support::NewParticleParams(kBlend + mode);
    params->flags = ParticleParams::kLocalSystem | ParticleParams::kCylindricalCoords;
    SystemPtr system = NewSystem(*params);
    ASSERT_NE(system, nullptr);
    // Only modes 2, 3 and 4 are expected to leave out kDepthSorted. The cylindrical flag in params
    // never shows up in the system's flags.
    const bool sorted = mode != 2 && mode != 3 && mode != 4;
    EXPECT_EQ(system->GetFlags(), ParticleSystem::kLocalSystem | (sorted ? ParticleSystem::kDepthSorted : 0u))
        << int{mode};
    EXPECT_EQ(system->GetMaterial(), FindMaterial(kBlend + mode));
    EXPECT_EQ(system->GetMaterial()->GetFlags() & 0xC0u, 0xC0u);
  }
}

TEST_F(ParticleSystemTest, EmitterPositionIsThePointInTheSimulationFrame) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->pos = P(1.0f, 2.0f, 3.0f);
  Math::Matrix matrix;
  matrix[3] = P(10.0f, 0.0f, 0.0f);
  // A world system adds the matrix translation to pos: (1, 2, 3) + (10, 0, 0) = (11, 2, 3). A
  // local system reports pos unchanged.
  SystemPtr world = NewSystem(*params, matrix);
  ASSERT_NE(world, nullptr);
  Support::ExpectNear3(world->GetEmitterPosition(), P(11.0f, 2.0f, 3.0f));
  params->flags |= ParticleParams::kLocalSystem;
  SystemPtr local = NewSystem(*params, matrix);
  Support::ExpectNear3(local->GetEmitterPosition(), P(1.0f, 2.0f, 3.0f));
  matrix[3] = P(0.0f, 5.0f, 0.0f);
  // The position comes out as (1, 7, 3), not (11, 7, 3). So ResetMatrix recomputes it from pos
  // instead of moving the old position.
  world->ResetMatrix(matrix);
  Support::ExpectNear3(world->GetEmitterPosition(), P(1.0f, 7.0f, 3.0f));
}

// Three blocks make NewSystem return null: one with a curve missing, one with a curve that has no
// keys, and one whose material id is unknown.
TEST_F(ParticleSystemTest, ABlockThatCannotBeSetUpGivesNoSystem) {
  ParamsPtr missing = Support::NewParticleParams(kAlpha);
  Mem::DeleteArray(missing->polar_max->items);
  Mem::Delete(missing->polar_max);
  missing->polar_max = nullptr;
  EXPECT_EQ(NewSystem(*missing), nullptr);

  ParamsPtr keyless = Support::NewParticleParams(kAlpha);
  keyless->scale->count = 0;
  EXPECT_EQ(NewSystem(*keyless), nullptr);

  ParamsPtr unknown = Support::NewParticleParams(999);
  EXPECT_EQ(NewSystem(*unknown), nullptr);
}

// ---- Spawning ----

TEST_F(ParticleSystemTest, LaunchesFollowTheIntervalAndKeepTheRemainder) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  // The interval here is 33 ms. After 16 and 32 ms nothing is due. At 48 ms one launch happens,
  // and 48 − 33 = 15 ms carry to the next.
  const uint16_t expected[] = {0, 0, 1};
  for (uint16_t count : expected) {
    system->Update(16);
    EXPECT_EQ(system->GetNumLive(), count);
  }
  EXPECT_EQ(system->GetSpawnTime(), 15u);
}

TEST_F(ParticleSystemTest, RatesAboveOneAMillisecondLaunchByTimeAndCarryNothing) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->emit_rate = 1500.0f;
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  // At 1500/s, 10 ms is due 15 launches. With a zero interval no remainder is kept.
  system->Update(10);
  EXPECT_EQ(system->GetNumLive(), 15);
  EXPECT_EQ(system->GetSpawnTime(), 0u);
  system->Update(1);  // 1.5 launches due: one
  EXPECT_EQ(system->GetNumLive(), 16);
}

TEST_F(ParticleSystemTest, MoreLaunchesDueThanFreeSlotsDropTheBacklog) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->emit_rate = 100.0f;  // every 10 ms
  params->lifetime = 20;       // three slots
  // Capacity is 100·0.02 + 1 = 3, by the same rule as in the capacity test.
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  system->Update(15);  // one launch, 5 ms kept
  EXPECT_EQ(system->GetNumLive(), 1);
  EXPECT_EQ(system->GetSpawnTime(), 5u);
  system->StopSpawning();
  system->Update(1);
  system->StartSpawning();
  system->Update(100);  // the first one expires; ten due, three free
  EXPECT_EQ(system->GetNumLive(), 3);
  // The launches that found no free slot leave no remainder behind them.
  EXPECT_EQ(system->GetSpawnTime(), 0u);
}

TEST_F(ParticleSystemTest, LaunchesSpreadAlongTheEmitterMove) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->emit_rate = 100.0f;
  params->speed = 0.0f;
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  // The emitter moves from the origin to (4, 0, 0) within one 20 ms update. The launch due at 10
  // ms starts halfway along, with 10 ms of age already. The launch due at 20 ms starts at the end
  // point.
  system->GetMatrix()[3] = P(4.0f, 0.0f, 0.0f);
  system->Update(20);
  std::vector<const Particle*> particles = live(*system);
  ASSERT_EQ(particles.size(), 2u);
  // The newest is first in the active list.
  Support::ExpectNear3(particles[1]->origin, P(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(particles[1]->age, 10u);
  Support::ExpectNear3(particles[0]->origin, P(4.0f, 0.0f, 0.0f));
  EXPECT_EQ(particles[0]->age, 0u);
  Support::ExpectNear3(system->GetEmitterPosition(), P(4.0f, 0.0f, 0.0f));
}

TEST_F(ParticleSystemTest, ALocalSystemCarriesItsParticlesAWorldSystemTurnsOnlyTheirOffsets) {
  // Every particle sits one unit along the emitter's Z axis.
  const Math::Vector ahead(0.0f, 0.0f, 1.0f, 1.0f);
  // A quarter turn about Y, then a move of 5 along X.
  const Math::Matrix moved(P(0.0f, 0.0f, -1.0f), P(0.0f, 1.0f, 0.0f), P(1.0f, 0.0f, 0.0f), P(5.0f, 0.0f, 0.0f));
  // The matrix rows turn (0, 0, 1) into (1, 0, 0). A local system then also applies the
  // translation, giving (6, 0, 0). A world system turns only the particle's offset and leaves out
  // the move.
  for (bool local : {true, false}) {
    ParamsPtr params = Support::NewParticleParams(kAlpha);
    params->speed = 0.0f;
    params->emit_rate = 100.0f;
    // Equal minimum and maximum pin the polar draw, so the launch sits exactly one unit ahead.
    Support::SetCurve(params->polar_min, {{0, ahead}});
    Support::SetCurve(params->polar_max, {{0, ahead}});
    if (local) params->flags |= ParticleParams::kLocalSystem;
    SystemPtr system = NewSystem(*params);
    ASSERT_NE(system, nullptr);
    system->Update(10);
    ASSERT_EQ(system->GetNumLive(), 1);
    const Particle& p = *system->GetActiveList().GetFirst();
    Support::ExpectNear3(centre(p), P(0.0f, 0.0f, 1.0f));
    system->StopSpawning();
    system->SetMatrix(moved);
    system->Update(1);
    SCOPED_TRACE(local ? "local" : "world");
    Support::ExpectNear3(centre(p), local ? P(6.0f, 0.0f, 0.0f) : P(1.0f, 0.0f, 0.0f));
  }
}

TEST_F(ParticleSystemTest, EndlessEmissionIsNotCountedDownAPeriodIs) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  // At 10/s the interval is 100 ms, so 600 ms of updates give six launches. After that the
  // finished period stops any more.
  params->emit_rate = 10.0f;
  params->emit_period = 500;
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  system->Update(300);
  EXPECT_EQ(system->GetEmissionTimeLeft(), 200u);
  system->Update(300);  // the period ends in this update, which still launches
  EXPECT_EQ(system->GetEmissionTimeLeft(), 0u);
  EXPECT_EQ(system->GetNumLive(), 6);
  system->Update(1000);
  EXPECT_EQ(system->GetNumLive(), 6);

  // Once restarted, emission is endless. Two updates that add up to more than 2^32 ms must leave
  // kEndless as it is, neither counted down nor wrapped.
  system->StartSpawning();
  system->Update(0xFFFFFFF0u);
  system->Update(100);
  EXPECT_EQ(system->GetEmissionTimeLeft(), ParticleSystem::kEndless);
}

TEST_F(ParticleSystemTest, AParticleLivesToItsLifetimeAndItsSlotServesTheSameUpdate) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->emit_rate = 100.0f;  // every 10 ms
  // 100·0.019 = 1.9 truncates to 1, plus one gives two slots.
  params->lifetime = 19;       // two slots
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  system->Update(10);
  const Particle* first = system->GetActiveList().GetFirst();
  system->Update(9);
  system->Update(1);  // a second launch fills the pool
  ASSERT_EQ(system->GetNumLive(), 2);
  system->Update(9);
  EXPECT_EQ(first->age, 19u);  // equal to the lifetime: alive
  EXPECT_EQ(system->GetNumLive(), 2);
  system->Update(1);  // it expires before this update's launch, which takes its slot
  EXPECT_EQ(system->GetNumLive(), 2);
  // The expired particle's slot is reused at once for the new launch, which goes to the front of
  // the active list with age 0.
  EXPECT_EQ(system->GetActiveList().GetFirst(), first);
  EXPECT_EQ(first->age, 0u);

  system->StopSpawning();
  system->Update(19);  // the other one expires and goes to the free list's tail
  EXPECT_EQ(system->GetNumLive(), 1);
  // The other particle still lives, so the first is not yet at the free list's tail.
  EXPECT_NE(system->GetFreeList().GetLast(), first);
  system->Update(1);
  EXPECT_EQ(system->GetNumLive(), 0);
  EXPECT_EQ(system->GetFreeList().GetLast(), first);
}

TEST_F(ParticleSystemTest, WithABoneLaunchesStartAtRandomPointsFromTheBone) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->emit_rate = 100.0f;
  params->speed = 0.0f;
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  Gfx::Bone bone;
  Math::Matrix skinning;
  skinning[3] = P(7.0f, 0.0f, 0.0f);
  bone.SetSkinningMatrix(skinning);
  system->SetBone(&bone);
  system->Update(20);
  std::vector<const Particle*> particles = live(*system);
  ASSERT_EQ(particles.size(), 2u);

  // A fraction before each launch, the three polar draws in it, and one after the last.
  Random::NumberGenerator reference(kSeed);
  // Each launch draws a fraction f before its polar draws. The expectations place it at 7·(1 − f)
  // along the bone's translation, with an age of 20·(1 − f) ms.
  float fractions[2];
  for (float& t : fractions) {
    t = reference.GetFloat(0.0f, 1.0f);
    // A zero-width GetFloat still uses up one draw. This keeps the replay in step with the three
    // polar components the system draws from equal bounds.
    for (int i = 0; i < 3; ++i) reference.GetFloat(0.0f, 0.0f);
  }
  reference.GetFloat(0.0f, 1.0f);
  for (int i = 0; i < 2; ++i) {
    const Particle& p = *particles[1 - i];
    Support::ExpectNear3(p.origin, P(7.0f * (1.0f - fractions[i]), 0.0f, 0.0f));
    EXPECT_EQ(p.age, Convert::ToU32(20.0f * (1.0f - fractions[i])));
  }
  EXPECT_EQ(Random::g_GlobalGenerator.GetFloat(0.0f, 1.0f), reference.GetFloat(0.0f, 1.0f));
  Support::ExpectNear3(system->GetEmitterPosition(), P(0.0f, 0.0f, 0.0f));  // left as it was
  // bone is a local, so the system must drop its pointer before bone goes out of scope.
  system->SetBone(nullptr);
}

// ---- Launch draws ----

TEST_F(ParticleSystemTest, ALaunchTakesItsDrawsInOrder) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->flags |= ParticleParams::kLocalSystem;
  params->emit_rate = 100.0f;
  params->speed = 2.0f;
  params->speed_dev = 1.0f;
  params->initial_vel_dev = 3.0f;
  params->rotation_dev = 10.0f;
  params->scale_dev = 0.5f;
  Support::SetCurve(params->polar_min, {{0, P(0.0f, 0.0f, 0.0f)}});
  Support::SetCurve(params->polar_max, {{0, P(1.0f, 2.0f, 3.0f)}});
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  system->Update(10);
  ASSERT_EQ(system->GetNumLive(), 1);
  const Particle& p = *system->GetActiveList().GetFirst();

  Random::NumberGenerator reference(kSeed);
  // The order the system's draws are expected in: speed deviation, three direction components,
  // three polar components, rotation, then scale.
  const float speed = 2.0f + reference.GetFloat(-0.5f, 0.5f);
  Math::Vector r(reference.GetFloat(-1.0f, 1.0f), 0.0f, 0.0f, 0.0f);
  r.y = reference.GetFloat(-1.0f, 1.0f);
  r.z = reference.GetFloat(-1.0f, 1.0f);
  // The random direction is scaled to initial_vel_dev and added to the upward launch speed. The
  // 1e-4 tolerance below allows for rounding in this normalisation.
  r *= 3.0f / r.Length();
  Support::ExpectNear3(p.velocity, P(r.x, speed + r.y, r.z), 1e-4f);
  EXPECT_FLOAT_EQ(p.polar_base.x, reference.GetFloat(0.0f, 1.0f));
  EXPECT_FLOAT_EQ(p.polar_base.y, reference.GetFloat(0.0f, 2.0f));
  EXPECT_FLOAT_EQ(p.polar_base.z, reference.GetFloat(0.0f, 3.0f));
  EXPECT_FLOAT_EQ(p.rotation, reference.GetFloat(-0.5f, 0.5f) * 10.0f);
  // The scale deviation is added to the size and also stored as a half float in size_dev, so the
  // scale curve can apply it again later.
  const float deviation = reference.GetFloat(-0.5f, 0.5f) * 0.5f;
  EXPECT_FLOAT_EQ(p.size, 1.0f + deviation);
  EXPECT_EQ(p.size_dev, Convert::FloatToHalf(deviation));
  EXPECT_EQ(Random::g_GlobalGenerator.GetFloat(0.0f, 1.0f), reference.GetFloat(0.0f, 1.0f));
}

TEST_F(ParticleSystemTest, WithoutWidthsALaunchDrawsOnlyItsPolarBase) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->emit_rate = 100.0f;
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  system->Update(10);
  ASSERT_EQ(system->GetNumLive(), 1);
  const Particle& p = *system->GetActiveList().GetFirst();
  // With zero deviation widths only the three polar draws are taken. Size stays 1 and size_dev
  // stays 0.
  EXPECT_EQ(p.size_dev, 0);
  EXPECT_EQ(p.size, 1.0f);
  Random::NumberGenerator reference(kSeed);
  for (int i = 0; i < 3; ++i) reference.GetFloat(0.0f, 0.0f);
  EXPECT_EQ(Random::g_GlobalGenerator.GetFloat(0.0f, 1.0f), reference.GetFloat(0.0f, 1.0f));
}

TEST_F(ParticleSystemTest, LiveParticlesFollowTheirCurves) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  params->flags |= ParticleParams::kLocalSystem;
  params->emit_rate = 100.0f;
  params->speed = 0.0f;
  params->scale_dev = 1.0f;
  Support::SetCurve(params->acc, {{0, P(0.0f, 0.0f, 0.0f)}, {1000, P(20.0f, 0.0f, 0.0f)}});
  Support::SetCurve(params->rotation_vel, {{0, 90.0f}});
  Support::SetCurve(params->color, {{0, {1.0f, 0.5f, 0.0f, 1.0f}}, {1000, {0.0f, 0.5f, 1.0f, 0.0f}}});
  Support::SetCurve(params->scale, {{0, 1.0f}, {1000, 3.0f}});
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  system->Update(10);
  Particle& p = const_cast<Particle&>(*system->GetActiveList().GetFirst());
  EXPECT_EQ(p.color, 0xFF7F00FFu);
  const float deviation = Convert::HalfToFloat(p.size_dev);
  system->StopSpawning();
  system->Update(500);  // age 500
  EXPECT_FLOAT_EQ(p.velocity.x, 5.0f);  // acc(500) = 10 for half a second
  // The expectations fit velocity += acc(age)·dt and then origin += velocity·dt, in that order:
  // 10·0.5 = 5, then 5·0.5 = 2.5.
  EXPECT_FLOAT_EQ(p.origin.x, 2.5f);
  // 90 per second for half a second gives 45.
  EXPECT_FLOAT_EQ(p.rotation, 45.0f + 0.0f);
  // Every channel is halfway, at 0.5, which packs to 0x7F.
  EXPECT_EQ(p.color, 0x7F7F7F7Fu);
  // scale(500) = 2, plus the deviation kept from launch.
  EXPECT_FLOAT_EQ(p.size, 2.0f + deviation);
}

}  // namespace
