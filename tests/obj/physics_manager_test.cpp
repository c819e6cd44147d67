/*
 * Checks how the physics manager catches up with the game clock. Each Frame from the fixture
 * advances the clock, runs the physics task and leaves in the step log what was stepped. The
 * traced cases show the pattern: each sub-step takes at most 34 ms, leftover time under 9 ms is
 * carried into the next frame, and GetSimTime counts 34 per sub-step. Further tests cover the
 * order of the element categories, paused and dying elements, the pass counter of physics_loop,
 * and the global singleton.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "obj/physics_manager.h"
#include "tests/obj/physics_fixture.h"

namespace ObjTest {
namespace {

using Strings = std::vector<std::string>;
using Steps = std::vector<unsigned int>;

class PhysicsManagerTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    // Every test in the suite has this physics type with update order 109, even when it makes no
    // element of it.
    RegisterStepped<LoggedPhysics>("logged_physics", 109, Physics::Manager::kPhysicsCategory);
  }
};

// ---- Sub-steps ----------------------------------------------------------------------------

struct SubStepCase {
  int32_t elapsed;
  Steps steps;
  uint32_t sim_time;
  // A second frame shows what was carried over.
  int32_t next_elapsed;
  Steps next_steps;
};

class PhysicsSubSteps : public PhysicsManagerTest, public testing::WithParamInterface<SubStepCase> {};

TEST_P(PhysicsSubSteps, CatchUpWithTheGameClockInStepsOfAtMost34AndCarryARemainderUnder9) {
  const SubStepCase& c = GetParam();
  Make<LoggedPhysics>("logged_physics");
  Physics::Manager& physics = StartPhysics();
  Frame(c.elapsed);
  EXPECT_EQ(WorldSteps(), c.steps);
  EXPECT_EQ(physics.GetStepCount(), c.steps.size());
  EXPECT_EQ(physics.GetSimTime(), c.sim_time);
  Frame(c.next_elapsed);
  EXPECT_EQ(WorldSteps(), c.next_steps);
}

// Traced, 70 gives 34 + 34 with 2 left over, and 2 + 7 = 9 is then stepped. 35 leaves 1 over, and
// 1 + 8 = 9 is stepped. 8 alone stays under 9 and is not stepped.
INSTANTIATE_TEST_SUITE_P(Frames, PhysicsSubSteps,
                         testing::Values(SubStepCase{16, {16}, 34, 0, {}}, SubStepCase{34, {34}, 34, 8, {}},
                                         SubStepCase{35, {34}, 34, 8, {9}}, SubStepCase{43, {34, 9}, 68, 0, {}},
                                         SubStepCase{70, {34, 34}, 68, 7, {9}}, SubStepCase{8, {}, 0, 8, {16}},
                                         SubStepCase{100, {34, 34, 32}, 102, 0, {}}));

TEST_F(PhysicsManagerTest, EverySubStepRunsTheElementsThenTheWorldWithItsLength) {
  Make<LoggedPhysics>("logged_physics");
  StartPhysics();
  Frame(43);
  // Within each sub-step the elements run before the world, and both get that sub-step's length.
  EXPECT_EQ(g_step_log, (Strings{"p:34", "world:34", "p:9", "world:9"}));
}

TEST_F(PhysicsManagerTest, WithoutAWorldNothingIsSteppedAndTheLastFramesFiguresStay) {
  Make<LoggedPhysics>("logged_physics");
  Physics::Manager& physics = StartPhysics();
  Frame(16);
  // Without a world the task steps nothing, and the step count and sim time keep last frame's
  // values.
  physics.DestroyWorld();
  EXPECT_EQ(physics.GetWorld(), nullptr);
  Frame(100);
  EXPECT_TRUE(g_step_log.empty());
  EXPECT_EQ(physics.GetStepCount(), 1u);
  EXPECT_EQ(physics.GetSimTime(), 34u);
}

TEST_F(PhysicsManagerTest, ResetWorldRestartsFromTheGameTimeOfNowSoEarlierTimeIsNeverSimulated) {
  Make<LoggedPhysics>("logged_physics");
  Physics::Manager& physics = StartPhysics();
  physics.DestroyWorld();
  // The clock moves 500 ms while there is no world.
  Frame(500);
  // Resetting sets sim time and step count to zero and starts from the current game time, so the
  // 500 ms are dropped.
  physics.ResetWorld();
  EXPECT_NE(physics.GetWorld(), nullptr);
  EXPECT_EQ(physics.GetSimTime(), 0u);
  EXPECT_EQ(physics.GetStepCount(), 0u);
  Frame(16);
  EXPECT_EQ(WorldSteps(), Steps{16});
}

TEST_F(PhysicsManagerTest, AClockThatStandsStillTakesNoStep) {
  Make<LoggedPhysics>("logged_physics");
  Physics::Manager& physics = StartPhysics();
  // No elapsed time gives no sub-step at all.
  Frame(0);
  EXPECT_TRUE(g_step_log.empty());
  EXPECT_EQ(physics.GetStepCount(), 0u);
}

TEST_F(PhysicsManagerTest, ASecondJumpIsCaughtUpInThirtySubStepsWithoutAllocating) {
  Make<LoggedPhysics>("logged_physics");
  StartPhysics();
  Mem::Allocator* allocator = Mem::g_Manager->GetCurrentAllocator();
  ASSERT_NE(allocator, nullptr);
  const uint32_t blocks = allocator->NumUsedBlocks();
  const size_t used = allocator->MemUsed();
  g_step_log.reserve(256);  // the test's own log must not count
  // 1000 ms is split into 29 sub-steps of 34 ms, which total 986, and then one of 14 ms.
  Frame(1000);
  EXPECT_EQ(allocator->NumUsedBlocks(), blocks);
  EXPECT_EQ(allocator->MemUsed(), used);
  const Steps steps = WorldSteps();
  ASSERT_EQ(steps.size(), 30u);
  EXPECT_EQ(steps.back(), 14u);  // 29 of 34 ms, then the 14 left
  EXPECT_EQ(physics_->GetSimTime(), 30u * 34u);
}

// ---- Categories and walks ---------------------------------------------------------------

TEST_F(PhysicsManagerTest, PhysicsThenMovementLogicThenTriggersThenTheWorldWhateverTheUpdateOrders) {
  // Order 10 is earlier than logged_physics' 109, yet the element of order 109 still steps first.
  RegisterStepped<LoggedPhysics>("late_physics", 10, Physics::Manager::kPhysicsCategory);
  RegisterStepped<TestMovementLogic>("test_movement_logic", 60, Physics::Manager::kMovementLogicCategory);
  RegisterStepped<LoggedTrigger>("logged_trigger", 200, Physics::Manager::kTriggerCategory);
  // The mover has no category, so it steps only through the movement logic that holds it, after
  // the physics elements and before the trigger.
  RegisterStepped<LoggedMover>("logged_mover", 1, Obj::ElementManager::kNoCategory);
  Make<LoggedTrigger>("logged_trigger");
  TestMovementLogic* logic = Make<TestMovementLogic>("test_movement_logic");
  logic->SetActiveMover(Make<LoggedMover>("logged_mover"));
  Make<LoggedPhysics>("late_physics")->label = "late";
  Make<LoggedPhysics>("logged_physics")->label = "early";
  StartPhysics();
  Frame(40);
  // 40 ms gives one 34 ms sub-step; the 6 left over is under 9 and is carried.
  EXPECT_EQ(g_step_log, (Strings{"early:34", "late:34", "mover:34", "trigger:34", "world:34"}));
}

TEST_F(PhysicsManagerTest, AMovementLogicWithoutAnActiveMoverStepsNothing) {
  RegisterStepped<TestMovementLogic>("test_movement_logic", 60, Physics::Manager::kMovementLogicCategory);
  Make<TestMovementLogic>("test_movement_logic");
  StartPhysics();
  Frame(16);
  // The logic element logs nothing itself, and with no mover set nothing else steps.
  EXPECT_EQ(g_step_log, Strings{"world:16"});
}

TEST_F(PhysicsManagerTest, PausedAndDyingElementsAreSkippedAndAnUnpausedOneStepsFromTheNextSubStep) {
  LoggedPhysics* paused = Make<LoggedPhysics>("logged_physics");
  LoggedPhysics* dying = Make<LoggedPhysics>("logged_physics");
  LoggedPhysics* live = Make<LoggedPhysics>("logged_physics");
  paused->label = "paused";
  dying->label = "dying";
  live->label = "live";
  paused->SetFlags(Obj::Element::kPaused);
  dying->SetFlags(Obj::Element::kDying);
  StartPhysics();
  Frame(16);
  // Elements step in the order they were made; the paused and dying ones are left out.
  EXPECT_EQ(g_step_log, (Strings{"live:16", "world:16"}));
  paused->ClearFlags(Obj::Element::kPaused);
  Frame(16);
  // Clearing the pause is enough for the element to step again from the next frame.
  EXPECT_EQ(g_step_log, (Strings{"paused:16", "live:16", "world:16"}));
}

TEST_F(PhysicsManagerTest, ThePassCounterRuns1To127Then0AndStepsEachElementOncePerWalk) {
  LoggedPhysics* element = Make<LoggedPhysics>("logged_physics");
  // Only one element exists here, so this manager's walk steps just that element.
  Obj::ElementManager* manager = Obj::g_Manager->GetElementManagers().GetFirst();
  ASSERT_NE(manager, nullptr);
  // A new element starts with pass id -1, so the first walk always steps it.
  EXPECT_EQ(element->GetPassId(), -1);
  Physics::physics_loop(*manager, 20);
  EXPECT_EQ(g_step_log, Strings{"p:20"});  // a new element is stepped on its first walk
  bool wrapped = false;
  for (int walk = 0; walk < 130; ++walk) {
    const int8_t before = element->GetPassId();
    Physics::physics_loop(*manager, 20);
    const int8_t after = element->GetPassId();
    ASSERT_EQ(after, before == 127 ? 0 : before + 1) << "walk " << walk;
    wrapped = wrapped || (before == 127 && after == 0);
  }
  EXPECT_TRUE(wrapped);
  // One entry from the first walk plus one for each of the 130 walks in the loop.
  EXPECT_EQ(g_step_log.size(), 131u);
  // An element that carries the pass of the walk already is not stepped again in it.
  const int8_t next = element->GetPassId() == 127 ? 0 : static_cast<int8_t>(element->GetPassId() + 1);
  // The element already carries the id the next walk will use, so that walk skips it.
  element->SetPassId(next);
  Physics::physics_loop(*manager, 20);
  EXPECT_EQ(g_step_log.size(), 131u);
}

// ---- The singleton ----------------------------------------------------------------------

TEST_F(PhysicsManagerTest, SetupMakesASimpleManagerWithoutAWorldThatShutdownTakesAway) {
  // The fixture's physics_ is never started here; Setup makes the global manager.
  EXPECT_TRUE(Physics::Manager::Setup());
  ASSERT_NE(Physics::g_Manager, nullptr);
  EXPECT_NE(dynamic_cast<Physics::SimpleManager*>(Physics::g_Manager), nullptr);
  EXPECT_EQ(Physics::g_Manager->GetWorld(), nullptr);
  EXPECT_EQ(Physics::g_Manager->GetTask().GetPriority(), 0x7FFFFFFFu);
  Physics::g_Manager->ResetWorld();  // the world goes with the manager
  EXPECT_TRUE(Physics::Manager::Shutdown());
  EXPECT_EQ(Physics::g_Manager, nullptr);
}

}  // namespace
}  // namespace ObjTest
