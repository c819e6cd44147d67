/*
 * Checks Game::Level against a recording 3D manager: which objects each render shows or hides, how
 * the sky pass is set up and drawn first, how the zone task calls into the zone script, and how
 * the level lets go of the manager and of object births when it is destroyed. Begin must run first
 * in each test. It loads an empty partition module and a zone module that counts calls of one
 * function, registers the partition types and the seen element, and then builds the manager,
 * camera and level in that order. Born files objects in the current zone, Frame adds one spanning
 * the scene and partitions it, and each SeenElement's log records the visibility messages its
 * object receives.
 */
#include "obj/level.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/camera.h"
#include "obj/partition.h"
#include "obj/partition_gather_lights.h"
#include "tests/obj/object_module_fixture.h"
#include "tests/obj/partition_fixture.h"
#include "tests/support/math_expect.h"
#include "tests/support/recording_manager3d.h"
#include "tests/support/script_host.h"

namespace ObjTest {
namespace {

// kInstance becomes the base name of every box Born makes; kSky names both the sky zone and the
// camera that draws it.
constexpr checksum32 kInstance = 0xBDCF4E21;
constexpr checksum32 kSky = 0xF9D98B10;

// This module body declares nothing and returns nil, which is enough for the partition script to
// load.
constexpr const char* kEmptyModule = R"(
.body
  push_nil
  return
.end
)";

// A zone module whose function of the name counts its calls in "calls".
std::string CountingZoneModule(const char* function) {
  // The body sets "calls" to 0 when the module loads, and the named function adds one on each
  // call, so a test can read how many times the level called it.
  return std::string(R"(
.body
  push_int 0
  declare 'calls'->slot
  assign
  push_nil
  return
.end
.function )") +
         function + R"(
  push_ident 'calls'
  push_data 'calls'
  push_int 1
  add
  ref module ->slot
  assign
  push_nil
  return
.end
)";
}

// Keeps what it hears of its object's visibility: '+' for "object_visible", '-' for
// "object_not_visible".
class SeenElement : public Obj::Element {
 public:
  static checksum32 s_Type() { return Crc::GenerateCRCFromString("seen"); }
  static Obj::Element* s_Create() { return new SeenElement; }

  Obj::Element* Clone() const override { return nullptr; }
  checksum32 GetDerivedName() const override { return s_Type(); }
  void HandleMessage(Obj::GameMessage& message) override {
    // Other message ids are ignored, so the log holds only visibility changes.
    if (message.GetId() == 0x85019706) log += '+';
    if (message.GetId() == 0xB207884A) log += '-';
  }

  std::string log;
};

// A level over the recording 3D manager, its camera at (50, 0, -100) looking along +z at
// a scene laid out between (0, 0) and (100, 100).
class LevelTest : public ObjectModuleTest, public PartitionScene {
 protected:
  void SetUp() override { ObjectModuleTest::SetUp(); }
  void TearDown() override {
    // The level goes first, while the 3D manager still exists, because destroying the level clears
    // the manager's light-gathering callback and instance list; g_Manager3D is nulled before the
    // manager it points to is freed.
    level_.reset();
    sky_camera_.reset();
    camera_.reset();
    Gfx::g_Manager3D = nullptr;
    manager_.reset();
    call_.reset();
    Obj::Manager::Shutdown();
    Obj::PartitionSystem::Shutdown();
    ObjectModuleTest::TearDown();
  }

  // The level over a zone module whose counting function has the name.
  void Begin(const char* zone_function = "UpdateZoneLoads") {
    // The partition script only has to load; the zone script's named function is the one the
    // level's task is tested against.
    const std::vector<Support::ScriptSource> scripts = {{"scripts/partition.o", kEmptyModule},
                                                        {"scripts/zone.o", CountingZoneModule(zone_function)}};
    StartModule(scripts);
    RegisterPartitionTypes(64);
    Obj::g_ElementFactory->RegisterElement("seen", &SeenElement::s_Create, sizeof(SeenElement), 64);
    Obj::PartitionSystem::Setup();
    manager_ = std::make_unique<Support::RecordingManager3D>();
    Gfx::g_Manager3D = manager_.get();
    manager_->SetViewport(0, Gfx::Viewport{0, 0, 640, 480, 0.0f, 1.0f});
    manager_->SetRenderingReady(true);
    camera_ = std::make_unique<Gfx::Camera>();
    camera_->SetFOV(60.0f);
    // This far clip of 500 is the one the main pass's projection shows, whereas the sky pass uses
    // its own.
    camera_->SetNearFarClip(1.0f, 500.0f);
    LookFrom(Math::Vector(50.0f, 0.0f, -100.0f, 1.0f));
    // The level is built after the manager is installed, because constructing it sets the
    // manager's light-gathering callback.
    level_ = std::make_unique<Game::Level>();
  }

  void LookFrom(const Math::Vector& position) const { camera_->SetPosition(position); }
  void Render() const { level_->Render(camera_.get(), 0); }

  // A new object with an instance-class box and a listener, born and filed in the current
  // zone.
  static SeenElement* Born(const Gfx::Bbox& box) {
    Obj::Object* object = MakeObject();
    BoxElement* element = AddBox(*object, box);
    element->base_name = kInstance;
    auto* seen = static_cast<SeenElement*>(Obj::g_ElementFactory->CreateElement(SeenElement::s_Type(), {}));
    EXPECT_TRUE(object->AddElement(seen));
    System().AddObject(object);
    // The level hears the birth and hides the new object, which gives the first "-" of every log.
    Obj::g_Manager->AdvertiseObjectBirth(object);
    return seen;
  }
  // The scene's frame, partitioned: an object spanning it.
  static SeenElement* Frame() {
    SeenElement* frame = Born(Box(0, 0, 100, 100));
    // The zone is partitioned 5 by 5 only after the spanning object has been filed.
    System().PartitionObjects(5, 5, nullptr);
    return frame;
  }

  std::unique_ptr<Support::RecordingManager3D> manager_;
  std::unique_ptr<Gfx::Camera> camera_;
  std::unique_ptr<Gfx::Camera> sky_camera_;
  std::unique_ptr<Game::Level> level_;
};

// A log grows only on a change. The first render sends one more "-" to everything before its main
// pass and then a "+" to what it sees, and steady renders add nothing. Moving the camera away adds
// one "-" and moving it back adds one "+", while the object outside the zone is never shown.
TEST_F(LevelTest, AnObjectIsShownByTheFirstPassThatSeesItAndHiddenByTheFirstThatMissesIt) {
  Begin();
  SeenElement* frame = Frame();
  SeenElement* near = Born(Box(40, 10, 42, 12));
  SeenElement* aside = Born(Box(-900, 10, -898, 12));  // left of the view, outside the zone
  EXPECT_EQ(near->log, "-");

  Render();  // the first render hides everything before its main pass
  EXPECT_EQ(near->log, "--+");
  EXPECT_EQ(frame->log, "--+");
  EXPECT_EQ(aside->log, "--");
  Render();
  Render();
  EXPECT_EQ(near->log, "--+");

  LookFrom(Math::Vector(5000.0f, 0.0f, -100.0f, 1.0f));
  Render();
  EXPECT_EQ(near->log, "--+-");
  Render();
  EXPECT_EQ(near->log, "--+-");
  LookFrom(Math::Vector(50.0f, 0.0f, -100.0f, 1.0f));
  Render();
  EXPECT_EQ(near->log, "--+-+");
  EXPECT_EQ(aside->log, "--");
}

// The view box is looser than the view itself: here it reaches x = -300, yet the object beside the
// camera stays hidden.
TEST_F(LevelTest, AnObjectInTheViewBoxButOutOfTheCamerasSightStaysHidden) {
  Begin();
  Born(Box(-400, 0, 100, 100));
  System().PartitionObjects(5, 5, nullptr);
  // Beside the camera, within the box around its view but outside the view itself.
  SeenElement* beside = Born(Box(-300, 0, -298, 2));
  SeenElement* ahead = Born(Box(40, 0, 42, 2));
  Render();
  EXPECT_LE(level_->GetViewBox().min.x, -300.0f);
  EXPECT_EQ(ahead->log, "--+");
  EXPECT_EQ(beside->log, "--");
}

// Purging the marked object nulls its slot at the same index in the current list; the next render
// skips the null and builds a list of one.
TEST_F(LevelTest, AnObjectThatDiesIsTakenOutOfTheLists) {
  Begin();
  Frame();
  SeenElement* near = Born(Box(40, 10, 42, 12));
  Render();
  const Tsk::ProcessList<Obj::Object>& seen = level_->GetCurrentObjects();
  ASSERT_EQ(seen.GetCount(), 2);
  Obj::Object* object = near->GetOwner();
  const int index = seen.Get(0) == object ? 0 : 1;
  ASSERT_EQ(seen.Get(index), object);
  object->MarkForDelete(true);
  Obj::g_Manager->Purge();
  EXPECT_EQ(seen.Get(index), nullptr);
  Render();  // the nulled entry of the previous pass is passed over
  EXPECT_EQ(level_->GetCurrentObjects().GetCount(), 1);
}

// Clear removes the non-persistent object, empties the current list and unpartitions the zone. The
// kept object is hidden by the next render and shown again once the zone is partitioned.
TEST_F(LevelTest, ClearDeletesWhatIsNotPersistentAndTheNextRenderHidesTheRest) {
  Begin();
  Frame();
  SeenElement* kept = Born(Box(40, 10, 42, 12));
  kept->GetOwner()->SetIsPersistent(true, false);
  SeenElement* gone = Born(Box(60, 10, 62, 12));
  const uint32_t gone_id = gone->GetOwner()->GetId();
  Render();
  ASSERT_EQ(kept->log, "--+");

  level_->Clear();
  EXPECT_EQ(Find(gone_id), nullptr);
  EXPECT_EQ(level_->GetCurrentObjects().GetCount(), 0);
  EXPECT_FALSE(Current().IsPartitioned());
  Render();
  EXPECT_EQ(kept->log, "--+-");
  System().PartitionObjects(5, 5, nullptr);
  Render();
  // Hidden by the priming, so the pass that finds it again shows it.
  EXPECT_EQ(kept->log, "--+-+");
}

// The sky camera takes the main camera's turn but sits at the origin. Its projection has a far
// clip of 1000000 with the main camera's near clip, FOV and viewport size, and the main pass's
// projection follows with the far clip of 500. The first call enables depth writes, and afterwards
// the main camera and the main instance list are current again.
TEST_F(LevelTest, TheSkyIsDrawnFromTheOriginWithTheCamerasTurnBeforeTheDepthClear) {
  Begin();
  Frame();
  System().CreateNewZone(kSky, 0);
  ASSERT_TRUE(System().PushZoneContext(kSky));
  SeenElement* cloud = Born(Box(0, 0, 1, 1));
  ASSERT_TRUE(System().PopZoneContext());
  sky_camera_ = std::make_unique<Gfx::Camera>();
  sky_camera_->SetName(kSky);
  sky_camera_->SetPosition(Math::Vector(7.0f, 7.0f, 7.0f, 1.0f));
  manager_->AddCamera(sky_camera_.get());
  // This is a turn of 0.5 about y, so the copied matrix is not the identity.
  const Math::Matrix turn(Math::Vector(0.0f, 1.0f, 0.0f, 0.0f), 0.5f);
  camera_->SetMatrix(turn);
  // Clearing the calls leaves only the calls of the render under test.
  manager_->ClearCalls();

  Render();
  EXPECT_EQ(cloud->log, "--+");  // hidden at birth, then by the priming, shown by it
  Support::ExpectMatrixNear(*sky_camera_->GetMatrix(), turn);
  Support::ExpectNear3(*sky_camera_->GetPosition(), Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_EQ(manager_->projections.size(), 2u);
  EXPECT_FLOAT_EQ(manager_->projections[0].far_clip, 1000000.0f);
  EXPECT_FLOAT_EQ(manager_->projections[0].near_clip, 1.0f);
  EXPECT_FLOAT_EQ(manager_->projections[0].fov, 60.0f);
  EXPECT_FLOAT_EQ(manager_->projections[0].width, 640.0f);
  EXPECT_FLOAT_EQ(manager_->projections[0].height, 480.0f);
  EXPECT_FLOAT_EQ(manager_->projections[1].far_clip, 500.0f);
  ASSERT_FALSE(manager_->calls.empty());
  EXPECT_EQ(manager_->calls.front(), "EnableZWrite 1");
  // The sky's flush ends with the second alpha layer, then the depth clear, then the main pass.
  EXPECT_EQ(manager_->Only({"SetProjection", "render_alpha_meshes_stage_2", "ClearZBuffer"}),
            (std::vector<std::string>{"SetProjection", "render_alpha_meshes_stage_2", "ClearZBuffer", "SetProjection"}));
  EXPECT_EQ(manager_->GetCurrentCamera(), camera_.get());
  EXPECT_EQ(manager_->GetInstanceList(), &level_->GetMainInstances());
}

// Either missing piece skips the sky pass, leaving one projection and no depth clear or instance
// rendering from it.
TEST_F(LevelTest, WithoutASkyZoneOrASkyCameraThereIsNoSkyPass) {
  Begin();
  Frame();
  manager_->ClearCalls();
  Render();
  EXPECT_EQ(manager_->projections.size(), 1u);
  EXPECT_TRUE(manager_->Only({"ClearZBuffer", "render_instances"}).empty());

  // A sky zone without the camera.
  System().CreateNewZone(kSky, 0);
  manager_->projections.clear();
  Render();
  EXPECT_EQ(manager_->projections.size(), 1u);
  EXPECT_TRUE(manager_->Only({"ClearZBuffer", "render_instances"}).empty());
}

// Each RunLogic runs the level's task once and calls the zone function; resetting the level
// removes the task, so the count stays at 2.
TEST_F(LevelTest, TheZoneTaskRunsOncePerFrameUntilTheLevelGoes) {
  Begin();
  ASSERT_NE(level_->GetTask(), nullptr);
  EXPECT_EQ(level_->GetTask()->GetPriority(), 0x7FFFFFFFu);
  RunLogic();
  RunLogic();
  EXPECT_EQ(Support::ModuleInteger("zone", "calls"), 2);
  level_.reset();
  RunLogic();
  EXPECT_EQ(Support::ModuleInteger("zone", "calls"), 2);
}

// Building the level installs the partition's light-gathering callback in the manager, and
// destroying the level clears it.
TEST_F(LevelTest, TheLevelGathersTheLightsOfInstancesThroughThePartitionWhileItLives) {
  Begin();
  EXPECT_EQ(manager_->GetGatherLightsCallback(), &Obj::PartitionGatherLightsCB);
  level_.reset();
  EXPECT_EQ(manager_->GetGatherLightsCallback(), nullptr);
}

// A zone module without the function is not an error: the task still exists but runs no script,
// and rendering is unaffected.
TEST_F(LevelTest, WithoutAZoneFunctionTheZoneTaskRunsNoScriptAndTheLevelStillRenders) {
  Begin("UpdateZoneLoad");
  ASSERT_NE(level_->GetTask(), nullptr);
  RunLogic();
  RunLogic();
  EXPECT_EQ(Support::ModuleInteger("zone", "calls"), 0);
  SeenElement* frame = Frame();
  Render();
  EXPECT_EQ(frame->log, "--+");
  EXPECT_EQ(manager_->projections.size(), 1u);
  EXPECT_EQ(manager_->GetInstanceList(), &level_->GetMainInstances());
}

// Once the level is gone the manager holds no instance list, and a new birth sends no "-"; the
// purge then runs the death path with no level present.
TEST_F(LevelTest, AfterTheLevelGoesBirthsAndDeathsReachNoneOfItsCallbacks) {
  Begin();
  Frame();
  Render();
  level_.reset();
  EXPECT_EQ(manager_->GetInstanceList(), nullptr);
  SeenElement* later = Born(Box(40, 10, 42, 12));
  EXPECT_EQ(later->log, "");
  later->GetOwner()->MarkForDelete(true);
  Obj::g_Manager->Purge();
}

}  // namespace
}  // namespace ObjTest
