// The lights of mesh draws: the instance stage's choice of lights for instances marked out
// of date, and the loading of the chosen lights for each mesh.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/link.h"
#include "gfx/camera.h"
#include "gfx/gfx3d.h"
#include "gfx/light.h"
#include "gfx/model.h"
#include "gfx/object.h"
#include "gfx/object_instance.h"
#include "tests/support/math_expect.h"
#include "tests/support/model_disc.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Gfx::Instance;
using Gfx::Light;
using Support::P;

// Material checksums registered in SetUp: kLit's material carries the lit flag and kUnlit's
// carries no flags.
constexpr uint32_t kLit = 100;
constexpr uint32_t kUnlit = 101;

// One SetNthLight call as the back end saw it. The centre is copied only when a pointer was
// passed, so a cleared slot records nullopt.
struct Load {
  int slot;
  Light* light;
  std::optional<Math::Vector> center;
};

// A back end that notes which light each hardware slot was given.
class LightManager : public Support::RecordingManager3D {
 public:
  // The base call runs first so that the slot state read through GetHardwareLightId stays current.
  // Every call is then logged, including loads of null, which is how the tests see slots being
  // emptied.
  void SetNthLight(int slot, Light* light, const Math::Vector* center) override {
    Manager3D::SetNthLight(slot, light, center);
    loads.push_back({slot, light, center != nullptr ? std::optional<Math::Vector>(*center) : std::nullopt});
  }
  // Lights of every recorded load in call order, with nulls kept, so a cleared slot shows up as
  // nullptr in the expected vectors.
  std::vector<Light*> Loaded() const {
    std::vector<Light*> lights;
    for (const Load& load : loads) lights.push_back(load.light);
    return lights;
  }
  std::vector<Load> loads;
};

// A mesh that draws nothing.
class QuietMesh : public Gfx::Mesh {
 public:
  void Render(Gfx::Skeleton*, int) override {}
};

// Raw pointers to every light AddLight made, for gather_in_box to scan. TearDown clears it before
// the owning vector frees the lights, so no test sees another test's lights.
std::vector<Light*> g_scene;

// The scene lights whose position lies in the box.
int gather_in_box(Light** lights, int capacity, const Gfx::Bbox& box) {
  // Fills the array in scene order and skips any light once capacity is reached, so the count
  // returned never exceeds capacity.
  int count = 0;
  for (Light* light : g_scene) {
    if (count < capacity && box.EncompassesPoint(light->GetPosition())) lights[count++] = light;
  }
  return count;
}

Support::MaterialDesc material(uint32_t checksum, uint32_t flags) {
  Support::MaterialDesc desc;
  desc.checksum = checksum;
  // Each name checksum is the checksum plus 1000 (1100 and 1101 here), so a name never equals a
  // material checksum used in this file.
  desc.name_checksum = checksum + 1000;
  desc.flags = flags;
  return desc;
}

Math::Matrix translation(float x, float y, float z) {
  Math::Matrix m;
  // Only row 3 is set. Show's test relies on it moving the mesh box, so translation(10, 0, 0) puts
  // the box centre (2, 2, 2) at (12, 2, 2).
  m[3] = P(x, y, z);
  return m;
}

class MeshLightsTest : public Support::ModelDiscTest {
 protected:
  void SetUp() override {
    ModelDiscTest::SetUp();
    // The zone must be in use before Pip so the two materials register there for Show to find by
    // checksum.
    UseZone(&zone);
    materials = std::make_unique<Gfx::Model>();
    ASSERT_TRUE(Pip(*materials, Support::ModelFile({material(kLit, Gfx::Material::kFlagLit), material(kUnlit, 0)}, {}),
                    &zone));
    // The global manager is swapped for the recording one, and the previous one is kept so
    // TearDown can restore it.
    console = Gfx::g_Manager3D;
    Gfx::g_Manager3D = &manager;
    manager.SetRenderingReady(true);
    manager.SetInstanceList(&list);
    camera.SetNearFarClip(1.0f, 101.0f);
    manager.UseCamera(&camera);
  }

  void TearDown() override {
    // g_scene is emptied before lights releases the Light objects, so the scene list never points
    // at freed lights.
    g_scene.clear();
    lights.clear();
    manager.SetInstanceList(nullptr);
    manager.RemoveCamera(&camera);
    Gfx::g_Manager3D = console;
    instances.clear();
    objects.clear();
    materials.reset();
    UseZone(nullptr);
    ModelDiscTest::TearDown();
  }

  // A registered point light of the intensity at the point, in the scene.
  Light* AddLight(const Math::Vector& position, float intensity = 1.0f) {
    // The fixture owns each light, and its index in lights follows creation order; a test relies
    // on this to destroy a chosen light by index.
    lights.push_back(std::make_unique<Light>());
    Light* light = lights.back().get();
    light->SetPosition(position);
    light->SetIntensity(intensity);
    manager.AddLight(light);
    g_scene.push_back(light);
    return light;
  }

  // A listed instance of an object of one mesh with the material, its box from (1, 1, 1) to
  // (3, 3, 3), at the translation.
  Gfx::ObjectInstance& Show(uint32_t material_checksum, const Math::Matrix& world = {}) {
    auto* mesh = new QuietMesh;
    mesh->SetMaterial(zone.GetMaterialByChecksum(material_checksum));
    mesh->SetBBox(Gfx::Bbox{P(1, 1, 1), P(3, 3, 3)});
    objects.push_back(std::make_unique<Gfx::Object>());
    objects.back()->AddMesh(mesh);
    mesh->SetObject(objects.back().get());
    instances.push_back(std::make_unique<Gfx::ObjectInstance>(objects.back().get()));
    Gfx::ObjectInstance& instance = *instances.back();
    instance.SetMatrix(world);
    manager.AddInstance(&instance);
    return instance;
  }
  // Show gives each object exactly one mesh, so the first mesh is the instance's only mesh.
  Gfx::Mesh* MeshOf(Gfx::ObjectInstance& instance) { return instance.GetObject()->GetMeshes().GetFirst(); }

  static void Give(Instance& instance, const std::vector<Light*>& chosen) {
    // Writes every one of the kMaxLights slots, nulling those past the chosen ones, so no earlier
    // choice lingers in a slot.
    for (int n = 0; n < Instance::kMaxLights; ++n) {
      instance.SetLight(n, Light::Handle(n < static_cast<int>(chosen.size()) ? chosen[n] : nullptr).GetId());
    }
  }

  Gfx::MaterialLib zone;
  std::unique_ptr<Gfx::Model> materials;
  Gfx::Manager3D* console = nullptr;
  LightManager manager;
  Link::List<Instance> list;
  Gfx::Camera camera;
  std::vector<std::unique_ptr<Gfx::Object>> objects;
  std::vector<std::unique_ptr<Gfx::ObjectInstance>> instances;
  std::vector<std::unique_ptr<Light>> lights;
};

// ---- Per mesh ----

TEST_F(MeshLightsTest, ALitMaterialTakesTheInstancesFourLightsAtTheMeshCentre) {
  Gfx::ObjectInstance& instance = Show(kLit, translation(10, 0, 0));
  std::vector<Light*> chosen;
  for (int i = 0; i < 4; ++i) chosen.push_back(AddLight(P(0, 0, 0)));
  Give(instance, chosen);
  instance.SetAmbientColor(0x336699FF);
  instance.SetTint({0.5f, 0.5f, 0.5f, 1.0f});
  // Drops the calls made during setup, so Only counts just what SetLightsForMesh did.
  manager.ClearCalls();
  EXPECT_EQ(manager.SetLightsForMesh(MeshOf(instance), &instance, 0), 4);
  EXPECT_EQ(manager.Loaded(), chosen);
  for (const Load& load : manager.loads) {
    ASSERT_TRUE(load.center.has_value());
    Support::ExpectNear3(*load.center, P(12, 2, 2));
  }
  for (int n = 0; n < 4; ++n) EXPECT_EQ(manager.GetHardwareLightId(n), chosen[n]->GetId());
  // The green byte of 0x336699FF is 0x66, which is 102 / 255 ≈ 0.4 once unpacked.
  EXPECT_NEAR(manager.GetMeshAmbientColor().g, 0x66 / 255.0f, 1e-6f);
  EXPECT_EQ(manager.GetCurrentTint(), instance.GetTint());
  EXPECT_EQ(manager.Only({"UpdateAmbientLight"}).size(), 1u);
}

TEST_F(MeshLightsTest, AnUnlitMaterialTakesNoLight) {
  Gfx::ObjectInstance& instance = Show(kUnlit);
  Give(instance, {AddLight(P(0, 0, 0))});
  EXPECT_EQ(manager.SetLightsForMesh(MeshOf(instance), &instance, 0), 0);
  // All four slots are loaded with null rather than skipped, so no light from an earlier draw
  // survives.
  EXPECT_EQ(manager.Loaded(), (std::vector<Light*>(4, nullptr)));
  EXPECT_EQ(manager.GetHardwareLightId(0), Light::kNoId);
}

TEST_F(MeshLightsTest, AColourOverrideGivesNoLightAndItselfAsTheAmbientColour) {
  Gfx::ObjectInstance& instance = Show(kLit);
  Give(instance, {AddLight(P(0, 0, 0)), AddLight(P(0, 0, 0))});
  // With 0xFF8000FF the bytes unpack to r 1.0, g 128/255 and b 0. The light count is 0 even though
  // two lights were given.
  EXPECT_EQ(manager.SetLightsForMesh(MeshOf(instance), &instance, 0xFF8000FF), 0);
  EXPECT_EQ(manager.Loaded(), (std::vector<Light*>(4, nullptr)));
  const Gfx::Color& ambient = manager.GetMeshAmbientColor();
  EXPECT_FLOAT_EQ(ambient.r, 1.0f);
  EXPECT_NEAR(ambient.g, 128 / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(ambient.b, 0.0f);
  EXPECT_EQ(manager.GetCurrentColorOverride(), 0xFF8000FFu);
}

TEST_F(MeshLightsTest, AChosenLightRemovedSinceLeavesItsSlotEmpty) {
  Gfx::ObjectInstance& instance = Show(kLit);
  std::vector<Light*> chosen = {AddLight(P(0, 0, 0)), AddLight(P(0, 0, 0)), AddLight(P(0, 0, 0))};
  Give(instance, chosen);
  // The second chosen light is destroyed after its id was stored. That id no longer resolves, so
  // its slot loads null and only 2 lights count.
  lights[1].reset();
  EXPECT_EQ(manager.SetLightsForMesh(MeshOf(instance), &instance, 0), 2);
  EXPECT_EQ(manager.Loaded(), (std::vector<Light*>{chosen[0], nullptr, chosen[2], nullptr}));
}

// ---- The instance stage ----

TEST_F(MeshLightsTest, OnlyLightableInstancesMarkedOutOfDateHaveTheirLightsChosen) {
  Gfx::ObjectInstance& lit = Show(kLit);
  Gfx::ObjectInstance& settled = Show(kLit);
  // This instance lies in the same place but is no longer marked, so the stage leaves its slots
  // empty.
  settled.ClearFlags(Instance::kLightsOutOfDate);
  Gfx::ObjectInstance& unlit = Show(kUnlit);
  std::vector<Light*> scene;
  // Intensities 0.9, 0.2, 0.5, 0.7, 0.1 and 0.6. The four strongest, in falling order, are indices
  // 0, 3, 5 and 2, which is the strongest list below; 0.2 and 0.1 are dropped.
  for (float intensity : {0.9f, 0.2f, 0.5f, 0.7f, 0.1f, 0.6f}) scene.push_back(AddLight(P(0.5f, 0, 0), intensity));
  AddLight(P(5, 0, 0));  // outside every instance's box
  manager.SetGatherLightsCallback(&gather_in_box);
  manager.Flush();
  const std::vector<Light*> strongest = {scene[0], scene[3], scene[5], scene[2]};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(lit.GetLight(n), strongest[n]->GetId()) << n;
    EXPECT_EQ(settled.GetLight(n), Instance::kNoLight) << n;
    EXPECT_EQ(unlit.GetLight(n), Instance::kNoLight) << n;
  }
  EXPECT_EQ(lit.GetFlags() & Instance::kLightsOutOfDate, 0);
  // The unlit instance keeps its mark, because the stage skips it rather than settling it.
  EXPECT_NE(unlit.GetFlags() & Instance::kLightsOutOfDate, 0);
  // Without local ambient the accumulator is not passed: black, opaque.
  EXPECT_EQ(lit.GetAmbientColor(), 0x000000FFu);
  // The lit mesh was drawn with them; the opaque stage emptied the slots after.
  std::vector<Light*> drawn;
  // Null loads come from slots being cleared, so they are filtered out to compare only the lights
  // actually drawn with.
  for (Light* light : manager.Loaded()) {
    if (light != nullptr) drawn.push_back(light);
  }
  EXPECT_EQ(drawn, strongest);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(manager.GetHardwareLightId(n), Light::kNoId) << n;
}

TEST_F(MeshLightsTest, LocalAmbientStoresTheGatheredAmbientColourPacked) {
  Gfx::ObjectInstance& instance = Show(kLit);
  instance.SetFlags(Instance::kLocalAmbient);
  Light* ambient = AddLight(P(0.5f, 0, 0), 0.5f);
  ambient->SetType(Light::kAmbient);
  ambient->SetColor({1.0f, 0.5f, 0.0f, 1.0f});
  manager.SetGatherLightsCallback(&gather_in_box);
  manager.Flush();
  // (0.5, 0.25, 0, 1 + 0.5): the alpha saturates rather than wrapping round.
  EXPECT_EQ(instance.GetAmbientColor(), 0x7F3F00FFu);
  // The ambient light only feeds the stored colour; it takes no light slot.
  EXPECT_EQ(instance.GetLight(0), Instance::kNoLight);
}

TEST_F(MeshLightsTest, WithoutAGatherCallbackNoInstancesLightsAreChosen) {
  Gfx::ObjectInstance& instance = Show(kLit);
  AddLight(P(0.5f, 0, 0));
  manager.Flush();
  EXPECT_EQ(instance.GetLight(0), Instance::kNoLight);
  // The mark stays set, so a later flush that has a callback still chooses this instance's lights.
  EXPECT_NE(instance.GetFlags() & Instance::kLightsOutOfDate, 0);
}

}  // namespace
