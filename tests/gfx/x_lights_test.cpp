// The console back end's scene lights: the hardware light objects loaded for a mesh, and a
// lit model drawn in a frame with the lights chosen for it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/link.h"
#include "core/mainloop.h"
#include "gfx/camera.h"
#include "gfx/light.h"
#include "gfx/model.h"
#include "gfx/model_instance.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_render_states.h"
#include "platform/gx_record.h"
#include "tests/support/math_expect.h"
#include "tests/support/model_disc.h"

namespace {

namespace Gx = Plat::Gx;
using Gfx::Light;
using Support::P;

// Checksum of the lit material; kLit + 1000 serves as its name checksum below.
constexpr uint32_t kLit = 100;

// Sets only the translation row and leaves the other rows as Math::Matrix constructs them.
Math::Matrix translation(float x, float y, float z) {
  Math::Matrix m;
  m[3] = P(x, y, z);
  return m;
}

// Compares the first elements of actual with the listed values and prints the index on a mismatch,
// so actual must be at least as long as the list.
void expect_floats(const float* actual, std::initializer_list<float> expected, float tolerance = 1e-4f) {
  int i = 0;
  for (float value : expected) {
    EXPECT_NEAR(actual[i], value, tolerance) << i;
    ++i;
  }
}

// Lights the gather callback can choose from. It holds raw pointers into the fixture's lights and
// is cleared in TearDown.
std::vector<Light*> g_scene;

// Gather callback: copies each light whose position lies inside the box, in scene order, until
// capacity is reached, and returns how many were written.
int gather_in_box(Light** lights, int capacity, const Gfx::Bbox& box) {
  int count = 0;
  for (Light* light : g_scene) {
    if (count < capacity && box.EncompassesPoint(light->GetPosition())) lights[count++] = light;
  }
  return count;
}

class ConsoleLightsTest : public Support::ModelDiscTest {
 protected:
  void SetUp() override {
    ModelDiscTest::SetUp();
    // Reset the global render states so each test starts from defaults.
    Gfx::g_RenderStates = Gfx::RenderStates{};
    manager = Gfx::g_WiiManager3D;
  }
  void TearDown() override {
    // g_scene points into lights, so both are cleared before the base teardown.
    g_scene.clear();
    lights.clear();
    ModelDiscTest::TearDown();
  }

  // A light from the light pool, registered.
  Light& NewLight(Light::Type type) {
    const Light model;
    // lights owns each clone through a unique_ptr; the manager receives only the raw pointer.
    lights.emplace_back(model.Clone());
    Light& light = *lights.back();
    light.SetType(type);
    manager->AddLight(&light);
    return light;
  }

  // Reads a hardware light slot as last loaded into the recorded graphics state.
  static Gx::LightObj Loaded(int slot) { return Plat::Test::GetGxState().lights[slot]; }

  Gfx::WiiManager3D* manager = nullptr;
  std::vector<std::unique_ptr<Light>> lights;
};

TEST_F(ConsoleLightsTest, APointLightIsPlacedThroughTheViewMatrixWithItsColourAndAttenuation) {
  manager->SetMatrix(Gfx::MatrixType::View, translation(1, 2, 3), true);
  Light& light = NewLight(Light::kPoint);
  light.SetPosition(P(1, 0, 0));
  light.SetColor({1.0f, 0.5f, 0.25f, 1.0f});
  light.SetIntensity(0.5f);
  light.SetAttenuationType(Light::kDecayInverse);
  light.SetOuterRadius(10.0f);
  const Math::Vector center = P(0, 0, 0);
  // The position goes through the view translation: (1,0,0) + (1,2,3) = (2,2,3). Colour 1.0, 0.5,
  // 0.25 at intensity 0.5 loads as 127, 63, 31, truncated from 127.5, 63.75 and 31.875, with alpha
  // left at 255. Inverse decay over radius 10 loads coefficients (0, 2, 0).
  manager->SetNthLight(2, &light, &center);
  const Gx::LightObj loaded = Loaded(2);
  EXPECT_EQ(loaded.color, (Gx::Color{127, 63, 31, 255}));
  expect_floats(loaded.position, {2, 2, 3});
  expect_floats(loaded.distance_attn, {0, 2, 0});
  expect_floats(loaded.angle_attn, {1, 0, 0});
  // The slot remembers which light it holds, by id.
  EXPECT_EQ(manager->GetHardwareLightId(2), light.GetId());
}

// White at twice the intensity would wrap round to 254 in 8 bits.
TEST_F(ConsoleLightsTest, TheTintScalesTheColourAndABrightProductSaturates) {
  Light& light = NewLight(Light::kPoint);
  light.SetColor({1.0f, 1.0f, 1.0f, 1.0f});
  light.SetIntensity(2.0f);
  // With this tint and intensity 2, red and green clamp at 255 and blue is 0.
  manager->SetCurrentTint(0x80FF00FF);
  const Math::Vector center = P(0, 0, 0);
  manager->SetNthLight(1, &light, &center);
  const Gx::Color color = Loaded(1).color;
  EXPECT_EQ(color.r, 255);
  EXPECT_EQ(color.g, 255);
  EXPECT_EQ(color.b, 0);
  manager->SetCurrentTint(0x80FFFFFF);
  light.SetIntensity(1.0f);
  manager->SetNthLight(1, &light, &center);
  // With the second tint and intensity 1, red lands within one of 128.
  EXPECT_NEAR(Loaded(1).color.r, 128, 1);
}

// A spot light is aimed, not placed: the slot keeps the position it held, and no cone is
// programmed, only the light's own distance coefficients. Its direction goes through the
// whole view matrix, as every light vector does here, translation included.
TEST_F(ConsoleLightsTest, ASpotLightIsAimedThroughTheViewMatrixAndKeepsTheSlotsPosition) {
  Math::Matrix view = translation(1, 2, 3);
  view[0] = {0, 1, 0, 0};  // a quarter turn about z
  view[1] = {-1, 0, 0, 0};
  manager->SetMatrix(Gfx::MatrixType::View, view, true);
  Light& point = NewLight(Light::kPoint);
  point.SetPosition(P(1, 0, 0));
  const Math::Vector center = P(0, 0, 0);
  manager->SetNthLight(2, &point, &center);
  // The point light sets the slot's position. Row by row, (1,0,0) picks the first row (0,1,0), and
  // adding the translation (1,2,3) gives (1,3,3).
  expect_floats(Loaded(2).position, {1, 3, 3});

  Light& spot = NewLight(Light::kSpot);
  spot.SetPosition(P(50, 50, 50));
  spot.SetDirection({0, -1, 0, 0});
  spot.SetAttenuationCoefficients(0.5f, 0.25f, 0.125f);
  manager->SetNthLight(2, &spot, &center);
  // Direction (0,-1,0) takes minus the second row, giving (1,0,0), and adding the translation
  // (1,2,3) gives (2,2,3).
  expect_floats(Loaded(2).direction, {1 + 1, 0 + 2, 0 + 3});
  // The slot keeps (1,3,3) from the point light, not the spot light's own (50,50,50).
  expect_floats(Loaded(2).position, {1, 3, 3});
  expect_floats(Loaded(2).distance_attn, {0.5f, 0.25f, 0.125f});
  expect_floats(Loaded(2).angle_attn, {1, 0, 0});
  EXPECT_EQ(manager->GetHardwareLightId(2), spot.GetId());
}

TEST_F(ConsoleLightsTest, ADirectionalLightSits340UnitsBackFromTheMeshUnattenuated) {
  Light& light = NewLight(Light::kDirectional);
  light.SetDirection({0, -1, 0, 0});
  light.SetAttenuationType(Light::kDecayInverseSquare);
  light.SetOuterRadius(10.0f);
  const Math::Vector center = P(5, 0, 0);
  manager->SetNthLight(0, &light, &center);
  // The mesh centre (5,0,0), moved back against the direction (0,-1,0), puts the light at y =
  // 340.8. The attenuation loads as (1,0,0) despite the inverse-square decay and radius set above.
  expect_floats(Loaded(0).position, {5, 340.8f, 0});
  expect_floats(Loaded(0).distance_attn, {1, 0, 0});
}

TEST_F(ConsoleLightsTest, AnAmbientLightChangesNeitherPlaceNorAttenuation) {
  Light& point = NewLight(Light::kPoint);
  point.SetPosition(P(7, 8, 9));
  point.SetAttenuationType(Light::kDecayInverse);
  point.SetOuterRadius(4.0f);
  const Math::Vector center = P(0, 0, 0);
  manager->SetNthLight(3, &point, &center);
  Light& ambient = NewLight(Light::kAmbient);
  ambient.SetColor({0.0f, 1.0f, 0.0f, 1.0f});
  ambient.SetAttenuationCoefficients(3, 3, 3);
  manager->SetNthLight(3, &ambient, &center);
  EXPECT_EQ(Loaded(3).color, (Gx::Color{0, 255, 0, 255}));
  // The ambient light loads its colour but keeps the point light's position (7,8,9) and
  // coefficients (0,5,0); its own coefficients of 3 are not loaded.
  expect_floats(Loaded(3).position, {7, 8, 9});
  expect_floats(Loaded(3).distance_attn, {0, 5, 0});
  EXPECT_EQ(manager->GetHardwareLightId(3), ambient.GetId());
}

TEST_F(ConsoleLightsTest, NoLightEmptiesTheSlotWithoutLoadingAnything) {
  Light& light = NewLight(Light::kPoint);
  light.SetColor({0.0f, 0.0f, 1.0f, 1.0f});
  const Math::Vector center = P(0, 0, 0);
  manager->SetNthLight(1, &light, &center);
  manager->SetNthLight(1, nullptr, nullptr);
  EXPECT_EQ(manager->GetHardwareLightId(1), Light::kNoId);
  // Clearing the slot resets its id, but the last loaded light object stays in place, blue colour
  // included.
  EXPECT_EQ(Loaded(1).color, (Gx::Color{0, 0, 255, 255}));
}

// Slot 0 gives the specular light its colour and vector; an ambient light there keeps the
// vector as it was.
TEST_F(ConsoleLightsTest, SlotZeroSetsTheSpecularLight) {
  Light& point = NewLight(Light::kPoint);
  point.SetPosition(P(0, 10, 0));
  point.SetColor({1.0f, 0.0f, 0.0f, 1.0f});
  const Math::Vector center = P(0, 0, 0);
  manager->SetNthLight(0, &point, &center);
  // UpdateSpecularLight loads hardware light 7 from whatever light slot 0 holds.
  manager->UpdateSpecularLight();
  const Gx::LightObj first = Loaded(7);
  EXPECT_EQ(first.color, (Gx::Color{255, 0, 0, 255}));
  Light& ambient = NewLight(Light::kAmbient);
  ambient.SetColor({0.0f, 0.0f, 1.0f, 1.0f});
  manager->SetNthLight(0, &ambient, &center);
  manager->UpdateSpecularLight();
  EXPECT_EQ(Loaded(7).color, (Gx::Color{0, 0, 255, 255}));
  expect_floats(Loaded(7).direction, {first.direction[0], first.direction[1], first.direction[2]});
}

// A lit model under six lights is drawn with the four strongest, strongest in light 0.
TEST_F(ConsoleLightsTest, ALitModelIsDrawnWithItsFourStrongestLights) {
  Gfx::MaterialLib zone;
  UseZone(&zone);
  Support::MaterialDesc lit;
  lit.checksum = kLit;
  lit.name_checksum = kLit + 1000;
  lit.flags = Gfx::Material::kFlagLit;
  GfxTool::ModelObjectDesc object = Support::ModelObject(7);
  object.meshes = {Support::ModelMesh(kLit)};
  auto model = std::make_unique<Gfx::Model>();
  ASSERT_TRUE(Pip(*model, Support::ModelFile({lit}, {object}), &zone));
  // Computes the model's bounds before it goes into an instance and is drawn.
  model->ComputeBounds();
  Gfx::ModelInstance instance(model.get());
  instance.SetMatrix(translation(0, 0, 10));
  // Six lights share one position with their intensities out of order; the four strongest are 0.9,
  // 0.7, 0.6 and 0.5.
  for (float intensity : {0.9f, 0.2f, 0.5f, 0.7f, 0.1f, 0.6f}) {
    Light& light = NewLight(Light::kPoint);
    light.SetPosition(P(0.5f, 0, 10));
    light.SetIntensity(intensity);
    g_scene.push_back(&light);
  }
  manager->SetGatherLightsCallback(&gather_in_box);
  Link::List<Gfx::Instance> list;
  manager->SetInstanceList(&list);
  manager->AddInstance(&instance);
  Gfx::Camera camera;
  // The instance at z = 10 lies between the near and far planes at 1 and 101.
  camera.SetNearFarClip(1.0f, 101.0f);
  manager->UseCamera(&camera);

  ASSERT_NE(Mlp::Manager::Setup(), nullptr);
  Mlp::Manager& loop = *Mlp::g_Manager;
  // Hook the manager's render, render-start and render-end tasks onto the main loop. The logic
  // task quits the loop, so MainLoop returns after its first run.
  loop.AddDisplayTask(*manager->GetRenderTask());
  loop.RegisterRenderStartTask(*manager->GetRenderStartTask());
  loop.RegisterRenderEndTask(*manager->GetRenderEndTask());
  struct Quitter {
    static void s_run(Tsk::Task<Quitter>&) { Mlp::g_Manager->QuitLoop(); }
  } quitter;
  Tsk::Task<Quitter> quit_task(&Quitter::s_run, quitter, 1);
  loop.AddLogicTask(quit_task);
  // Discard earlier draws so only this loop's draws are inspected.
  TakeDrawn();
  loop.MainLoop();
  Settle();
  const Plat::Test::GxRecord record = TakeDrawn();
  // Undo each hookup so no global keeps pointing at the stack-allocated list or camera.
  Mlp::Manager::Shutdown();
  manager->SetInstanceList(nullptr);
  manager->RemoveCamera(&camera);
  manager->SetGatherLightsCallback(nullptr);

  const Plat::Test::GxDraw* drawn = nullptr;
  for (const Plat::Test::GxDraw& draw : record.draws) {
    // The mesh's triangle is the draw with three vertices, and the last such draw is kept.
    if (draw.vertices.size() == 3) drawn = &draw;
  }
  ASSERT_NE(drawn, nullptr);
  // Mask 0x0F turns on hardware lights 0 to 3 and no others.
  EXPECT_EQ(drawn->state.channels[0].light_mask, 0x0Fu);
  const int reds[] = {229, 178, 153, 127};  // 0.9, 0.7, 0.6, 0.5 of white
  for (int n = 0; n < 4; ++n) EXPECT_NEAR(drawn->state.lights[n].color.r, reds[n], 1) << n;
  // Release the model before detaching the zone it was loaded against.
  model.reset();
  UseZone(nullptr);
}

}  // namespace
