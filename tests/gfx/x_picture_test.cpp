// The console back end's own calls, drawn by the graphics stand-in and read back as pixels:
// the ambient sum, the Z-buffer clear, the material's blend modes, and one main-loop frame
// of a model and a text entry as the video shows it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "core/link.h"
#include "core/mainloop.h"
#include "gfx/camera.h"
#include "gfx/font.h"
#include "gfx/gfx2d.h"
#include "gfx/model.h"
#include "gfx/model_instance.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_material.h"
#include "gfx/x_render_states.h"
#include "platform/gx_raster.h"
#include "platform/xfb_pixel.h"
#include "tests/support/font_files.h"
#include "tests/support/model_disc.h"

namespace {

namespace Gx = Plat::Gx;
using Gfx::Material;
using Gfx::MatrixType;
using Gfx::WiiMaterial;
using Support::MaterialDesc;

Math::Matrix translation(float x, float y, float z) {
  Math::Matrix matrix;
  matrix[3] = Math::Vector(x, y, z, 1.0f);
  return matrix;
}

void ExpectNear(Gx::Color actual, Gx::Color expected, int tolerance, const char* what) {
  EXPECT_LE(std::abs(actual.r - expected.r), tolerance) << what << ": red " << int{actual.r} << " vs " << int{expected.r};
  EXPECT_LE(std::abs(actual.g - expected.g), tolerance) << what << ": green " << int{actual.g} << " vs " << int{expected.g};
  EXPECT_LE(std::abs(actual.b - expected.b), tolerance) << what << ": blue " << int{actual.b} << " vs " << int{expected.b};
}

// An untextured, double-sided material of one pass.
MaterialDesc flat(uint32_t checksum, float r, float g, float b, float a, uint8_t blend_mode, uint32_t flags = 0) {
  MaterialDesc desc;
  desc.checksum = checksum;
  desc.name_checksum = checksum + 1000;
  desc.flags = flags | Material::kFlagNoCull;
  desc.passes[0].color[0] = r;
  desc.passes[0].color[1] = g;
  desc.passes[0].color[2] = b;
  desc.passes[0].color[3] = a;
  desc.passes[0].blend_mode = blend_mode;
  return desc;
}

// Draws with the state the engine set, straight through the stand-in: the view looks down
// -z through the manager's perspective, and one quad at depth 10 covers the middle of the
// picture, some 70 pixels each way.
class EnginePixelsTest : public Support::MaterialDiscTest {
 protected:
  void SetUp() override {
    MaterialDiscTest::SetUp();
    Gfx::g_RenderStates = Gfx::RenderStates();
    m = Gfx::g_WiiManager3D;
    const Gx::RenderModeObj& mode = m->GetRenderMode();
    Gfx::Viewport viewport{0, 0, mode.fb_width, mode.efb_height, 0.0f, 1.0f};
    m->UseViewportImmediate(&viewport);
    m->SetProjection(90.0f, mode.fb_width, mode.efb_height, 1.0f, 100.0f);
    const Math::Matrix identity;
    m->SetMatrix(MatrixType::View, identity, true);
    m->SetMatrix(MatrixType::World, identity, true);
  }

  void TearDown() override {
    for (WiiMaterial* material : materials_) delete material;
    MaterialDiscTest::TearDown();
  }

  WiiMaterial* Build(const MaterialDesc& desc) {
    const std::vector<uint8_t> bytes = Support::WriteMaterial(desc);
    const uint8_t* data = Counted(bytes);
    auto* material = static_cast<WiiMaterial*>(m->CreateNewMaterial(const_cast<uint8_t*>(data)));
    EXPECT_EQ(material->Pip(data, data + bytes.size()), data + bytes.size());
    materials_.push_back(material);
    return material;
  }

  // The material applied (unlit, or lit by `lights` lights with vertex colours), then the
  // covering quad in `color`.
  void DrawWith(WiiMaterial* material, int lights = 0, Gx::Color color = {255, 255, 255, 255}) {
    material->ApplyStateChanges(lights, (material->GetFlags() & Material::kFlagLit) != 0);
    Gx::ClearVtxDesc();
    Gx::SetVtxDesc(Gx::Attr::Position, Gx::AttrType::Direct);
    Gx::SetVtxDesc(Gx::Attr::Color0, Gx::AttrType::Direct);
    Gx::SetVtxAttrFmt(0, Gx::Attr::Position, Gx::CompCount::Three, Gx::CompType::F32, 0);
    Gx::SetVtxAttrFmt(0, Gx::Attr::Color0, Gx::CompCount::Four, Gx::CompType::Rgba8, 0);
    const float corners[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
    Gx::Begin(Gx::Primitive::Quads, 0, 4);
    for (const auto& corner : corners) {
      Gx::Position3f32(corner[0], corner[1], -10.0f);
      Gx::Color4u8(color.r, color.g, color.b, color.a);
    }
    Gx::End();
  }

  // The colour and depth drawn at `dx` pixels right of and `dy` below the middle.
  Gx::Color Pixel(int dx, int dy) const {
    TakeDrawn();
    return Plat::Test::GetEfbColor(middle_x(dx), middle_y(dy));
  }
  uint32_t Depth(int dx, int dy) const {
    TakeDrawn();
    return Plat::Test::GetEfbDepth(middle_x(dx), middle_y(dy));
  }

  Gfx::WiiManager3D* m = nullptr;
  std::vector<WiiMaterial*> materials_;

 private:
  uint32_t middle_x(int dx) const { return static_cast<uint32_t>(m->GetRenderMode().fb_width / 2 + dx); }
  uint32_t middle_y(int dy) const { return static_cast<uint32_t>(m->GetRenderMode().efb_height / 2 + dy); }
};

// With no light on, a lit surface takes its colour times the sum of the scene's and the
// mesh's ambients, tinted by the instance.
TEST_F(EnginePixelsTest, ALitSurfaceWithoutLightsTakesTheSumOfBothAmbients) {
  m->SetSceneAmbientColor({0.25f, 0.125f, 0.5f, 1.0f});
  m->SetMeshAmbientColor({0.25f, 0.5f, 0.0f, 1.0f});
  m->SetCurrentTint(0xFFFF80FF);
  m->UpdateLightingConstants();  // (127, 159, 64)
  DrawWith(Build(flat(1, 1, 1, 1, 1, 0, Material::kFlagLit)), 0, {255, 128, 255, 255});
  ExpectNear(Pixel(0, 0), {127, 80, 64, 255}, 1, "ambients");

  // Each channel of the sum saturates at 255 before it lights the surface: (255, 255, 192).
  m->SetMeshAmbientColor({1.0f, 1.0f, 1.0f, 1.0f});
  m->UpdateLightingConstants();
  DrawWith(Build(flat(2, 1, 1, 1, 1, 0, Material::kFlagLit)), 0, {255, 128, 255, 255});
  ExpectNear(Pixel(0, 0), {255, 128, 192, 255}, 1, "saturated");
}

TEST_F(EnginePixelsTest, ClearZBufferResetsTheDepthAndKeepsTheColour) {
  m->SetBackgroundColor({0.0f, 0.0f, 0.0f, 1.0f});
  DrawWith(Build(flat(1, 0.2f, 0.4f, 0.6f, 1.0f, 0)));
  const uint32_t drawn = Depth(0, 0);
  ASSERT_LT(drawn, 0xFFFFFFu);
  m->ClearZBuffer();
  EXPECT_EQ(Depth(0, 0), 0xFFFFFFu);
  EXPECT_EQ(Depth(-60, 60), 0xFFFFFFu);
  ExpectNear(Pixel(0, 0), {51, 102, 153, 255}, 0, "colour after the clear");

  // A farther surface now draws where the nearer one was.
  m->SetMatrix(MatrixType::World, translation(0, 0, -20), true);
  DrawWith(Build(flat(2, 1, 1, 1, 1, 0)));
  ExpectNear(Pixel(0, 0), {255, 255, 255, 255}, 0, "farther surface");
  EXPECT_GT(Depth(0, 0), drawn);
}

// Each base blend mode of a material, (0.8, 0.4, 0.2) at alpha 0.5 (63 once squared by the
// pass) over (51, 102, 153); subtraction takes the source colour from the destination.
TEST_F(EnginePixelsTest, EachBaseBlendModeOfAMaterialGivesItsColour) {
  struct Case {
    uint8_t mode;
    const char* name;
    Gx::Color expected;
  };
  const Case cases[] = {
      {0, "opaque", {204, 102, 51, 255}},   {1, "alpha", {89, 102, 128, 255}},    {2, "additive", {101, 127, 166, 255}},
      {3, "subtractive", {0, 0, 102, 255}}, {4, "modulate", {41, 41, 31, 255}}, {5, "inverse modulate", {10, 61, 122, 255}},
  };
  WiiMaterial* destination = Build(flat(1, 0.2f, 0.4f, 0.6f, 1.0f, 0));
  uint32_t checksum = 10;
  for (const Case& c : cases) {
    m->ClearZBuffer();
    DrawWith(destination);
    DrawWith(Build(flat(checksum++, 0.8f, 0.4f, 0.2f, 0.5f, c.mode)));
    ExpectNear(Pixel(10, -10), c.expected, 1, c.name);
  }
}

// ---- One frame ----

constexpr uint32_t kRed = 100;

// A level's camera task: the camera and its projection before the scene is drawn.
struct Scene {
  static constexpr unsigned int kPriority = 0xFFFFFFF0;
  static void s_run(Tsk::Task<Scene>& task) {
    Scene& scene = task.GetData();
    const Gx::RenderModeObj& mode = Gfx::g_WiiManager3D->GetRenderMode();
    Gfx::g_Manager3D->UseCamera(scene.camera);
    Gfx::g_Manager3D->SetProjection(scene.camera->GetFOV(), mode.fb_width, mode.efb_height,
                                    scene.camera->GetNearClip(), scene.camera->GetFarClip());
  }
  Gfx::Camera* camera = nullptr;
};

// Runs the main loop for `frames` frames.
struct Quitter {
  static void s_run(Tsk::Task<Quitter>& task) {
    if (--task.GetData().frames == 0) Mlp::g_Manager->QuitLoop();
  }
  int frames = 0;
};

class FramePictureTest : public Support::ModelDiscTest {
 protected:
  void TearDown() override {
    model.reset();
    UseZone(nullptr);
    ModelDiscTest::TearDown();
  }

  // The picture the video showed last, 3 bytes a pixel.
  static std::vector<uint8_t> ShownPicture(uint32_t& width, uint32_t& lines) {
    const Gx::RenderModeObj& mode = Gfx::g_WiiManager3D->GetRenderMode();
    width = mode.fb_width;
    lines = mode.xfb_height;
    const std::vector<Plat::Test::RetraceRecord> retraces = Plat::Test::TakeRetraces();
    if (retraces.empty() || retraces.back().black || retraces.back().frame_buffer == nullptr) return {};
    return Plat::Xfb::DecodePicture(static_cast<const uint8_t*>(retraces.back().frame_buffer), width, lines);
  }

  Gfx::MaterialLib zone;
  std::unique_ptr<Gfx::Model> model;
};

// A red square of side 4 ten units ahead of the camera, and the text "ab" in green at
// (40, 40) over the black background.
TEST_F(FramePictureTest, AModelAndATextEntryOfOneFrameShowInThePicture) {
  UseZone(&zone);
  GfxTool::ModelObjectDesc object = Support::ModelObject(7, 2.0f);
  GfxTool::ModelMeshDesc square = Support::ModelMesh(kRed);
  square.positions = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
  square.draws[0].primitive = Gx::Primitive::Quads;
  square.draws[0].vertices = {0, 1, 2, 3};
  object.meshes = {square};
  model = std::make_unique<Gfx::Model>();
  ASSERT_TRUE(Pip(*model, Support::ModelFile({flat(kRed, 1, 0, 0, 1, 0)}, {object}), &zone));
  Gfx::ModelInstance instance(model.get());
  instance.SetMatrix(translation(0, 0, 10));
  Link::List<Gfx::Instance> list;
  Gfx::Manager3D& manager = *Gfx::g_Manager3D;
  manager.SetInstanceList(&list);
  manager.AddInstance(&instance);
  manager.SetBackgroundColor({0.0f, 0.0f, 0.0f, 1.0f});
  Gfx::Camera camera;
  camera.SetFOV(60.0f);
  camera.SetNearFarClip(1.0f, 101.0f);
  manager.UseCamera(&camera);

  ASSERT_TRUE(LoadArchive(Support::FontFiles("menu", Support::TestFontMetrics(12), 0xF0)));
  ASSERT_NE(Font::g_Manager->LoadFont("menu"), nullptr);
  Gfx::g_Manager2D->AddTextEntry("ab", 40, 40, {0.0f, 1.0f, 0.0f, 1.0f}, Crc::GenerateCRCFromString("menu"));

  ASSERT_NE(Mlp::Manager::Setup(), nullptr);
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddDisplayTask(*manager.GetRenderTask());
  loop.RegisterRenderStartTask(*manager.GetRenderStartTask());
  loop.RegisterRenderEndTask(*manager.GetRenderEndTask());
  Scene scene{&camera};
  Tsk::Task<Scene> scene_task(&Scene::s_run, scene, Scene::kPriority);
  manager.AddRenderTask(scene_task);
  Quitter quitter{4};
  Tsk::Task<Quitter> quit_task(&Quitter::s_run, quitter, 1);
  loop.AddLogicTask(quit_task);
  Plat::Test::TakeRetraces();
  loop.MainLoop();
  Settle();
  uint32_t width = 0;
  uint32_t lines = 0;
  const std::vector<uint8_t> rgb = ShownPicture(width, lines);
  scene_task.Remove();
  Mlp::Manager::Shutdown();
  manager.SetInstanceList(nullptr);
  manager.RemoveCamera(&camera);
  Gfx::g_Manager2D->ClearTextEntries();
  ASSERT_EQ(rgb.size(), size_t{width} * lines * 3) << "the video still shows black";

  const uint32_t efb_lines = Gfx::g_WiiManager3D->GetRenderMode().efb_height;
  auto at = [&](uint32_t x, uint32_t efb_y) {
    const size_t offset = (size_t{efb_y} * lines / efb_lines * width + x) * 3;
    return Gx::Color{rgb[offset], rgb[offset + 1], rgb[offset + 2], 255};
  };
  ExpectNear(at(width / 2, efb_lines / 2), {255, 0, 0, 255}, 2, "the model's middle");
  ExpectNear(at(42, 45), {0, 255, 0, 255}, 2, "inside the first glyph");
  ExpectNear(at(20, 20), {0, 0, 0, 255}, 2, "the background");
  ExpectNear(at(width - 20, efb_lines - 20), {0, 0, 0, 255}, 2, "beside the model");
}

}  // namespace
