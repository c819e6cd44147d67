// Shadow and light volumes: which volumes an object draws in which pass, the cache of
// extrusions, the extrusion itself, and the volumetric stage of the 3D manager.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/link.h"
#include "gfx/gfx3d.h"
#include "gfx/light.h"
#include "gfx/object.h"
#include "gfx/object_instance.h"
#include "gfx/volume_manager.h"
#include "gfx/x_volume.h"
#include "tests/support/math_expect.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Gfx::Light;
using Gfx::WiiVolume;
using Gfx::WiiVolumeInstance;
using Names = std::vector<std::string>;
using Support::P;

// Degrees to radians.
constexpr float kDegrees = 3.14159265f / 180.0f;

// A zero-filled record of the volume record size, with kind, cap face count and vertex count
// stored big-endian at byte offsets 20, 28 and 32.
std::vector<uint8_t> volume_record(uint32_t kind, uint32_t cap_faces, uint32_t vertices) {
  std::vector<uint8_t> record(Gfx::Volume::kRecordSize, 0);
  Bytes::StoreBE32(record.data() + 20, kind);
  Bytes::StoreBE32(record.data() + 28, cap_faces);
  Bytes::StoreBE32(record.data() + 32, vertices);
  return record;
}

// One vertex of a test shape; Volume writes it as position then normal.
struct Vertex {
  Math::Vector3 position;
  Math::Vector3 normal;
};

const Math::Vector3 kDown{0, -1, 0};
const Math::Vector3 kUp{0, 1, 0};

// One cap face facing down, an edge group facing up and one on the silhouette.
const std::vector<Vertex> kShape = {
    {{0, 0, 0}, kDown}, {{1, 0, 0}, kDown}, {{0, 0, 1}, kDown},  // cap
    {{2, 0, 0}, kUp},   {{3, 0, 0}, kUp},   {{2, 0, 1}, kUp},    // lit edge group
    {{4, 0, 0}, kUp},   {{5, 0, 0}, kDown}, {{4, 0, 1}, kUp},    // silhouette
};

// A console volume that notes what it draws.
class LoggedVolume : public WiiVolume {
 public:
  // Logs "extrude <kind>" each time an instance is built and "dynamic <kind>" for a dynamic draw,
  // so the log shows which path each kind took; extrusions still go on to the console volume.
  LoggedVolume(const uint8_t* record, Names& log) : WiiVolume(record), log_(log) {}
  void RenderDynamic(int, Light*, const Math::Matrix&) override { log_.push_back("dynamic " + kind()); }
  Gfx::VolumeInstance* CreateInstance(Light* light, const Math::Matrix& world) override {
    log_.push_back("extrude " + kind());
    return WiiVolume::CreateInstance(light, world);
  }

 private:
  std::string kind() const { return std::to_string(GetType()); }
  Names& log_;
};

// A volume manager that notes its hooks.
class LoggedVolumeManager : public Gfx::VolumeManager {
 public:
  // Logs each hook as "<hook> <type number>" so the order of the volumetric stage can be checked.
  explicit LoggedVolumeManager(Names& log) : log_(log) {}
  void PreRenderVolumes(Gfx::VolumeType type) override { note("pre", type); }
  void PostRenderVolumes(Gfx::VolumeType type) override { note("post", type); }
  void PerformVolumeEffect(Gfx::VolumeType type) override { note("effect", type); }

 private:
  void note(const char* hook, Gfx::VolumeType type) {
    log_.push_back(std::string(hook) + " " + std::to_string(static_cast<int>(type)));
  }
  Names& log_;
};

// The lights that gather_in_box sees; tests fill it and TearDown empties it.
std::vector<Light*> g_scene;

// Copies the lights whose positions lie in the box, up to capacity, and returns how many were
// copied.
int gather_in_box(Light** lights, int capacity, const Gfx::Bbox& box) {
  int count = 0;
  for (Light* light : g_scene) {
    if (count < capacity && box.EncompassesPoint(light->GetPosition())) lights[count++] = light;
  }
  return count;
}

class VolumeTest : public testing::Test {
 protected:
  // The light starts at (0,10,0), straight above the flat shapes, so down-facing vertices face
  // away from it.
  void SetUp() override {
    Gfx::g_Manager3D = &manager;
    manager.SetGatherLightsCallback(&gather_in_box);
    light.SetPosition(P(0, 10, 0));
  }
  // Instances are cleared before the objects they were made from, and the global manager pointer
  // is reset so no later test sees this fixture's manager.
  void TearDown() override {
    g_scene.clear();
    instances.clear();
    objects.clear();
    Gfx::g_Manager3D = nullptr;
  }

  // A volume over a record of the kind, with the vertices when given.
  std::unique_ptr<LoggedVolume> Volume(uint32_t kind, const std::vector<Vertex>& shape = {}, uint32_t cap_faces = 1) {
    records.push_back(volume_record(kind, cap_faces, static_cast<uint32_t>(shape.size())));
    auto volume = std::make_unique<LoggedVolume>(records.back().data(), log);
    if (!shape.empty()) {
      float* array = Mem::NewArray<float>(shape.size() * WiiVolume::kVertexFloats);
      for (size_t i = 0; i < shape.size(); ++i) {
        const Vertex& v = shape[i];
        const float floats[] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z};
        std::copy(floats, floats + WiiVolume::kVertexFloats, array + i * WiiVolume::kVertexFloats);
      }
      volume->SetVertexArray(array);
    }
    return volume;
  }

  // An object carrying volumes of the kinds (its sphere: radius 1 at the origin).
  Gfx::Object& ObjectWith(std::initializer_list<uint32_t> kinds) {
    objects.push_back(std::make_unique<Gfx::Object>());
    for (uint32_t kind : kinds) objects.back()->AddVolume(Volume(kind).release());
    return *objects.back();
  }

  // The single extrusion a volume holds after one draw.
  const WiiVolumeInstance& Extrusion(LoggedVolume& volume, const Math::Matrix& world = {}) {
    volume.Render(world, 0, &light);
    return *static_cast<const WiiVolumeInstance*>(volume.GetInstances().GetLast());
  }

  static size_t Count(const Gfx::Volume& volume) {
    size_t count = 0;
    for ([[maybe_unused]] Gfx::VolumeInstance* instance : volume.GetInstances()) ++count;
    return count;
  }

  Support::RecordingManager3D manager;
  Light light;
  Names log;
  std::deque<std::vector<uint8_t>> records;
  std::vector<std::unique_ptr<Gfx::Object>> objects;
  std::vector<std::unique_ptr<Gfx::ObjectInstance>> instances;
};

// ---- One object's volumes ----

TEST_F(VolumeTest, AnObjectWithVolumesButNoLightNearDrawsNone) {
  // No light is gathered, so neither pass 0 nor pass 1 reaches any volume.
  Gfx::Object& object = ObjectWith({0, 3});
  light.SetPosition(P(5, 0, 0));  // outside the box around the object's sphere
  g_scene = {&light};
  object.RenderVolumes({}, 0, 0);
  object.RenderVolumes({}, 0, 1);
  EXPECT_TRUE(log.empty());
}

TEST_F(VolumeTest, LightVolumesDrawOnlyInTheLightPassAndEveryOtherKindOnlyInTheShadowPass) {
  // A light at (0.5,0,0) is inside the box. In the shadow pass, kinds 0 and 7 are extruded and
  // kinds 1 and 2 are drawn dynamically. In the light pass only kind 3 is extruded, and pass 5
  // draws nothing.
  Gfx::Object& object = ObjectWith({0, 1, 2, 3, 7});
  light.SetPosition(P(0.5f, 0, 0));
  g_scene = {&light};
  object.RenderVolumes({}, 0, static_cast<int>(Gfx::VolumeType::Shadow));
  EXPECT_EQ(log, (Names{"extrude 0", "dynamic 1", "dynamic 2", "extrude 7"}));
  log.clear();
  object.RenderVolumes({}, 0, static_cast<int>(Gfx::VolumeType::Light));
  EXPECT_EQ(log, (Names{"extrude 3"}));
  log.clear();
  object.RenderVolumes({}, 0, 5);
  EXPECT_TRUE(log.empty());
}

// ---- The cache ----

TEST_F(VolumeTest, APointLightMovedByOneUnitReusesTheExtrusionAndByMoreBuildsAnother) {
  // An extrusion is reused while the light stays within one unit: a move of 1.0 reuses it, and a
  // move of 1.1 builds a second.
  auto volume = Volume(0, kShape);
  volume->Render({}, 0, &light);
  light.SetPosition(P(1.0f, 10, 0));
  volume->Render({}, 0, &light);
  EXPECT_EQ(Count(*volume), 1u);
  light.SetPosition(P(1.1f, 10, 0));
  volume->Render({}, 0, &light);
  EXPECT_EQ(Count(*volume), 2u);
  // What counts is the light's place relative to the object.
  Math::Matrix moved;
  // Object and light both move 50 in x, so the light is again at (0,10,0) relative to the object
  // and the first extrusion is reused; the log shows only two builds.
  moved[3] = P(50, 0, 0);
  light.SetPosition(P(50, 10, 0));
  volume->Render(moved, 0, &light);
  EXPECT_EQ(Count(*volume), 2u);
  EXPECT_EQ(log, (Names{"extrude 0", "extrude 0"}));
}

TEST_F(VolumeTest, TurningTheObjectsThirdAxisPastTheLimitBuildsAnother) {
  // The limit lies between 10 and 12 degrees: a 10 degree turn reuses the unturned extrusion, and
  // a 12 degree turn builds a second.
  auto volume = Volume(0, kShape);
  volume->Render({}, 0, &light);
  volume->Render(Math::Matrix({1, 0, 0, 0}, 10 * kDegrees), 0, &light);
  EXPECT_EQ(Count(*volume), 1u);
  volume->Render(Math::Matrix({1, 0, 0, 0}, 12 * kDegrees), 0, &light);
  EXPECT_EQ(Count(*volume), 2u);
}

TEST_F(VolumeTest, ADirectionalLightTurnedPastTheLimitBuildsAnother) {
  auto volume = Volume(0, kShape);
  light.SetType(Light::kDirectional);
  const auto turned = [](float degrees) {
    return Math::Vector(std::sin(degrees * kDegrees), -std::cos(degrees * kDegrees), 0, 0);
  };
  light.SetDirection(turned(0));
  volume->Render({}, 0, &light);
  light.SetDirection(turned(10));
  volume->Render({}, 0, &light);
  EXPECT_EQ(Count(*volume), 1u);
  light.SetDirection(turned(12));
  volume->Render({}, 0, &light);
  EXPECT_EQ(Count(*volume), 2u);
  // A light of another type never uses it.
  light.SetType(Light::kPoint);
  // A point light at the same position builds a third extrusion rather than reusing one made for
  // the directional light.
  volume->Render({}, 0, &light);
  EXPECT_EQ(Count(*volume), 3u);
}

// A light circling the object keeps passing the reuse limit: the cache keeps its newest
// extrusions only, and the extrusions take none of the light ids from the scene's lights.
TEST_F(VolumeTest, ALightThatKeepsMovingNeitherGrowsTheCacheNorUsesUpTheLightIds) {
  auto volume = Volume(0, kShape);
  // Each step moves the light 2 units, past the one-unit reuse distance, so every draw builds an
  // extrusion and the cache drops its oldest.
  for (int i = 0; i < 1100; ++i) {
    light.SetPosition(P(2.0f * static_cast<float>(i), 10, 0));
    volume->Render({}, 0, &light);
  }
  EXPECT_EQ(Count(*volume), static_cast<size_t>(Gfx::Volume::kMaxCachedInstances));
  // The oldest went: the first place of the light is extruded again.
  log.clear();
  light.SetPosition(P(0, 10, 0));
  volume->Render({}, 0, &light);
  EXPECT_EQ(log, (Names{"extrude 0"}));

  // A light added after 1,100 extrusions still gets an id that maps back to it through Handle.
  Light later;
  manager.AddLight(&later);
  ASSERT_NE(later.GetId(), Light::kNoId);
  EXPECT_EQ(static_cast<Light*>(Light::Handle(later.GetId())), &later);
}

// ---- The extrusion ----

// Vertices facing away from the point light go 17.04 units further from it; of the edge
// groups only the silhouette one is kept.
TEST_F(VolumeTest, APointLightExtrudesTheCapsAwayAndKeepsTheSilhouetteEdges) {
  // The three cap vertices face down, away from the light, and move kExtrusionDistance along the
  // ray from it. The lit group is dropped. In the silhouette group, (4,0,0) and (4,0,1) face the
  // light and stay, while (5,0,0) moves: six vertices in all.
  auto volume = Volume(0, kShape);
  const WiiVolumeInstance& extrusion = Extrusion(*volume);
  ASSERT_EQ(extrusion.GetNumVerts(), 6);
  const Math::Vector3* out = extrusion.GetPositions();
  // The expected landing place: the position pushed the extrusion distance along the unit vector
  // from the light to it.
  const auto moved = [](float x, float z) {
    Math::Vector away = P(x, 0, z) - P(0, 10, 0);
    away.Normalize();
    return P(x, 0, z) + WiiVolume::kExtrusionDistance * away;
  };
  const auto at = [](const Math::Vector3& v) { return P(v.x, v.y, v.z); };
  Support::ExpectNear3(at(out[0]), moved(0, 0), 1e-4f);
  Support::ExpectNear3(at(out[1]), moved(1, 0), 1e-4f);
  Support::ExpectNear3(at(out[2]), moved(0, 1), 1e-4f);
  Support::ExpectNear3(at(out[3]), P(4, 0, 0));
  Support::ExpectNear3(at(out[4]), moved(5, 0), 1e-4f);
  Support::ExpectNear3(at(out[5]), P(4, 0, 1));
}

// The light is brought into the object's space first.
TEST_F(VolumeTest, TheExtrusionIsBuiltInTheObjectsSpace) {
  // The object at x = 100 and the light at (100,10,0) put the light at (0,10,0) in object space,
  // so the vertex at the origin goes straight down to y = −kExtrusionDistance.
  auto volume = Volume(0, kShape);
  Math::Matrix moved;
  moved[3] = P(100, 0, 0);
  light.SetPosition(P(100, 10, 0));
  const WiiVolumeInstance& extrusion = Extrusion(*volume, moved);
  ASSERT_EQ(extrusion.GetNumVerts(), 6);
  EXPECT_NEAR(extrusion.GetPositions()[0].y, -WiiVolume::kExtrusionDistance, 1e-4f);
}

TEST_F(VolumeTest, ADirectionalLightExtrudesAlongItsDirection) {
  // A direction of (0,−1,0) moves the cap vertex (1,0,0) to (1,−kExtrusionDistance,0), and the
  // count of six shows the same cap and silhouette choice as for a point light.
  auto volume = Volume(0, kShape);
  light.SetType(Light::kDirectional);
  light.SetDirection({0, -1, 0, 0});
  const WiiVolumeInstance& extrusion = Extrusion(*volume);
  ASSERT_EQ(extrusion.GetNumVerts(), 6);
  Support::ExpectNear3(P(extrusion.GetPositions()[1].x, extrusion.GetPositions()[1].y, extrusion.GetPositions()[1].z),
                       P(1, -WiiVolume::kExtrusionDistance, 0), 1e-4f);
}

TEST_F(VolumeTest, AmbientAndSpotLightsLeaveTheCapsUnmovedAndNoEdges) {
  // Each type gets a fresh volume so no cached extrusion is reused; only the three cap vertices
  // come out, at their own positions.
  for (Light::Type type : {Light::kAmbient, Light::kSpot}) {
    auto volume = Volume(0, kShape);
    light.SetType(type);
    const WiiVolumeInstance& extrusion = Extrusion(*volume);
    ASSERT_EQ(extrusion.GetNumVerts(), 3) << type;
    for (int i = 0; i < 3; ++i) {
      const Math::Vector3& p = extrusion.GetPositions()[i];
      Support::ExpectNear3(P(p.x, p.y, p.z), P(kShape[i].position.x, kShape[i].position.y, kShape[i].position.z));
    }
  }
}

TEST_F(VolumeTest, AVolumeWithoutVerticesYieldsAnEmptyExtrusion) {
  // With no vertex array, the extrusion is empty and has no positions.
  auto volume = Volume(0);
  const WiiVolumeInstance& extrusion = Extrusion(*volume);
  EXPECT_EQ(extrusion.GetNumVerts(), 0);
  EXPECT_EQ(extrusion.GetPositions(), nullptr);
}

// A cap face count beyond the vertices reads no further than the vertices go.
TEST_F(VolumeTest, ACapFaceCountBeyondTheVerticesStaysWithinThem) {
  // A count of 1000 cap faces over three vertices still yields three.
  auto volume = Volume(0, {kShape[0], kShape[1], kShape[2]}, 1000);
  EXPECT_EQ(Extrusion(*volume).GetNumVerts(), 3);
}

// ---- The volumetric stage ----

class VolumetricPassTest : public VolumeTest {
 protected:
  // The logging volume manager becomes the global one and rendering is marked ready. The manager
  // gets an instance list, and the light at (0.5,0,0) is the only scene light, inside every
  // object's box.
  void SetUp() override {
    VolumeTest::SetUp();
    Gfx::g_ManagerVolume = &volume_manager;
    manager.SetRenderingReady(true);
    manager.SetInstanceList(&list);
    light.SetPosition(P(0.5f, 0, 0));
    g_scene = {&light};
  }
  void TearDown() override {
    // These steps are undone in reverse before the base fixture clears the objects.
    manager.SetInstanceList(nullptr);
    Gfx::g_ManagerVolume = nullptr;
    VolumeTest::TearDown();
  }

  // The fixture owns the instance and adds it to the manager's list, so Flush reaches it.
  Gfx::ObjectInstance& Show(Gfx::Object* object) {
    instances.push_back(std::make_unique<Gfx::ObjectInstance>(object));
    manager.AddInstance(instances.back().get());
    return *instances.back();
  }

  LoggedVolumeManager volume_manager{log};
  Link::List<Gfx::Instance> list;
};

TEST_F(VolumetricPassTest, WithBothSwitchesOffNoVolumeIsDrawn) {
  // Both effects are off by default, so Flush draws no volume and calls no hook.
  Show(&ObjectWith({0, 3}));
  manager.Flush();
  EXPECT_TRUE(log.empty());
}

TEST_F(VolumetricPassTest, TheLightPassThenTheShadowPassRunOverTheUnhiddenInstancesThatCastVolumes) {
  // The hidden kind 7 instance and the object without volumes add nothing. The light pass (type 1)
  // runs first with its pre, draw, post and effect hooks, then the shadow pass (type 0) in the
  // same order.
  Show(&ObjectWith({0, 3}));
  Show(&ObjectWith({7})).SetFlags(Gfx::Instance::kHidden);
  objects.push_back(std::make_unique<Gfx::Object>());
  Show(objects.back().get());  // casts nothing
  manager.EnableEffect(Gfx::kEffectShadowVolumes, true);
  manager.EnableEffect(Gfx::kEffectLightVolumes, true);
  manager.Flush();
  EXPECT_EQ(log, (Names{"pre 1", "extrude 3", "post 1", "effect 1", "pre 0", "extrude 0", "post 0", "effect 0"}));
}

TEST(VolumeManagerTest, TheVolumeManagerKeepsAColourPerType) {
  // By default the shadow alpha is 0.5 and the light alpha is 0.4; setting the light colour leaves
  // the shadow colour, with red 0, unchanged.
  Gfx::VolumeManager colours;
  EXPECT_EQ(colours.GetVolumeColor(Gfx::VolumeType::Shadow).a, 0.5f);
  EXPECT_EQ(colours.GetVolumeColor(Gfx::VolumeType::Light).a, 0.4f);
  colours.SetVolumeColor(Gfx::VolumeType::Light, {0.1f, 0.2f, 0.3f, 0.9f});
  EXPECT_EQ(colours.GetVolumeColor(Gfx::VolumeType::Light).b, 0.3f);
  EXPECT_EQ(colours.GetVolumeColor(Gfx::VolumeType::Shadow).r, 0.0f);
}

}  // namespace
