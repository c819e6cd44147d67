/*
 * Checks how WiiMesh drawing turns meshes into GX commands, by reading the recorded draws from
 * TakeDrawn and the live state from GetGxState. Each test builds models from MaterialDesc and
 * ModelMeshDesc descriptions into the shared material library `zone`, then calls Render in a
 * chosen order. Gfx::g_RenderStates carries the last material, the texture-matrix flag and the
 * previous mesh flags from one Render call to the next, so SetUp resets it and many checks depend
 * on which mesh was drawn just before. TakeDrawn is called before a render to throw away earlier
 * draws. The final test runs one main-loop frame over two instances to check the draw order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/link.h"
#include "core/mainloop.h"
#include "gfx/bone.h"
#include "gfx/camera.h"
#include "gfx/model.h"
#include "gfx/model_instance.h"
#include "gfx/object.h"
#include "gfx/skeleton.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_mesh.h"
#include "gfx/x_render_states.h"
#include "platform/gx_record.h"
#include "tests/support/math_expect.h"
#include "tests/support/model_disc.h"

namespace {

namespace Gx = Plat::Gx;
using Gfx::Material;
using Gfx::WiiMesh;
using GfxTool::ModelMeshDesc;
using Support::MaterialDesc;
using Support::P;

// Checksums of the seven materials that materials() registers; meshes choose their material by one
// of these.
constexpr uint32_t kPlain = 100;
constexpr uint32_t kOther = 101;
constexpr uint32_t kDepthOnly = 102;
constexpr uint32_t kNoDepth = 103;
constexpr uint32_t kIntensity = 104;  // a second vertex colour
constexpr uint32_t kGlass = 105;
constexpr uint32_t kLitIntensity = 106;

// The name checksum is the checksum plus 1000, so names fall in 1100..1106 and never equal any of
// the checksums 100..106. Only pass 0 gets a blend mode; kGlass uses blend 1 and is the mesh the
// frame test expects to be drawn after all the others.
MaterialDesc material(uint32_t checksum, uint32_t flags = 0, uint8_t blend = 0) {
  MaterialDesc desc;
  desc.checksum = checksum;
  desc.name_checksum = checksum + 1000;
  desc.flags = flags;
  desc.passes[0].blend_mode = blend;
  return desc;
}

// Every model file built by Load carries this full list, so all seven checksums resolve in `zone`
// whichever meshes a test uses.
std::vector<MaterialDesc> materials() {
  return {material(kPlain),
          material(kOther),
          material(kDepthOnly, Material::kFlagDepthOnly),
          material(kNoDepth, Material::kFlagNoDepth),
          material(kIntensity, Material::kFlagIntensityMap),
          material(kGlass, 0, 1),
          material(kLitIntensity, Material::kFlagIntensityMap | Material::kFlagLit)};
}

// The GP's column form of a row-vector matrix.
void expect_slot(const Gx::State& state, uint32_t slot, const Math::Matrix& expected) {
  // Converts the expected row-vector matrix with the same ToColumnMatrix the code under test uses,
  // then compares all twelve 3x4 entries within 1e-4, printing row and column on a mismatch.
  Plat::Mtx::Matrix34 column;
  Gfx::ToColumnMatrix(expected, column);
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(state.pos_matrices[slot][row][c], column[row][c], 1e-4f) << row << c;
  }
}

// Starts from the default Matrix, which these tests use as identity (they also scale its rows),
// and puts the offset in row 3, so translation(a) * translation(b) adds the offsets.
Math::Matrix translation(float x, float y, float z) {
  Math::Matrix m;
  m[3] = P(x, y, z);
  return m;
}

class MeshDrawingTest : public Support::ModelDiscTest {
 protected:
  // Resetting g_RenderStates keeps a material or flag left by an earlier test from suppressing or
  // forcing material application here.
  void SetUp() override {
    ModelDiscTest::SetUp();
    UseZone(&zone);
    Gfx::g_RenderStates = Gfx::RenderStates{};
  }
  // The models are cleared while `zone` is still set as the zone, and before the fixture base
  // tears down.
  void TearDown() override {
    models.clear();
    UseZone(nullptr);
    ModelDiscTest::TearDown();
  }

  // A model of one object holding the meshes; its meshes in order.
  std::vector<WiiMesh*> Load(const std::vector<ModelMeshDesc>& meshes,
                             std::vector<GfxTool::ModelObjectDesc> objects = {}) {
    // By default one object (id 7) holds every given mesh; when objects are passed, `meshes` is
    // ignored and the objects' own meshes are used.
    if (objects.empty()) {
      objects.push_back(Support::ModelObject(7));
      objects[0].meshes = meshes;
    }
    models.push_back(std::make_unique<Gfx::Model>());
    EXPECT_TRUE(Pip(*models.back(), Support::ModelFile(materials(), objects), &zone));
    std::vector<WiiMesh*> found;
    // Meshes are gathered object by object in stored order, so index i in the result is the i-th
    // mesh described.
    for (int i = 0; i < models.back()->GetNumObjects(); ++i) {
      for (Gfx::Mesh* m : models.back()->GetObjectByIndex(i)->GetMeshes()) found.push_back(static_cast<WiiMesh*>(m));
    }
    return found;
  }

  // Loads a model with a single mesh of the given material and returns that mesh.
  WiiMesh* One(uint32_t material_checksum, uint32_t flags = 0) {
    return Load({Support::ModelMesh(material_checksum, flags)})[0];
  }

  // Whether drawing the mesh applied its material: the test leaves a mark in the TEV stage
  // count that only applying a material overwrites.
  static bool Applies(WiiMesh* mesh, int lights = 0) {
    // 9 acts as a marker: only material application rewrites the TEV stage count, so a changed
    // count means the material was applied.
    Gx::SetNumTevStages(9);
    mesh->Render(nullptr, lights);
    return Plat::Test::GetGxState().num_tev_stages != 9;
  }
  static bool AppliesAgain(WiiMesh* first, WiiMesh* second) {
    // Drawing `first` leaves its material as the last applied one, so the check on `second` shows
    // whether a run of the same material is broken.
    first->Render(nullptr, 0);
    return Applies(second);
  }

  // Shared by every model a test loads, so meshes of different models that use one checksum get
  // the same Material.
  Gfx::MaterialLib zone;
  std::vector<std::unique_ptr<Gfx::Model>> models;
};

// ---- Drawing one mesh ----

TEST_F(MeshDrawingTest, AMeshWithoutPrimitivesDrawsNothingAndSetsNothing) {
  // A depth-only material would force application if setup were reached; an unchanged FIFO offset
  // and a null last_material show that zero primitives stop Render before any command or state
  // change.
  ModelMeshDesc desc = Support::ModelMesh(kDepthOnly);
  desc.primitive_count = 0;
  WiiMesh* mesh = Load({desc})[0];
  TakeDrawn();
  const uint32_t before = FifoWriteOffset();
  mesh->Render(nullptr, 0);
  EXPECT_EQ(FifoWriteOffset(), before);
  EXPECT_EQ(Gfx::g_RenderStates.last_material, nullptr);
}

TEST_F(MeshDrawingTest, AMeshDrawsItsDisplayListThroughItsIndexedArrays) {
  ModelMeshDesc desc = Support::ModelMesh(kPlain, GfxTool::kModelMeshFlagNormal | GfxTool::kModelMeshFlagColor);
  // Draw order 2,0,1 picks position (7,8,9) first, and the second vertex uses index 0, whose z is
  // 3; this proves the positions are indexed and not sent in order.
  desc.positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  desc.draws[0].vertices = {2, 0, 1};
  WiiMesh* mesh = Load({desc})[0];
  TakeDrawn();
  mesh->Render(nullptr, 0);
  const Plat::Test::GxRecord record = TakeDrawn();
  ASSERT_EQ(record.draws.size(), 1u);
  const Plat::Test::GxDraw& draw = record.draws[0];
  ASSERT_EQ(draw.vertices.size(), 3u);
  EXPECT_EQ(draw.vertices[0].position[0], 7.0f);
  EXPECT_EQ(draw.vertices[1].position[2], 3.0f);
  EXPECT_EQ(draw.vertices[2].normal[2], 1.0f);
  // An unskinned mesh has no per-vertex matrix index attribute (PnMtxIdx is None), and every
  // vertex uses kPnMtx0.
  EXPECT_EQ(draw.vertices[0].matrix_index, Gx::kPnMtx0);
  EXPECT_EQ(draw.state.vtx_desc[static_cast<int>(Gx::Attr::Position)], Gx::AttrType::Index16);
  EXPECT_EQ(draw.state.vtx_desc[static_cast<int>(Gx::Attr::Color0)], Gx::AttrType::Index16);
  EXPECT_EQ(draw.state.vtx_desc[static_cast<int>(Gx::Attr::PnMtxIdx)], Gx::AttrType::None);
  EXPECT_EQ(draw.state.arrays[static_cast<int>(Gx::Attr::Position)].stride, mesh->GetStride());
}

TEST_F(MeshDrawingTest, ASkinnedMeshWithoutSkeletonOnlyClearsTheVertexDescription) {
  ModelMeshDesc desc = Support::ModelMesh(kPlain);
  desc.skinning = 1;
  desc.palette.push_back({});
  WiiMesh* mesh = Load({desc})[0];
  // Position is set to Direct first, so reading None afterwards proves Render cleared the
  // description even though nothing was drawn.
  Gx::SetVtxDesc(Gx::Attr::Position, Gx::AttrType::Direct);
  TakeDrawn();
  mesh->Render(nullptr, 0);
  EXPECT_TRUE(TakeDrawn().draws.empty());
  EXPECT_EQ(Plat::Test::GetGxState().vtx_desc[static_cast<int>(Gx::Attr::Position)], Gx::AttrType::None);
}

// Each palette entry's weighted bones, then world and view, in the slot of its number; a
// bone the skeleton lacks adds nothing.
TEST_F(MeshDrawingTest, APaletteLoadsEachWeightedEntryInItsSlot) {
  ModelMeshDesc desc = Support::ModelMesh(kPlain, GfxTool::kModelMeshFlagNormal);
  desc.skinning = 1;
  // Entry 0 blends bone 0 at 0.25 and bone 1 at 0.75; entry 1 is bone 1 alone; entry 2 is bone 0
  // at 0.5 plus bone 9, which a 2-bone skeleton lacks.
  desc.palette = {{2, {0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}}, {1, {1, 0, 0, 0}, {1, 0, 0, 0}},
                  {2, {0, 9, 0, 0}, {0.5f, 0.5f, 0, 0}}};
  desc.draws[0].palette_entries = {0, 1, 2};
  WiiMesh* mesh = Load({desc})[0];
  Gfx::Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(2));
  // Bone 0 moves by (4,0,0); bone 1 scales by 2 and moves by (0,8,0).
  skeleton.GetBone(0)->SetSkinningMatrix(translation(4, 0, 0));
  Math::Matrix doubled;
  for (int row = 0; row < 3; ++row) doubled[row] *= 2.0f;
  doubled[3] = P(0, 8, 0);
  skeleton.GetBone(1)->SetSkinningMatrix(doubled);
  Gfx::g_Manager3D->SetMatrix(Gfx::MatrixType::World, translation(0, 0, -10), true);
  Gfx::g_Manager3D->SetMatrix(Gfx::MatrixType::View, translation(1, 0, 0), true);
  // World then view: translation(0,0,-10) * translation(1,0,0) gives translation(1,0,-10).
  const Math::Matrix model_view = translation(1, 0, -10);

  TakeDrawn();
  mesh->Render(&skeleton, 0);
  const Plat::Test::GxRecord record = TakeDrawn();
  ASSERT_EQ(record.draws.size(), 1u);
  const Gx::State& state = record.draws[0].state;
  Math::Matrix blended;
  for (int row = 0; row < 3; ++row) blended[row] *= 1.75f;  // 0.25 x 1 + 0.75 x 2
  // The blended offset is 0.25 x (4,0,0) + 0.75 x (0,8,0) = (1,6,0).
  blended[3] = P(1, 6, 0);
  expect_slot(state, 0, blended * model_view);
  expect_slot(state, 1, doubled * model_view);
  Math::Matrix half;
  for (int row = 0; row < 3; ++row) half[row] *= 0.5f;
  half[3] = Math::Vector(2, 0, 0, 0.5f);  // only the bone there is, at its weight
  expect_slot(state, 2, half * model_view);
  // Slot 1's normal matrix is the inverse transpose of a scale by 2, which is a scale by 0.5.
  EXPECT_NEAR(state.nrm_matrices[1][0][0], 0.5f, 1e-5f);  // the inverse transpose
  // Vertex i uses palette entry i through palette_entries {0,1,2}, so its matrix index equals its
  // slot.
  EXPECT_EQ(record.draws[0].vertices[1].matrix_index, 1);
  EXPECT_EQ(record.draws[0].vertices[2].matrix_index, 2);
}

TEST_F(MeshDrawingTest, AnUnskinnedMeshAfterASkinnedOneGetsWorldAndViewBack) {
  ModelMeshDesc skinned = Support::ModelMesh(kPlain);
  skinned.skinning = 1;
  skinned.palette.push_back({});
  const std::vector<WiiMesh*> meshes = Load({skinned, Support::ModelMesh(kPlain)});
  Gfx::Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(1));
  skeleton.GetBone(0)->SetSkinningMatrix(translation(50, 0, 0));
  Gfx::g_Manager3D->SetMatrix(Gfx::MatrixType::World, translation(0, 3, 0), true);
  // The skinned draw puts bone x world x view into slot 0; the unskinned mesh must reload plain
  // world x view into that slot and select kPnMtx0 again.
  meshes[0]->Render(&skeleton, 0);
  meshes[1]->Render(nullptr, 0);
  const Plat::Test::GxRecord record = TakeDrawn();
  ASSERT_EQ(record.draws.size(), 2u);
  expect_slot(record.draws[0].state, 0, translation(50, 3, 0) * Gfx::g_RenderStates.view);
  expect_slot(record.draws[1].state, 0, translation(0, 3, 0) * Gfx::g_RenderStates.view);
  EXPECT_EQ(record.draws[1].state.current_matrix, Gx::kPnMtx0);
}

TEST_F(MeshDrawingTest, AMaterialIsAppliedOnceForARunUnlessTintedOrForced) {
  // Cases in order: a repeated material is skipped, a different checksum applies, the same
  // material with a colour flag applies, and the same mesh with 2 lights instead of 0 applies.
  const std::vector<WiiMesh*> plain = Load({Support::ModelMesh(kPlain), Support::ModelMesh(kPlain)});
  EXPECT_FALSE(AppliesAgain(plain[0], plain[1]));
  const std::vector<WiiMesh*> other = Load({Support::ModelMesh(kOther)});
  EXPECT_TRUE(AppliesAgain(plain[0], other[0]));
  // A different colour format or light count applies it too.
  const std::vector<WiiMesh*> colored = Load({Support::ModelMesh(kPlain, GfxTool::kModelMeshFlagColor)});
  EXPECT_TRUE(AppliesAgain(plain[0], colored[0]));
  // Drawing plain[1] with 0 lights first means the light count is the only thing that differs in
  // the next check.
  plain[1]->Render(nullptr, 0);
  EXPECT_TRUE(Applies(plain[1], 2));

  // A non-white tint forces application; after a tinted draw a white draw still applies once, and
  // only the draw after that is skipped.
  Gfx::g_Manager3D->SetCurrentTint(0x804020FF);
  EXPECT_TRUE(AppliesAgain(plain[0], plain[1]));
  Gfx::g_Manager3D->SetCurrentTint(0xFFFFFFFF);
  EXPECT_TRUE(Applies(plain[1]));  // the last draw was tinted
  EXPECT_FALSE(Applies(plain[1]));

  // Depth-only and intensity-map materials are applied on every draw, even twice in a row.
  for (uint32_t forcing : {kDepthOnly, kIntensity}) {
    const std::vector<WiiMesh*> forced = Load({Support::ModelMesh(forcing), Support::ModelMesh(forcing)});
    EXPECT_TRUE(AppliesAgain(forced[0], forced[1])) << forcing;
  }
}

TEST_F(MeshDrawingTest, ColourWritesAndDepthAreOnAgainAfterMaterialsThatTurnThemOff) {
  // Each material turns colour writes or depth off while its mesh draws, yet the state is back on
  // after its Render call returns.
  One(kDepthOnly)->Render(nullptr, 0);
  EXPECT_TRUE(Plat::Test::GetGxState().color_update);
  One(kNoDepth)->Render(nullptr, 0);
  const Gx::State state = Plat::Test::GetGxState();
  EXPECT_TRUE(state.z_mode.compare);
  EXPECT_TRUE(state.z_mode.update);
}

TEST_F(MeshDrawingTest, ATextureMatrixLeavesTheEightGeneratorsReset) {
  WiiMesh* mesh = One(kPlain);
  // All eight generators are put in a non-default form so the check below proves that Render reset
  // every one of them.
  for (uint8_t coord = 0; coord < 8; ++coord) {
    Gx::SetTexCoordGen2(coord, Gx::TexGenType::Mtx3x4, Gx::TexGenSrc::Normal, 3, true, 4);
  }
  // The set flag makes Render reset the generators; it is cleared afterwards, so the reset happens
  // once and not on every draw.
  Gfx::g_RenderStates.texture_matrix = 1;
  mesh->Render(nullptr, 0);
  EXPECT_EQ(Gfx::g_RenderStates.texture_matrix, 0);
  const Gx::State state = Plat::Test::GetGxState();
  for (const Gx::TexCoordGen& gen : state.tex_gens) {
    EXPECT_EQ(gen.type, Gx::TexGenType::Mtx2x4);
    EXPECT_EQ(gen.source, Gx::TexGenSrc::Tex0);
    EXPECT_EQ(gen.matrix, Gx::kIdentityTexMtx);
    EXPECT_EQ(gen.post_matrix, Gx::kIdentityPostTexMtx);
  }
}

// After an intensity-map material light 0 gets its colour back and the ambient colour is
// set again.
TEST_F(MeshDrawingTest, AMeshAfterAnIntensityMapMaterialRestoresLightZero) {
  // A lit intensity-map draw with one light records flag 1 in previous_mesh_flags[0]; the next
  // mesh loads GX light 0 from light0_color and clears the flag.
  One(kLitIntensity)->Render(nullptr, 1);
  EXPECT_EQ(Gfx::g_RenderStates.previous_mesh_flags[0], 1);
  Gfx::g_RenderStates.light0_color = {10, 20, 30, 255};
  One(kPlain)->Render(nullptr, 0);
  EXPECT_EQ(Plat::Test::GetGxState().lights[0].color, (Gx::Color{10, 20, 30, 255}));
  EXPECT_EQ(Gfx::g_RenderStates.previous_mesh_flags[0], 0);
}

// ---- Run-time geometry ----

struct ImmediateCase {
  // Immediate kind stored on the mesh with SetImmediateKind.
  int16_t kind;
  // The GX primitive the draw is expected to record for that kind.
  Gx::Primitive primitive;
  // Three primitives give a strip 3 + 2 = 5 vertices, triangles 9, quads 12, and no primitive 0.
  int vertices;  // for 3 primitives
};

class ImmediateDrawingTest : public MeshDrawingTest, public testing::WithParamInterface<ImmediateCase> {};

TEST_P(ImmediateDrawingTest, EachVertexIndexGoesOncePerAttribute) {
  const ImmediateCase& c = GetParam();
  // The mesh below is not part of a model; this load only fills `zone` so the material lookup
  // succeeds.
  Load({Support::ModelMesh(kPlain)});  // brings in the materials
  // Lit, with an intensity map: a normal and a second colour besides the first.
  WiiMesh mesh;
  mesh.SetMaterial(zone.GetMaterialByChecksum(kLitIntensity));
  // Twelve vertices are enough for three quads, the largest case.
  ASSERT_TRUE(mesh.AllocateCustomVertexBuffer(12, 1));
  uint8_t* buffer = mesh.GetVertexBuffer();
  for (int v = 0; v < 12; ++v) {
    uint8_t* vertex = buffer + v * mesh.GetStride();
    // Position x equals the vertex index, and colour 0's alpha is 0x40 + v, so each recorded
    // vertex shows which buffer vertex was sent; data is written big-endian.
    Bytes::StoreBEF32(vertex, static_cast<float>(v));
    Bytes::StoreBEF32(vertex + 4, 0.0f);
    Bytes::StoreBEF32(vertex + 8, 0.0f);
    for (int i = 0; i < 3; ++i) Bytes::StoreBEF32(vertex + mesh.GetNormalOffset() + 4 * i, 1.0f);
    Bytes::StoreBE32(vertex + mesh.GetColorOffset(), 0x10203040u + static_cast<uint32_t>(v));
    Bytes::StoreBE32(vertex + mesh.GetColorOffset() + 4, 0xA0B0C0D0u);
    for (int set = 0; set < mesh.GetNumUVSets(); ++set) {
      Bytes::StoreBEF32(vertex + mesh.GetUVOffset(set), 0.5f);
      Bytes::StoreBEF32(vertex + mesh.GetUVOffset(set) + 4, static_cast<float>(set));
    }
  }
  mesh.SetNumPrimitives(3);
  mesh.SetImmediateKind(c.kind);
  TakeDrawn();
  mesh.Render(nullptr, 0);
  const Plat::Test::GxRecord record = TakeDrawn();
  // kNoPrimitive draws nothing, so the Points primitive listed for it is never checked.
  if (c.vertices == 0) {
    EXPECT_TRUE(record.draws.empty());
    return;
  }
  ASSERT_EQ(record.draws.size(), 1u);
  const Plat::Test::GxDraw& draw = record.draws[0];
  EXPECT_EQ(draw.primitive, c.primitive);
  ASSERT_EQ(draw.vertices.size(), static_cast<size_t>(c.vertices));
  // The draw takes the first N buffer vertices in order, each with its normal and both colours.
  for (int v = 0; v < c.vertices; ++v) {
    EXPECT_EQ(draw.vertices[v].position[0], static_cast<float>(v));
    EXPECT_EQ(draw.vertices[v].normal[1], 1.0f);
    EXPECT_EQ(draw.vertices[v].color[0], (Gx::Color{0x10, 0x20, 0x30, static_cast<uint8_t>(0x40 + v)}));
    EXPECT_EQ(draw.vertices[v].color[1], (Gx::Color{0xA0, 0xB0, 0xC0, 0xD0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImmediateDrawingTest,
                         testing::Values(ImmediateCase{Gfx::Mesh::kTriangleStrip, Gx::Primitive::TriangleStrip, 5},
                                         ImmediateCase{Gfx::Mesh::kTriangles, Gx::Primitive::Triangles, 9},
                                         ImmediateCase{Gfx::Mesh::kQuads, Gx::Primitive::Quads, 12},
                                         ImmediateCase{Gfx::Mesh::kNoPrimitive, Gx::Primitive::Points, 0}));

// ---- A frame ----

// Opaque meshes of both instances come grouped by material, then the translucent ones far
// to near, each drawn in its instance's placement.
TEST_F(MeshDrawingTest, AMainLoopFrameDrawsTheSceneThroughTheTables) {
  // Each mesh is tagged by its x position, so a recorded draw can be traced back to the mesh it
  // came from.
  auto mesh_at = [](uint32_t material_checksum, float tag) {
    ModelMeshDesc mesh = Support::ModelMesh(material_checksum);
    mesh.positions = {{tag, 0, 0}, {tag, 1, 0}, {tag, 0, 1}};
    return mesh;
  };
  GfxTool::ModelObjectDesc object = Support::ModelObject(7);
  // kPlain is used twice (tags 1 and 4), kGlass once (tag 2) and kOther once (tag 3).
  object.meshes = {mesh_at(kPlain, 1), mesh_at(kGlass, 2), mesh_at(kOther, 3), mesh_at(kPlain, 4)};
  Load({}, {object});
  Gfx::ModelInstance near_one(models.back().get());
  Gfx::ModelInstance far_one(models.back().get());
  // Both instances share one model and differ only in placement: z 10 and z 60.
  near_one.SetMatrix(translation(0, 0, 10));
  far_one.SetMatrix(translation(0, 0, 60));
  Link::List<Gfx::Instance> list;
  Gfx::Manager3D& manager = *Gfx::g_Manager3D;
  manager.SetInstanceList(&list);
  manager.AddInstance(&near_one);
  manager.AddInstance(&far_one);
  Gfx::Camera camera;
  camera.SetNearFarClip(1.0f, 101.0f);
  manager.UseCamera(&camera);

  // The logic task quits the loop on its first run, so MainLoop returns after a single pass
  // through the registered render start, display and render end tasks.
  ASSERT_NE(Mlp::Manager::Setup(), nullptr);
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddDisplayTask(*manager.GetRenderTask());
  loop.RegisterRenderStartTask(*manager.GetRenderStartTask());
  loop.RegisterRenderEndTask(*manager.GetRenderEndTask());
  struct Quitter {
    static void s_run(Tsk::Task<Quitter>&) { Mlp::g_Manager->QuitLoop(); }
  } quitter;
  Tsk::Task<Quitter> quit_task(&Quitter::s_run, quitter, 1);
  loop.AddLogicTask(quit_task);
  TakeDrawn();
  loop.MainLoop();
  // The loop, instance list and camera are removed again so later tests start without them.
  Settle();
  const Plat::Test::GxRecord record = TakeDrawn();
  Mlp::Manager::Shutdown();
  manager.SetInstanceList(nullptr);
  manager.RemoveCamera(&camera);

  struct Seen {
    float tag;
    float z;
  };
  std::vector<Seen> seen;
  for (const Plat::Test::GxDraw& draw : record.draws) {
    // Only the test meshes have exactly three vertices; any other recorded draws are skipped.
    if (draw.vertices.size() != 3) continue;
    const Gx::State& state = draw.state;
    // In column form, row 2 column 3 holds the z offset of the matrix slot the draw's first vertex
    // selects.
    seen.push_back({draw.vertices[0].position[0], state.pos_matrices[draw.vertices[0].matrix_index][2][3]});
  }
  // Ids are handed out as they come free, not in load order.
  std::vector<std::pair<float, float>> plain = {{4, 60}, {1, 60}, {4, 10}, {1, 10}};
  std::vector<std::pair<float, float>> other = {{3, 60}, {3, 10}};
  if (zone.GetMaterialByChecksum(kOther)->GetId() < zone.GetMaterialByChecksum(kPlain)->GetId()) std::swap(plain, other);
  std::vector<std::pair<float, float>> expected = plain;
  expected.insert(expected.end(), other.begin(), other.end());
  expected.insert(expected.end(), {{2, 60}, {2, 10}});
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].tag, expected[i].first) << i;
    // The expected z is the instance offset carried through the current view matrix.
    EXPECT_NEAR(seen[i].z, (translation(0, 0, expected[i].second) * Gfx::g_RenderStates.view)[3].z, 1e-3f) << i;
  }
}

}  // namespace
