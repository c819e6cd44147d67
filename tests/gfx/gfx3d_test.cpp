/*
 * Tests Manager3D's render task list and its stages, driven through a RecordingManager3D that logs
 * each stage name, with a count for some, into calls. Step adds tasks of another subsystem at
 * chosen priorities, so the list's ordering can be read from the same log. The tests cover
 * readiness, disabling, variable depth blur mode, created render tasks, a main loop frame, the
 * mesh draw pool, particle tables, matrix skipping, video modes, fog, materials, viewports, the
 * debug line target and the instance list. The fixture installs the manager as Gfx::g_Manager3D
 * before initialize; TearDown clears that pointer and puts the static video mode back to 640 x
 * 480.
 */
#include "gfx/gfx3d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mainloop.h"
#include "gfx/object_instance.h"
#include "gfx/video_mode.h"
#include "tests/support/math_expect.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Calls = std::vector<std::string>;
using Gfx::Manager3D;
using Gfx::MatrixType;
using Support::P;
using Support::RecordingManager3D;

// The stage operations, in the names the recorder gives them.
const std::initializer_list<const char*> kStages = {
    "render_instances",   "render_opaque_meshes", "render_alpha_meshes_stage_1", "render_volumetric_fx",
    "blur_fx_capture",    "blur_fx_render",       "render_alpha_meshes_stage_2", "render_spheres",
    "render_lines",       "render_fullscreen_effects"};

// The counts after render_spheres and render_lines are the number of queued items, one each from
// queue_line_and_sphere.
const Calls kFullPass = {"render_instances 0",
                         "render_opaque_meshes",
                         "render_alpha_meshes_stage_1",
                         "render_volumetric_fx 0",
                         "blur_fx_capture",
                         "blur_fx_render",
                         "render_alpha_meshes_stage_2",
                         "render_spheres 1",
                         "render_lines 1",
                         "render_fullscreen_effects"};

// A render step of another subsystem, which records its name among the manager's calls.
struct Step {
  using Task = Tsk::Task<Step>;

  // The task runs s_run on this Step at the given priority.
  Step(RecordingManager3D& manager, std::string name, unsigned int priority)
      : manager(manager), name(std::move(name)), task(&s_run, *this, priority) {}

  // GetData returns the Step, whose name is appended to the manager's log.
  static void s_run(Task& task) { task.GetData().manager.calls.push_back(task.GetData().name); }

  RecordingManager3D& manager;
  std::string name;
  Task task;
};

class Manager3DTest : public testing::Test {
 protected:
  void SetUp() override {
    Gfx::g_Manager3D = &manager;
    manager.initialize();
  }
  // SetVideoMode changes a static, so it is reset here for later tests.
  void TearDown() override {
    Gfx::g_Manager3D = nullptr;
    Manager3D::s_video_mode = Gfx::kMode640x480;
  }

  void queue_line_and_sphere() {
    manager.DrawLine(P(0, 0, 0), P(1, 0, 0), Gfx::g_White);
    manager.GetDebugSpheres().Add(Gfx::Sphere{Math::Vector(0, 0, 0, 1)}, Gfx::g_White);
  }

  // Clears the log, runs the manager's render task once and returns only the named calls.
  Calls run_pass(std::initializer_list<const char*> names = kStages) {
    manager.ClearCalls();
    manager.GetRenderTask()->vCall();
    return manager.Only(names);
  }

  RecordingManager3D manager;
};

// Spheres are drawn before lines, and both queues are empty after the pass.
TEST_F(Manager3DTest, APassRunsTheStagesInPriorityOrderSpheresBeforeLines) {
  manager.SetRenderingReady(true);
  queue_line_and_sphere();
  EXPECT_EQ(run_pass(), kFullPass);
  EXPECT_EQ(manager.GetDebugLines().GetCount(), 0);
  EXPECT_EQ(manager.GetDebugSpheres().GetCount(), 0);
  // Nothing queued: the debug stages do nothing.
  EXPECT_EQ(run_pass({"render_lines", "render_spheres"}), Calls{});
}

// Before rendering is ready only render_instances and the debug stages run, and they still empty
// their queues: two lines give "render_lines 2", then a second pass shows nothing but
// render_instances.
TEST_F(Manager3DTest, BeforeRenderingIsReadyOnlyTheInstanceStageAndTheDebugQueuesRun) {
  queue_line_and_sphere();
  manager.DrawLine(P(0, 0, 0), P(0, 1, 0), Gfx::g_White);
  EXPECT_EQ(run_pass(), (Calls{"render_instances 0", "render_spheres 1", "render_lines 2"}));
  EXPECT_EQ(manager.GetDebugLines().GetCount(), 0);
  EXPECT_EQ(manager.GetDebugSpheres().GetCount(), 0);
  EXPECT_EQ(run_pass(), Calls{"render_instances 0"});
}

// With settings.mode 1 the opaque stage is left out while the first alpha stage still runs.
TEST_F(Manager3DTest, VariableDepthBlurModeHasNoOpaqueStage) {
  Gfx::Manager3DSettings settings;
  settings.mode = 1;
  RecordingManager3D blurred(&settings);
  blurred.initialize();
  blurred.SetRenderingReady(true);
  blurred.GetRenderTask()->vCall();
  EXPECT_EQ(blurred.Only({"render_instances", "render_opaque_meshes", "render_alpha_meshes_stage_1"}),
            (Calls{"render_instances 0", "render_alpha_meshes_stage_1"}));
}

// Guides, added at the second alpha priority, goes in front of render_alpha_meshes_stage_2, which
// shares that priority.
TEST_F(Manager3DTest, DisablingRenderingTakesOutTheDrawingStagesAndEnablingPutsThemBackInFront) {
  manager.SetRenderingReady(true);
  Step guides(manager, "guides", Manager3D::kSecondAlphaPriority);
  manager.AddRenderTask(guides.task);
  const std::initializer_list<const char*> watched = {"render_instances", "render_opaque_meshes",
                                                      "render_alpha_meshes_stage_1", "render_volumetric_fx",
                                                      "render_alpha_meshes_stage_2", "guides",
                                                      "render_fullscreen_effects"};
  EXPECT_EQ(run_pass(watched),
            (Calls{"render_instances 0", "render_opaque_meshes", "render_alpha_meshes_stage_1",
                   "render_volumetric_fx 0", "guides", "render_alpha_meshes_stage_2", "render_fullscreen_effects"}));

  // Disabling removes the instance, opaque and both alpha stages but keeps the volume, full-screen
  // and foreign tasks.
  manager.DisableRendering();
  EXPECT_EQ(run_pass(watched), (Calls{"render_volumetric_fx 0", "guides", "render_fullscreen_effects"}));

  // Enabling adds the stages back in front of their priority peers, so the second alpha stage now
  // runs before guides.
  manager.EnableRendering();
  EXPECT_EQ(run_pass(watched),
            (Calls{"render_instances 0", "render_opaque_meshes", "render_alpha_meshes_stage_1",
                   "render_volumetric_fx 0", "render_alpha_meshes_stage_2", "guides", "render_fullscreen_effects"}));
}

// Among tasks of equal priority, the one added last runs first.
TEST_F(Manager3DTest, AddingAListedTaskMovesItToTheFrontOfItsPriority) {
  Step first(manager, "first", 5), second(manager, "second", 5);
  manager.AddRenderTask(first.task);
  manager.AddRenderTask(second.task);
  EXPECT_EQ(run_pass({"first", "second"}), (Calls{"second", "first"}));
  // Adding a task that is already listed moves it to the front of its priority.
  manager.AddRenderTask(first.task);
  EXPECT_EQ(run_pass({"first", "second"}), (Calls{"first", "second"}));

  // A task of another list leaves that list.
  Tsk::List other;
  // Adding a task that is in another list takes it out of that list.
  other.AddTask(second.task);
  manager.AddRenderTask(second.task);
  EXPECT_TRUE(other.IsEmpty());
  EXPECT_EQ(run_pass({"first", "second"}), (Calls{"second", "first"}));
}

// A created task is in no list and has the highest unsigned priority, yet calling it runs the
// manager's render list. DestroyRenderTask accepts null.
TEST_F(Manager3DTest, ACreatedRenderTaskRunsTheRenderTaskListFromNoList) {
  Tsk::BaseTask* task = manager.CreateRenderTask();
  ASSERT_NE(task, nullptr);
  EXPECT_FALSE(task->InList());
  EXPECT_EQ(task->GetPriority(), 0xFFFFFFFFu);
  task->vCall();
  EXPECT_EQ(manager.Only({"render_instances"}), Calls{"render_instances 0"});
  manager.DestroyRenderTask(task);
  manager.DestroyRenderTask(nullptr);
}

TEST_F(Manager3DTest, AMainLoopFrameRunsStartThenTheStagesThenEnd) {
  ASSERT_NE(Mlp::Manager::Setup(), nullptr);
  Mlp::Manager& loop = *Mlp::g_Manager;
  // The main loop runs the render task as a display task, bracketed by the start and end tasks.
  loop.AddDisplayTask(*manager.GetRenderTask());
  loop.RegisterRenderStartTask(*manager.GetRenderStartTask());
  loop.RegisterRenderEndTask(*manager.GetRenderEndTask());
  struct Quitter {
    // A logic task at priority 1 quits the loop, so MainLoop returns after one frame.
    static void s_run(Tsk::Task<Quitter>&) { Mlp::g_Manager->QuitLoop(); }
  } quitter;
  Tsk::Task<Quitter> quit_task(&Quitter::s_run, quitter, 1);
  loop.AddLogicTask(quit_task);

  manager.SetRenderingReady(true);
  queue_line_and_sphere();
  manager.ClearCalls();
  loop.MainLoop();
  Calls expected = {"start_render"};
  expected.insert(expected.end(), kFullPass.begin(), kFullPass.end());
  expected.push_back("end_render");
  std::initializer_list<const char*> names = {
      "start_render",   "render_instances", "render_opaque_meshes",        "render_alpha_meshes_stage_1",
      "render_volumetric_fx", "blur_fx_capture", "blur_fx_render", "render_alpha_meshes_stage_2",
      "render_spheres", "render_lines",     "render_fullscreen_effects",   "end_render"};
  EXPECT_EQ(manager.Only(names), expected);

  // Two passes a frame: the lines of the frame are drawn by the first only.
  loop.SetTwoPassRender(true);
  manager.DrawLine(P(0, 0, 0), P(1, 0, 0), Gfx::g_White);
  manager.ClearCalls();
  loop.MainLoop();
  EXPECT_EQ(manager.Only({"start_render", "render_lines"}),
            (Calls{"start_render", "render_lines 1", "start_render"}));
  // Shutdown undoes Setup so later tests start without a main loop manager.
  Mlp::Manager::Shutdown();
}

TEST_F(Manager3DTest, TheRenderEndTaskAndFlushRewindTheMeshDrawPool) {
  Gfx::MeshDrawPool& pool = manager.GetMeshDrawPool();
  // The pool has 3072 entries; once they are all taken, Take answers null.
  EXPECT_EQ(pool.GetCount(), 3072);
  for (int i = 0; i < 3072; ++i) ASSERT_NE(pool.Take(), nullptr);
  EXPECT_EQ(pool.Take(), nullptr);
  // The render end task rewinds the pool to none used.
  manager.GetRenderEndTask()->vCall();
  EXPECT_EQ(pool.GetUsed(), 0);

  // Flush before rendering is ready does nothing at all.
  pool.Take();
  manager.ClearCalls();
  // Before rendering is ready Flush logs nothing and leaves the taken entry in use.
  manager.Flush();
  EXPECT_EQ(manager.calls, Calls{});
  EXPECT_EQ(pool.GetUsed(), 1);

  manager.SetRenderingReady(true);
  // Once ready, Flush runs the stages through the second alpha stage, then flush_render_state, and
  // rewinds the pool.
  manager.Flush();
  EXPECT_EQ(manager.Only({"render_instances", "render_opaque_meshes", "render_alpha_meshes_stage_1",
                          "render_volumetric_fx", "render_alpha_meshes_stage_2", "flush_render_state"}),
            (Calls{"render_instances 0", "render_opaque_meshes", "render_alpha_meshes_stage_1",
                   "render_volumetric_fx 0", "render_alpha_meshes_stage_2", "flush_render_state"}));
  EXPECT_EQ(pool.GetUsed(), 0);
}

TEST_F(Manager3DTest, ParticleTablesAreChosenByTheItemCount) {
  // Up to 128 items get a 32-bucket table, 129 to 2048 a 128-bucket table, and more than 2048
  // none.
  EXPECT_EQ(manager.GetParticleOT(128)->GetBucketCount(), 32u);
  EXPECT_EQ(manager.GetParticleOT(129)->GetBucketCount(), 128u);
  EXPECT_EQ(manager.GetParticleOT(2048)->GetBucketCount(), 128u);
  EXPECT_EQ(manager.GetParticleOT(2049), nullptr);
}

TEST_F(Manager3DTest, SetMatrixSkipsTheMatrixObjectLastGivenUnlessForcedOrInvalidated) {
  Math::Matrix m;
  m[3] = P(1, 2, 3);
  // The first call for a type stores the matrix and answers true.
  EXPECT_TRUE(manager.SetMatrix(MatrixType::World, m, false));
  m[3] = P(4, 5, 6);
  // The same object is skipped even though its contents changed: the stored translation stays x =
  // 1.
  EXPECT_FALSE(manager.SetMatrix(MatrixType::World, m, false));
  EXPECT_EQ(manager.GetMatrix(MatrixType::World)[3].x, 1.0f);
  // Each type remembers its own object.
  EXPECT_TRUE(manager.SetMatrix(MatrixType::View, m, false));

  // Forcing stores the matrix even when it is the object last given.
  EXPECT_TRUE(manager.SetMatrix(MatrixType::World, m, true));
  EXPECT_EQ(manager.GetMatrix(MatrixType::World)[3].x, 4.0f);

  m[3] = P(7, 8, 9);
  // Invalidating makes the next call for each type store again.
  manager.MatrixInvalidate();
  EXPECT_TRUE(manager.SetMatrix(MatrixType::World, m, false));
  EXPECT_EQ(manager.GetMatrix(MatrixType::World)[3].x, 7.0f);

  // Every pass starts by invalidating.
  manager.GetRenderStartTask()->vCall();
  EXPECT_TRUE(manager.SetMatrix(MatrixType::World, m, false));
}

TEST_F(Manager3DTest, VideoModesAnswerTheirTableRowAndUnknownOnesAnswer640x480) {
  // Each table row's id is the CRC of its name.
  for (const Gfx::VideoMode& mode : Gfx::g_VideoModes)
    EXPECT_EQ(Crc::GenerateCRCFromString(mode.name), mode.id) << mode.name;

  // An unknown id falls back to 640 x 480 for both the screen and the buffer.
  Manager3D::SetVideoMode(0x12345678);
  EXPECT_EQ(manager.GetScreenWidth(), 640);
  EXPECT_EQ(manager.GetScreenHeight(), 480);
  EXPECT_EQ(manager.GetBufferWidth(), 640);
  EXPECT_EQ(manager.GetBufferHeight(), 480);

  Manager3D::SetVideoMode(Crc::GenerateCRCFromString("mode_640x448"));
  EXPECT_EQ(manager.GetScreenWidth(), 640);
  EXPECT_EQ(manager.GetScreenHeight(), 448);
  EXPECT_EQ(manager.GetBufferWidth(), 640);
  // In this mode the buffer is 454 lines for a 448-line screen.
  EXPECT_EQ(manager.GetBufferHeight(), 454);
}

TEST_F(Manager3DTest, FogDepthsAreOrderedAndClamped) {
  struct Case {
    float start, end, stored_start, stored_end;
  };
  // A start after the end is swapped and the pair is clamped to 0 to 1: (1.2, 0.3) becomes (0.3,
  // 1.2), then (0.3, 1.0); (-1, 2) clamps to (0, 1).
  const Case cases[] = {{1.2f, 0.3f, 0.3f, 1.0f}, {-1.0f, 2.0f, 0.0f, 1.0f}, {0.2f, 0.7f, 0.2f, 0.7f}};
  for (const Case& c : cases) {
    manager.SetFogDepths(c.start, c.end);
    EXPECT_FLOAT_EQ(manager.GetFogStart(), c.stored_start);
    EXPECT_FLOAT_EQ(manager.GetFogEnd(), c.stored_end);
  }
  // With the second argument false, fog stays off even though the first is true.
  manager.EnableFog(true, false);
  EXPECT_FALSE(manager.IsFogEnabled());
  manager.EnableFog(true, true);
  EXPECT_TRUE(manager.IsFogEnabled());
}

// Returns the id itself as a pointer, so the test can see the lookup's answer passed through
// unchanged.
Gfx::Material* s_find_material(checksum32 id) { return reinterpret_cast<Gfx::Material*>(uintptr_t{id}); }

TEST_F(Manager3DTest, MaterialsComeFromTheHooksOrAreNull) {
  // With no hooks set, both lookups answer null.
  EXPECT_EQ(manager.GetMaterial(16), nullptr);
  EXPECT_EQ(manager.GetMaterialByNameChecksum(16), nullptr);
  manager.SetMaterialLookup(&s_find_material);
  EXPECT_EQ(manager.GetMaterial(16), s_find_material(16));
  // The name-checksum lookup is a separate hook and stays null.
  EXPECT_EQ(manager.GetMaterialByNameChecksum(16), nullptr);
}

// Slots 0 to 3 are valid; UseViewport on a valid slot selects it at once.
TEST_F(Manager3DTest, ViewportSlotsOutsideZeroToThreeAreRefused) {
  const Gfx::Viewport viewport{1, 2, 300, 200, 0.5f, 100.0f};
  manager.SetViewport(3, viewport);
  ASSERT_NE(manager.GetViewport(3), nullptr);
  EXPECT_EQ(manager.GetViewport(3)->width, 300u);
  manager.ClearCalls();
  manager.UseViewport(3);
  EXPECT_EQ(manager.calls, Calls{"UseViewportImmediate 3"});

  // For a slot out of range, set is ignored, get answers null and use does nothing.
  for (int slot : {-1, 4, 1000}) {
    manager.SetViewport(slot, Gfx::Viewport{9, 9, 9, 9, 9, 9});
    EXPECT_EQ(manager.GetViewport(slot), nullptr);
    manager.ClearCalls();
    manager.UseViewport(slot);
    EXPECT_EQ(manager.calls, Calls{});
  }
  // The refused sets did not touch slots 0 to 2.
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(manager.GetViewport(slot)->width, 0u);
}

TEST_F(Manager3DTest, TheManagerIsTheDebugLineTargetWhileItLives) {
  // DrawDebugLine queues the line on the live manager with its colour.
  Gfx::DrawDebugLine(P(0, 0, 0), P(1, 1, 1), Gfx::Color{1, 0, 0, 1});
  ASSERT_EQ(manager.GetDebugLines().GetCount(), 1);
  EXPECT_EQ(manager.GetDebugLines().GetLine(0).GetColor().g, 0.0f);
  {
    // A newly made manager becomes the target while it lives.
    RecordingManager3D other;
    Gfx::DrawDebugLine(P(0, 0, 0), P(1, 1, 1), Gfx::g_White);
    EXPECT_EQ(other.GetDebugLines().GetCount(), 1);
  }
  // Once that manager is gone there is no target, not even the fixture's manager.
  EXPECT_EQ(Gfx::GetDebugLines(), nullptr);
}

// An instance that records its renders and volume passes.
class TestInstance : public Gfx::ObjectInstance {
 public:
  // Logs each render and volume pass under its name, and always reports that it casts a volume.
  TestInstance(Calls& log, std::string name) : log_(log), name_(std::move(name)) {}

  void Render() override { log_.push_back("render " + name_); }
  void RenderVolumes(int viewport, int type) override {
    log_.push_back("volumes " + name_ + " " + std::to_string(viewport) + " " + std::to_string(type));
  }
  bool CastsVolume() override { return true; }

 private:
  Calls& log_;
  std::string name_;
};

class InstanceListTest : public Manager3DTest {
 protected:
  // Walks with the manager's own first and next calls, so the walk position is kept in the
  // manager. The unhidden variant skips hidden instances.
  Calls walk(bool unhidden = false) {
    Calls names;
    auto name = [&](Gfx::Instance* instance) {
      return instance == &a ? "a" : instance == &b ? "b" : instance == &c ? "c" : "?";
    };
    Gfx::Instance* instance = unhidden ? manager.GetFirstUnhiddenInstance() : manager.GetFirstInstance();
    while (instance != nullptr) {
      names.push_back(name(instance));
      instance = unhidden ? manager.GetNextUnhiddenInstance() : manager.GetNextInstance();
    }
    return names;
  }

  Calls log;
  TestInstance a{log, "a"}, b{log, "b"}, c{log, "c"};
  Link::List<Gfx::Instance> list;
};

TEST_F(InstanceListTest, WithoutACurrentListAddingDoesNothingAndWalksFindNothing) {
  // With no current list, the add is dropped, not kept for later: setting a list afterwards still
  // finds nothing.
  manager.AddInstance(&a);
  EXPECT_EQ(manager.GetFirstInstance(), nullptr);
  EXPECT_EQ(manager.GetNextInstance(), nullptr);
  EXPECT_EQ(manager.GetFirstUnhiddenInstance(), nullptr);
  manager.SetInstanceList(&list);
  EXPECT_EQ(manager.GetFirstInstance(), nullptr);
}

TEST_F(InstanceListTest, InstancesAreAppendedMovedRemovedAndWalkedInListOrder) {
  manager.SetInstanceList(&list);
  for (TestInstance* instance : {&a, &b, &c}) manager.AddInstance(instance);
  EXPECT_EQ(walk(), (Calls{"a", "b", "c"}));
  // Adding an instance that is already listed moves it to the end.
  manager.AddInstance(&a);
  EXPECT_EQ(walk(), (Calls{"b", "c", "a"}));
  manager.RemoveInstance(&b);
  EXPECT_EQ(walk(), (Calls{"c", "a"}));

  // Hidden instances are skipped by the unhidden walk only.
  c.SetFlags(Gfx::Instance::kHidden);
  EXPECT_EQ(walk(true), Calls{"a"});
  a.SetFlags(Gfx::Instance::kHidden);
  EXPECT_EQ(walk(true), Calls{});

  // initialize forgets the list.
  manager.initialize();
  EXPECT_EQ(manager.GetFirstInstance(), nullptr);
}

// The instance's destructor unlinks it, so the walk never reaches freed memory.
TEST_F(InstanceListTest, ADestroyedInstanceLeavesTheList) {
  manager.SetInstanceList(&list);
  manager.AddInstance(&a);
  {
    TestInstance gone(log, "gone");
    manager.AddInstance(&gone);
  }
  manager.AddInstance(&c);
  EXPECT_EQ(walk(), (Calls{"a", "c"}));
}

TEST_F(InstanceListTest, ThePreRenderCallbackShowsOrHidesTheInstance) {
  EXPECT_EQ(a.GetFlags(), Gfx::Instance::kInitialFlags);
  // Without a callback PreRender shows the instance.
  a.PreRender();
  EXPECT_FALSE(a.IsHidden());
  bool show = false;
  // The callback's answer for its data decides each PreRender: false hides, true shows.
  a.SetPreRenderCallback([](void* data) { return *static_cast<bool*>(data); }, &show);
  a.PreRender();
  EXPECT_TRUE(a.IsHidden());
  show = true;
  a.PreRender();
  EXPECT_FALSE(a.IsHidden());

  // With every low flag cleared, SetMatrix alone leaves the flags at 0x00B8.
  a.ClearFlags(0xFFFF);
  a.SetMatrix(Math::Matrix());
  EXPECT_EQ(a.GetFlags(), 0x00B8);
}

}  // namespace
