/*
 * Drives sorted mesh drawing through a recording back end that replaces the global 3D manager for
 * each test. Meshes are queued either by the instance stage, from listed instances seen by a
 * camera, or directly with AddSortedMesh, and Flush draws them by layer. Each RecordingMesh logs
 * the alpha, lights, colour override, world matrix and skeleton current at its draw. It also
 * pushes a call line, so tests can see which stage a draw fell in. The fixture loads six materials
 * into a zone and places each mesh's box at a chosen depth ratio between the clip planes.
 */
#include "gfx/mesh_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/link.h"
#include "core/spt.h"
#include "gfx/camera.h"
#include "gfx/gfx3d.h"
#include "gfx/model.h"
#include "gfx/object.h"
#include "gfx/object_instance.h"
#include "gfx/skeleton.h"
#include "tests/support/math_expect.h"
#include "tests/support/model_disc.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Support::P;
using Names = std::vector<std::string>;

// Checksums of the six loaded materials. kOpaqueA and kOpaqueB have blend mode 0; the other four
// have blend mode 1.
constexpr uint32_t kOpaqueA = 100;
constexpr uint32_t kOpaqueB = 101;
constexpr uint32_t kAlpha = 102;
constexpr uint32_t kSecondPass = 103;
constexpr uint32_t kPushed = 104;  // z push +3
constexpr uint32_t kPulled = 105;  // z push -5

// A back end that gives each mesh a light count and, as light assignment does, makes the
// draw's colour override current.
class TestManager : public Support::RecordingManager3D {
 public:
  explicit TestManager(const Gfx::Manager3DSettings* settings) : RecordingManager3D(settings) {}
  // Returning the chosen light count lets tests check what reaches Render. Setting the override
  // here lets the draw see the instance's colour.
  int SetLightsForMesh(Gfx::Mesh*, const Gfx::Instance*, unsigned int color) override {
    SetCurrentColorOverride(color);
    return lights;
  }
  // Counts only the world matrix loads that the base reports as done.
  bool SetMatrix(Gfx::MatrixType type, const Math::Matrix& matrix, bool force) override {
    const bool loaded = Manager3D::SetMatrix(type, matrix, force);
    if (loaded && type == Gfx::MatrixType::World) ++world_loads;
    return loaded;
  }
  // Light count given to every mesh.
  int lights = 0;
  // World matrix loads counted since the last reset.
  int world_loads = 0;
};

// What one Render call saw. Alpha and colour are read from the manager, not from the instance.
struct Drawn {
  std::string name;
  float alpha = 0.0f;
  int lights = 0;
  uint32_t color = 0;
  Math::Matrix world;
  Gfx::Skeleton* skeleton = nullptr;
};

// A mesh that notes each draw with what the manager had set for it, also among the
// recorded calls so that the stage it drew in shows.
class RecordingMesh : public Gfx::Mesh {
 public:
  RecordingMesh(std::vector<Drawn>& log, std::string name) : log_(log), name_(std::move(name)) {}
  // Reads state from the global manager, which the fixture points at its TestManager, so the cast
  // to RecordingManager3D below holds.
  void Render(Gfx::Skeleton* skeleton, int lights) override {
    Gfx::Manager3D& manager = *Gfx::g_Manager3D;
    log_.push_back({name_, manager.GetCurrentAlpha(), lights, manager.GetCurrentColorOverride(),
                    manager.GetMatrix(Gfx::MatrixType::World), skeleton});
    static_cast<Support::RecordingManager3D&>(manager).calls.push_back("draw " + name_);
  }

 private:
  std::vector<Drawn>& log_;
  std::string name_;
};

// Builds a one-pass material description; alpha picks blend mode 1, which these tests treat as
// translucent. The name checksum is offset by 1000 so it differs from the checksum.
Support::MaterialDesc material(uint32_t checksum, bool alpha, uint32_t flags = 0, int8_t z_push = 0) {
  Support::MaterialDesc desc;
  desc.checksum = checksum;
  desc.name_checksum = checksum + 1000;
  desc.flags = flags;
  desc.z_push = z_push;
  desc.passes[0].blend_mode = alpha ? 1 : 0;
  return desc;
}

// The depth ratio at which a mesh gets key k (the middle of its bucket).
float ratio_for_key(int key) { return 1.0f - std::sqrt((static_cast<float>(key) + 0.5f) / 1023.0f); }

// Sorted drawing through a test back end standing in as the 3D manager; the materials come
// from a model file read by the console back end before.
class SortedMeshTest : public Support::ModelDiscTest {
 protected:
  // Mode 0 runs the plain sorted path; BlurredMeshTest starts with mode 1 instead.
  void SetUp() override { Start(0); }

  void Start(uint32_t mode) {
    ModelDiscTest::SetUp();
    // Materials are read into zone, where Mesh and Id look them up by checksum.
    UseZone(&zone);
    materials = std::make_unique<Gfx::Model>();
    ASSERT_TRUE(Pip(*materials,
                    Support::ModelFile({material(kOpaqueA, false), material(kOpaqueB, false), material(kAlpha, true),
                                        material(kSecondPass, true, Gfx::Material::kFlagSecondAlphaPass),
                                        material(kPushed, true, 0, 3), material(kPulled, true, 0, -5)},
                                       {}),
                    &zone));
    // The console manager is kept so teardown can put it back and tests can still create materials
    // through it.
    console = Gfx::g_Manager3D;
    Gfx::Manager3DSettings settings;
    settings.mode = mode;
    manager = std::make_unique<TestManager>(&settings);
    Gfx::g_Manager3D = manager.get();
    manager->SetRenderingReady(true);
    manager->SetInstanceList(&list);
    // Near 1 and far 101 match Mesh's z = 1 + 100 * ratio, so ratio 0 sits on the near plane and
    // ratio 1 on the far plane.
    camera.SetNearFarClip(1.0f, 101.0f);
  }

  void TearDown() override {
    // The instance list and camera are detached and the global manager restored before the test
    // manager is destroyed. Instances go before objects, and objects before the materials and the
    // zone.
    manager->SetInstanceList(nullptr);
    manager->RemoveCamera(&camera);
    Gfx::g_Manager3D = console;
    manager.reset();
    instances.clear();
    objects.clear();
    materials.reset();
    UseZone(nullptr);
    ModelDiscTest::TearDown();
  }

  // The instance stage queues nothing until a camera is in use.
  void Look() { manager->UseCamera(&camera); }

  // A mesh of a new object, centred straight ahead of the camera (which looks along +z) at
  // the depth ratio.
  RecordingMesh* Mesh(const std::string& name, uint32_t material_checksum, float ratio = 0.5f, uint32_t flags = 0) {
    auto* mesh = new RecordingMesh(log, name);
    mesh->SetMaterial(zone.GetMaterialByChecksum(material_checksum));
    mesh->SetFlags(flags);
    // Ratio 0.5 gives z = 51, the middle of the clip range. Ratios outside [0, 1], and NaN, put
    // the box past a plane, which the depth-key test relies on.
    const float z = 1.0f + 100.0f * ratio;
    mesh->SetBBox(Gfx::Bbox{P(-0.5f, -0.5f, z - 0.5f), P(0.5f, 0.5f, z + 0.5f)});
    // Each mesh gets its own object, so each Show makes a separate instance.
    objects.push_back(std::make_unique<Gfx::Object>());
    objects.back()->AddMesh(mesh);
    mesh->SetObject(objects.back().get());
    return mesh;
  }

  // A listed instance of the object that holds the mesh.
  Gfx::ObjectInstance& Show(Gfx::Mesh* mesh, float alpha = 1.0f) {
    // The fixture owns the instance, so it lives through every flush of the test.
    instances.push_back(std::make_unique<Gfx::ObjectInstance>(mesh->GetObject()));
    Gfx::ObjectInstance& instance = *instances.back();
    instance.SetAlpha(alpha);
    manager->AddInstance(&instance);
    return instance;
  }

  // Ids come from the global pool as materials load, so their order is not fixed; tests compare
  // ids rather than assume one.
  uint16_t Id(uint32_t material_checksum) { return zone.GetMaterialByChecksum(material_checksum)->GetId(); }

  // Names in draw order, taken from the draw log rather than the call record.
  Names Order() const {
    Names names;
    for (const Drawn& drawn : log) names.push_back(drawn.name);
    return names;
  }

  Gfx::MaterialLib zone;
  std::unique_ptr<Gfx::Model> materials;
  Gfx::Manager3D* console = nullptr;
  std::unique_ptr<TestManager> manager;
  Link::List<Gfx::Instance> list;
  Gfx::Camera camera;
  std::vector<std::unique_ptr<Gfx::Object>> objects;
  std::vector<std::unique_ptr<Gfx::ObjectInstance>> instances;
  std::vector<Drawn> log;
};

// ---- Standard add ----

TEST_F(SortedMeshTest, FaintDrawsAreDroppedAndNearlyOpaqueOnesDrawOpaque) {
  Look();
  // Alpha 0.019 is dropped, 0.98 is drawn as opaque with alpha 1, and 0.5 goes to the first
  // translucent stage.
  Show(Mesh("faint", kOpaqueA), 0.019f);
  Show(Mesh("solid", kOpaqueA), 0.98f);
  Show(Mesh("half", kOpaqueA), 0.5f);
  manager->Flush();
  // Only keeps just the listed calls, in order, so each draw line shows which stage it fell in.
  EXPECT_EQ(manager->Only({"render_opaque_meshes", "render_alpha_meshes_stage_1", "draw"}),
            (Names{"render_opaque_meshes", "draw solid", "render_alpha_meshes_stage_1", "draw half"}));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].alpha, 1.0f);
  EXPECT_FLOAT_EQ(log[1].alpha, 0.5f);
}

TEST_F(SortedMeshTest, OpaqueMeshesDrawByMaterialNewestFirstBeforeTranslucentOnes) {
  Look();
  Show(Mesh("glass", kAlpha));
  Show(Mesh("a1", kOpaqueA));
  Show(Mesh("b1", kOpaqueB));
  Show(Mesh("a2", kOpaqueA));
  Show(Mesh("b2", kOpaqueB));
  manager->Flush();
  // Ids are handed out as they come free, not in load order.
  const bool a_first = Id(kOpaqueA) < Id(kOpaqueB);
  // Within a material, the mesh shown last draws first. The lower id draws first across materials,
  // and the translucent glass follows all opaque meshes.
  EXPECT_EQ(Order(), a_first ? (Names{"a2", "a1", "b2", "b1", "glass"}) : (Names{"b2", "b1", "a2", "a1", "glass"}));
  EXPECT_EQ(manager->Only({"EnableZWrite"}), (Names{"EnableZWrite 1", "EnableZWrite 0", "EnableZWrite 1",
                                                   "EnableZWrite 0", "EnableZWrite 1"}));
  // Flush gives every queued draw back to the pool.
  EXPECT_EQ(manager->GetMeshDrawPool().GetUsed(), 0);
}

// Keys grow toward the viewer and take the material's push; they saturate at both ends, so
// nothing behind the near plane or beside the frustum's depth is lost.
TEST_F(SortedMeshTest, TranslucentMeshesDrawFarToNearByClampedDepthKey) {
  Look();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN lands with the farthest meshes, at key 0.
  Show(Mesh("not a number", kAlpha, nan));
  Show(Mesh("far", kAlpha, 1.0f));
  Show(Mesh("far pulled", kPulled, 1.0f));
  // ratio_for_key(2) is about 0.9506, and (1 - 0.9506)^2 * 1023 is about 2.5, the middle of key 2.
  Show(Mesh("key 2", kAlpha, ratio_for_key(2)));
  Show(Mesh("far pushed", kPushed, 1.0f));
  Show(Mesh("key 4", kAlpha, ratio_for_key(4)));
  Show(Mesh("key 1022", kAlpha, ratio_for_key(1022)));
  Show(Mesh("near", kAlpha, 0.0f));
  Show(Mesh("near pushed", kPushed, 0.0f));
  Show(Mesh("behind", kAlpha, -0.5f));
  Show(Mesh("far behind", kAlpha, -1e20f));
  manager->Flush();
  // Equal keys draw newest first. Far pulled, far and NaN all sit at 0, since -5 cannot go below
  // it. The last four all sit at the top key, pushed or not, and far pushed gets 0 + 3 = 3,
  // between key 2 and key 4.
  EXPECT_EQ(Order(), (Names{"far pulled", "far", "not a number", "key 2", "far pushed", "key 4", "key 1022",
                            "far behind", "behind", "near pushed", "near"}));
}

TEST_F(SortedMeshTest, SecondPassMaterialsDrawInTheSecondLayer) {
  Look();
  // The second-pass flag outweighs depth: the far mesh still draws after the near one, in stage 2.
  Show(Mesh("second far", kSecondPass, 1.0f));
  Show(Mesh("first near", kAlpha, 0.0f));
  manager->Flush();
  EXPECT_EQ(manager->Only({"render_alpha_meshes_stage_1", "render_alpha_meshes_stage_2", "draw"}),
            (Names{"render_alpha_meshes_stage_1", "draw first near", "render_alpha_meshes_stage_2", "draw second far"}));
}

// Materials past the pool of ids still draw, after every other opaque material.
TEST_F(SortedMeshTest, AMaterialWithoutAnIdDrawsInTheLastOpaqueBucket) {
  Look();
  std::vector<unsigned short> taken;
  // Drains the pool so the next material created gets kNone.
  for (unsigned short id = Gfx::g_MaterialIDPool.Take(); id != Mem::IDPool<unsigned short>::kNone;
       id = Gfx::g_MaterialIDPool.Take())
    taken.push_back(id);
  Spt::Ref<Gfx::Material> nameless;
  // Created through the console manager while the pool is empty; the ids are released right after
  // so other tests can take them.
  nameless = console->CreateNewMaterial();
  for (unsigned short id : taken) Gfx::g_MaterialIDPool.Release(id);
  ASSERT_NE(nameless, nullptr);
  ASSERT_EQ(nameless->GetId(), Mem::IDPool<unsigned short>::kNone);

  RecordingMesh* mesh = Mesh("nameless", kOpaqueA);
  // The mesh is made with kOpaqueA and then moved onto the id-less material.
  mesh->SetMaterial(nameless.Get());
  Show(mesh);
  Show(Mesh("named", kOpaqueB));
  manager->Flush();
  EXPECT_EQ(Order(), (Names{"named", "nameless"}));
}

TEST_F(SortedMeshTest, AMeshWithoutMaterialIsNeitherQueuedNorDrawn) {
  Look();
  RecordingMesh* mesh = Mesh("bare", kOpaqueA);
  mesh->SetMaterial(nullptr);
  // Show also lists the instance, so the bare mesh meets both the direct add and the instance
  // stage, and neither draws it.
  manager->AddSortedMesh(mesh, &Show(mesh), 1.0f, 0);
  EXPECT_EQ(manager->GetMeshDrawPool().GetUsed(), 0);
  manager->Flush();
  EXPECT_TRUE(log.empty());
}

// ---- Pool and tables ----

TEST_F(SortedMeshTest, DrawsPastThePoolOrATableAreDropped) {
  Look();
  RecordingMesh* opaque = Mesh("opaque", kOpaqueA);
  RecordingMesh* glass = Mesh("glass", kAlpha);
  RecordingMesh* second = Mesh("second", kSecondPass);
  Gfx::ObjectInstance instance(opaque->GetObject());
  // Of 1025 adds to one layer only 1024 are kept, and the last add takes no pool entry.
  for (int i = 0; i < 1025; ++i) manager->AddSortedMesh(opaque, &instance, 1.0f, 0);
  manager->Flush();
  EXPECT_EQ(log.size(), 1024u);

  log.clear();
  for (int i = 0; i < 1024; ++i) {
    manager->AddSortedMesh(opaque, &instance, 1.0f, 0);
    manager->AddSortedMesh(glass, &instance, 1.0f, 0);
    // Filling all three layers uses 3072 pool entries. The next translucent add is dropped and
    // takes no entry.
    manager->AddSortedMesh(second, &instance, 1.0f, 0);
  }
  EXPECT_EQ(manager->GetMeshDrawPool().GetUsed(), 3072);
  manager->AddSortedMesh(glass, &instance, 1.0f, 0);
  EXPECT_EQ(manager->GetMeshDrawPool().GetUsed(), 3072);
  manager->Flush();
  EXPECT_EQ(log.size(), 3072u);
}

TEST_F(SortedMeshTest, BeforeAnyCameraTheInstanceStageQueuesNothing) {
  Show(Mesh("unseen", kOpaqueA));
  // With no camera in use the listed instance is not queued, but it stays listed and draws once a
  // camera is set.
  manager->Flush();
  EXPECT_TRUE(log.empty());
  Look();
  manager->Flush();
  EXPECT_EQ(Order(), Names{"unseen"});
}

TEST_F(SortedMeshTest, TheInstanceStageSkipsHiddenInstancesAfterTheirPreRender) {
  Look();
  Gfx::ObjectInstance& hidden = Show(Mesh("hidden", kOpaqueA));
  hidden.SetFlags(Gfx::Instance::kHidden);
  struct Hider {
    // A pre-render callback that returns false hides its instance.
    static bool s_hide(void*) { return false; }
  };
  Show(Mesh("hidden by callback", kOpaqueA)).SetPreRenderCallback(&Hider::s_hide, nullptr);
  Show(Mesh("shown", kOpaqueA));
  manager->Flush();
  EXPECT_EQ(Order(), Names{"shown"});
  // After the flush, the mesh ambient colour reads r 0 and a 1.
  EXPECT_EQ(manager->GetMeshAmbientColor().r, 0.0f);
  EXPECT_EQ(manager->GetMeshAmbientColor().a, 1.0f);
}

// ---- Variable-depth blur ----

class BlurredMeshTest : public SortedMeshTest {
 protected:
  // Mode 1 turns on the variable-depth split into the two translucent stages.
  void SetUp() override { Start(1); }
};

TEST_F(BlurredMeshTest, MeshesBetweenTheRatiosDrawBlurredAndSharpByHowFarBetween) {
  Look();
  // At ratio 0.625 the instance's 0.8 alpha is split, 0.75 of it to stage 1 and 0.25 to stage 2.
  // The opaque stage draws nothing.
  Show(Mesh("between", kOpaqueA, 0.625f), 0.8f);
  manager->Flush();
  EXPECT_EQ(manager->Only({"render_opaque_meshes", "render_alpha_meshes_stage_1", "render_alpha_meshes_stage_2",
                           "draw"}),
            (Names{"render_opaque_meshes", "render_alpha_meshes_stage_1", "draw between",
                   "render_alpha_meshes_stage_2", "draw between"}));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NEAR(log[0].alpha, 0.75f * 0.8f, 1e-5f);
  EXPECT_NEAR(log[1].alpha, 0.25f * 0.8f, 1e-5f);
}

TEST_F(BlurredMeshTest, NearMeshesDrawSharpFarOnesBlurredAndFarShadowsNotAtAll) {
  Look();
  Show(Mesh("near", kAlpha, 0.5f));
  Show(Mesh("far", kOpaqueA, 0.75f));
  Gfx::Mesh* shadow = Mesh("far shadow", kAlpha, 0.9f);
  shadow->SetImmediateKind(Gfx::Mesh::kTriangles);
  Show(shadow);
  Gfx::Mesh* near_shadow = Mesh("near shadow", kAlpha, 0.1f);
  near_shadow->SetImmediateKind(Gfx::Mesh::kTriangles);
  Show(near_shadow);
  manager->Flush();
  // The far opaque mesh draws only in stage 1 and the near translucent one only in stage 2. The
  // triangle mesh at 0.9 is dropped, while the one at 0.1 draws in stage 2 ahead of the near mesh.
  EXPECT_EQ(manager->Only({"render_alpha_meshes_stage_1", "render_alpha_meshes_stage_2", "draw"}),
            (Names{"render_alpha_meshes_stage_1", "draw far", "render_alpha_meshes_stage_2", "draw near shadow",
                   "draw near"}));
}

// ---- One draw ----

TEST_F(SortedMeshTest, ADrawUsesTheSkeletonPlacementItsLightsAndClearsTheOverride) {
  Look();
  // Every mesh is given three lights, which Render must receive unchanged.
  manager->lights = 3;
  RecordingMesh* mesh = Mesh("skinned", kOpaqueA);
  Gfx::ObjectInstance& instance = Show(mesh);
  Math::Matrix moved;
  moved[3] = P(4, 5, 6);
  instance.SetMatrix(moved);
  Gfx::Skeleton skeleton;
  Math::Matrix root;
  root[3] = P(-1, -2, -3);
  skeleton.SetWorldMatrix(root);
  // With a skeleton, the draw's world matrix is the skeleton's, so the instance's (4, 5, 6) is
  // replaced by (-1, -2, -3).
  instance.SetSkeleton(&skeleton);
  instance.SetColorOverride(0x11223344);
  manager->Flush();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].lights, 3);
  EXPECT_EQ(log[0].color, 0x11223344u);
  EXPECT_EQ(log[0].skeleton, &skeleton);
  Support::ExpectNear3(log[0].world[3], P(-1, -2, -3));
  // The override set during the draw is cleared once drawing ends.
  EXPECT_EQ(manager->GetCurrentColorOverride(), 0u);

  log.clear();
  // Without the skeleton, the instance's own matrix is used again.
  instance.SetSkeleton(nullptr);
  manager->Flush();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].skeleton, nullptr);
  Support::ExpectNear3(log[0].world[3], P(4, 5, 6));
}

TEST_F(SortedMeshTest, ConsecutiveDrawsOfOneInstanceLoadItsMatrixOnce) {
  Look();
  RecordingMesh* first = Mesh("first", kOpaqueA);
  // A second mesh on the first mesh's object, with the same material, makes that one instance give
  // two draws in a row.
  auto* second = new RecordingMesh(log, "second");
  second->SetMaterial(first->GetMaterial());
  first->GetObject()->AddMesh(second);
  Show(first);
  Show(Mesh("other", kOpaqueA));
  // Counting starts at the flush, so loads made during setup are left out.
  manager->world_loads = 0;
  manager->Flush();
  ASSERT_EQ(log.size(), 3u);
  // Identity for the instance stage and each of the three layers, then one load per instance.
  EXPECT_EQ(manager->world_loads, 4 + 2);
}

// ---- Camera-facing meshes ----

class CameraFacingTest : public SortedMeshTest {
 protected:
  // The matrix a billboard at (5, 1, 2), turned and scaled, faces a camera at the offset with.
  Math::Matrix Facing(const Math::Vector& offset) {
    RecordingMesh* billboard = Mesh("billboard", kOpaqueA, 0.5f, Gfx::Mesh::kFlagCameraFacing);
    Gfx::ObjectInstance& instance = Show(billboard);
    // Turned by 0.7 about the y axis, then scaled by 3 on each basis row, and placed at (5, 1, 2).
    Math::Matrix placed(Math::Vector(0.0f, 1.0f, 0.0f, 0.0f), 0.7f);
    for (int row = 0; row < 3; ++row) placed[row] *= 3.0f;
    placed[3] = P(5, 1, 2);
    instance.SetMatrix(placed);
    camera.SetPosition(P(5 + offset.x, 1 + offset.y, 2 + offset.z));
    Look();
    // A draw built by hand asks for the facing matrix without going through Flush.
    const Gfx::MeshDraw draw{billboard, &instance, 1.0f, 0};
    return draw.GetCameraFacingMatrix();
  }
};

TEST_F(CameraFacingTest, ACameraToTheSideTurnsTheFaceTowardIt) {
  const Math::Matrix m = Facing(Math::Vector(10.0f, 0.0f, 0.0f, 0.0f));
  // Row 2 points at the camera and comes out unit length, though the placement was scaled by 3;
  // row 1 stays up.
  Support::ExpectNear3(m[2], Math::Vector(1.0f, 0.0f, 0.0f, 0.0f));
  Support::ExpectNear3(m[1], Math::Vector(0.0f, 1.0f, 0.0f, 0.0f));
  // The position is kept from the placement.
  EXPECT_EQ(m[3].x, 5.0f);
  EXPECT_EQ(m[3].w, 1.0f);
}

TEST_F(CameraFacingTest, ACameraAboveAndAheadLeansTheFaceWithoutTurningIt) {
  const Math::Matrix m = Facing(Math::Vector(0.0f, 10.0f, 10.0f, 0.0f));
  // The camera has no x offset, so row 0 stays on x despite the 0.7 turn. Row 2 leans up toward
  // the camera at 45 degrees.
  Support::ExpectNear3(m[0], Math::Vector(1.0f, 0.0f, 0.0f, 0.0f));
  Support::ExpectNear3(m[2], Math::Vector(0.0f, 0.70710678f, 0.70710678f, 0.0f));
  Support::ExpectNear3(m[3], P(5, 1, 2));
}

TEST_F(CameraFacingTest, ACameraFacingMeshDrawsWithTheFacingMatrix) {
  const Math::Matrix expected = Facing(Math::Vector(10.0f, 0.0f, 0.0f, 0.0f));
  // Flushing draws the same billboard through the normal path, and its world matrix must match the
  // one asked for directly.
  manager->Flush();
  ASSERT_EQ(log.size(), 1u);
  Support::ExpectMatrixNear(log[0].world, expected);
}

}  // namespace
