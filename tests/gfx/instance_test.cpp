/*
 * Tests Gfx instances: ObjectInstance over one object and ModelInstance over a model. Covered are
 * initial state, derived state recomputed on demand, hiding, cloning, immediate drawing and
 * collision queries. The fixture makes a zone current and pipes in a model holding one opaque and
 * one alpha-blended material, so add_mesh can hand meshes either one. RecordingMesh logs each
 * Render call as its name and light count, so which meshes draw, and in what order, compares as
 * strings. CollidingInstanceTest adds a model whose single object has a collision cube. The
 * queries are expected to answer 0 on a hit and 5 on a miss.
 */
#include "gfx/instance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "core/link.h"
#include "gfx/camera.h"
#include "gfx/collision.h"
#include "gfx/gfx3d.h"
#include "gfx/model.h"
#include "gfx/model_instance.h"
#include "gfx/object_instance.h"
#include "tests/support/collision_writer.h"
#include "tests/support/math_expect.h"
#include "tests/support/model_disc.h"

namespace {

using Gfx::Instance;
using Gfx::ModelInstance;
using Gfx::ObjectInstance;
using Support::P;

// Checksums of the two materials SetUp creates; a mesh looks its material up by them.
constexpr uint32_t kOpaque = 100;
constexpr uint32_t kAlpha = 101;

// A mesh that records its draws.
class RecordingMesh : public Gfx::Mesh {
 public:
  RecordingMesh(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  // Logs the mesh name and the light count it was drawn with, such as "opaque 0".
  void Render(Gfx::Skeleton*, int lights) override { log_.push_back(name_ + " " + std::to_string(lights)); }

 private:
  // A reference to the fixture's log, which must outlive the mesh.
  std::vector<std::string>& log_;
  std::string name_;
};

// A cube of half-size h around the centre.
Gfx::Bbox box_around(const Math::Vector& center, float h) {
  return Gfx::Bbox{P(center.x - h, center.y - h, center.z - h), P(center.x + h, center.y + h, center.z + h)};
}

// Scale 2, a quarter turn about y, moved by (10, 0, 0).
Math::Matrix placed() {
  // A rotation of π/2 about the y axis.
  Math::Matrix m(Math::Vector(0.0f, 1.0f, 0.0f, 0.0f), 1.5707964f);
  // Scaling the first three rows scales every local axis by 2.
  for (int row = 0; row < 3; ++row) m[row] *= 2.0f;
  // Row 3 holds the translation, so the cube of half-size 1 at the origin lands on [8, 12] × [−2,
  // 2] × [−2, 2].
  m[3] = P(10, 0, 0);
  return m;
}

class InstanceTest : public Support::ModelDiscTest {
 protected:
  void SetUp() override {
    ModelDiscTest::SetUp();
    // The zone is made current before piping and cleared only after the materials are freed in
    // TearDown.
    UseZone(&zone);
    Support::MaterialDesc opaque;
    opaque.checksum = kOpaque;
    opaque.name_checksum = 1100;
    Support::MaterialDesc alpha = opaque;
    alpha.checksum = kAlpha;
    alpha.name_checksum = 1101;
    // Blend mode 1 makes this second material the one drawn in the alpha pass.
    alpha.passes[0].blend_mode = 1;
    materials = std::make_unique<Gfx::Model>();
    ASSERT_TRUE(Pip(*materials, Support::ModelFile({opaque, alpha}, {}), &zone));
  }
  void TearDown() override {
    materials.reset();
    UseZone(nullptr);
    ModelDiscTest::TearDown();
  }

  RecordingMesh* add_mesh(Gfx::Object& object, const std::string& name, uint32_t material,
                          const Gfx::Bbox& box) {
    auto* mesh = new RecordingMesh(log, name);
    // An unknown checksum leaves the mesh without a material, and such a mesh is never drawn.
    mesh->SetMaterial(zone.GetMaterialByChecksum(material));
    mesh->SetBBox(box);
    object.AddMesh(mesh);
    return mesh;
  }

  // A model of `count` objects with checksums 0x3000 + i, boxes [i, i + 1].
  std::unique_ptr<Gfx::Model> model_of(int count) {
    std::vector<GfxTool::ModelObjectDesc> objects;
    for (int i = 0; i < count; ++i) {
      GfxTool::ModelObjectDesc object;
      object.checksum = 0x3000 + static_cast<uint32_t>(i);
      // Object i spans [i, i + 1] on x, so a model of count objects spans [0, count].
      object.box_min = {static_cast<float>(i), 0.0f, 0.0f, 1.0f};
      object.box_max = {static_cast<float>(i + 1), 1.0f, 1.0f, 1.0f};
      objects.push_back(object);
    }
    auto model = std::make_unique<Gfx::Model>();
    EXPECT_TRUE(Pip(*model, Support::ModelFile({}, objects), &zone));
    // Bounds are computed after piping so that GetBBox and the bounding sphere cover the objects.
    model->ComputeBounds();
    return model;
  }

  Gfx::MaterialLib zone;
  std::unique_ptr<Gfx::Model> materials;  // the materials the meshes take
  std::vector<std::string> log;
};

// ---- State ----

TEST_F(InstanceTest, ANewInstanceStartsAtRestAndOutOfDate) {
  ObjectInstance instance;
  // A fresh instance's flags equal 0x00B8, the same set SetMatrix raises. The bounds getters later
  // clear the 0x0038 part of it.
  EXPECT_EQ(instance.GetFlags(), 0x00B8);
  EXPECT_EQ(instance.GetAlpha(), 1.0f);
  EXPECT_EQ(instance.GetTint(), 0xFFFFFFFFu);
  EXPECT_EQ(instance.GetLightAffectMask(), 1);
  for (int i = 0; i < Instance::kMaxLights; ++i) EXPECT_EQ(instance.GetLight(i), Instance::kNoLight);
  Support::ExpectMatrixNear(instance.GetMatrix(), Math::Matrix());
  Support::ExpectMatrixNear(instance.GetInverseMatrix(), Math::Matrix());
  // The box starts inverted, so a union with any real box replaces it.
  EXPECT_EQ(instance.GetBoundingBox().min.x, FLT_MAX);  // nothing to bound
  EXPECT_EQ(instance.GetBoundingBox().max.x, -FLT_MAX);
  EXPECT_FALSE(instance.IsListed());
}

TEST_F(InstanceTest, TheTintNeverCarriesAlpha) {
  ObjectInstance instance;
  instance.SetTint({1.0f, 1.0f, 1.0f, 0.0f});
  // Red, green and blue fill the top three bytes; the low byte stays 0xFF whatever alpha is
  // passed.
  EXPECT_EQ(instance.GetTint(), 0xFFFFFFFFu);
  const float fe = 254.5f / 255.0f;
  instance.SetTint({fe, fe, fe, fe});
  EXPECT_EQ(instance.GetTint(), 0xFFFFFFFFu);
  instance.SetTint({0.5f, 0.25f, 0.0f, 0.5f});
  EXPECT_EQ(instance.GetTint(), 0x7F3F00FFu);
  instance.SetTint({2.0f, -1.0f, 0.0f, 0.0f});  // out of range saturates
  EXPECT_EQ(instance.GetTint(), 0xFF0000FFu);
}

TEST_F(InstanceTest, MovingMarksTheDerivedStateAndTheGettersBringItBack) {
  Gfx::Object object;
  add_mesh(object, "m", kOpaque, box_around(P(0, 0, 0), 1));
  ObjectInstance instance(&object);
  instance.SetMatrix(placed());
  // Moving raises every out-of-date bit again.
  EXPECT_EQ(instance.GetFlags() & 0x00B8, 0x00B8);
  Math::Matrix inverse = placed();
  inverse.Invert();
  // The inverse is computed when asked for, not when the matrix is set.
  Support::ExpectMatrixNear(instance.GetInverseMatrix(), inverse);
  Support::ExpectNear3(instance.GetBoundingBox().min, P(8, -2, -2));
  Support::ExpectNear3(instance.GetBoundingBox().max, P(12, 2, 2));
  Support::ExpectNear3(instance.GetBoundingSphere().center, P(10, 0, 0));
  // The getters brought the inverse and bounds up to date, but the lights stay out of date because
  // nothing here recomputes them.
  EXPECT_EQ(instance.GetFlags() & 0x0038, 0);
  EXPECT_NE(instance.GetFlags() & Instance::kLightsOutOfDate, 0);
  instance.SetCollidable(false);
  // The flag has the inverted sense: set means not collidable.
  EXPECT_NE(instance.GetFlags() & Instance::kNotCollidable, 0);
  instance.SetCollidable(true);
  EXPECT_EQ(instance.GetFlags() & Instance::kNotCollidable, 0);
}

TEST_F(InstanceTest, OnlyTheFirst32ObjectsCanBeHidden) {
  // 34 objects, so indices 32 and 33 fall past a 32-bit mask and are silently ignored, like an
  // unknown checksum.
  std::unique_ptr<Gfx::Model> model = model_of(34);
  ModelInstance instance(model.get());
  instance.HideObject(0x3000 + 32);
  instance.HideObject(0x3999);
  EXPECT_EQ(instance.GetHiddenObjectMask(), 0u);
  instance.HideObject(0x3000 + 3);
  instance.HideObject(0x3000 + 31);
  // The bit number is the object index: index 3 gives 0x8 and index 31 gives 0x80000000.
  EXPECT_EQ(instance.GetHiddenObjectMask(), 0x80000008u);
  EXPECT_TRUE(instance.IsIndexedObjectHidden(3));
  EXPECT_FALSE(instance.IsIndexedObjectHidden(32));
  instance.UnhideObject(0x3000 + 3);
  EXPECT_EQ(instance.GetHiddenObjectMask(), 0x80000000u);
  instance.HideObject(0x3000 + 5);
  // 0xFFFFFFFF unhides every object.
  instance.UnhideObject(0xFFFFFFFF);
  EXPECT_EQ(instance.GetHiddenObjectMask(), 0u);
}

// A pre-render callback that always answers false.
bool hide(void*) { return false; }

TEST_F(InstanceTest, ACallbackAnsweringFalseHidesThePassEvenAfterUnhiding) {
  Gfx::Object object;
  object.SetChecksum(0x55);
  ObjectInstance instance(&object);
  // An ObjectInstance hides by its object's checksum.
  instance.HideObject(0x55);
  EXPECT_TRUE(instance.IsHidden());
  instance.UnhideObject(0xFFFFFFFF);
  EXPECT_FALSE(instance.IsHidden());
  instance.SetPreRenderCallback(&hide, nullptr);
  // PreRender runs the callback, and its false answer hides the instance regardless of the earlier
  // unhide.
  instance.PreRender();
  EXPECT_TRUE(instance.IsHidden());
}

TEST_F(InstanceTest, ACloneKeepsThePlacementButNotTheRest) {
  std::unique_ptr<Gfx::Model> model = model_of(3);
  ModelInstance original(model.get());
  Link::List<Instance> list;
  // An instance list must be installed for AddInstance to mark the instance as listed.
  Gfx::g_Manager3D->SetInstanceList(&list);
  Gfx::g_Manager3D->AddInstance(&original);
  original.SetMatrix(placed());
  original.HideObject(0x3001);
  original.SetAlpha(0.25f);
  // The pointer is only compared, never dereferenced.
  original.SetSkeleton(reinterpret_cast<Gfx::Skeleton*>(&log));  // only compared
  original.SetPreRenderCallback(&hide, nullptr);
  original.SetLight(0, 7);
  original.SetTint({0.5f, 0.5f, 0.5f, 1.0f});
  const Gfx::Bbox box = original.GetBoundingBox();

  // The caller owns the clone.
  std::unique_ptr<Instance> clone(original.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(static_cast<ModelInstance*>(clone.get())->GetModel(), model.get());
  Support::ExpectMatrixNear(clone->GetMatrix(), placed());
  Support::ExpectNear3(clone->GetBoundingBox().min, box.min);
  // The hidden mask carries over: object 0x3001 is index 1, which gives 0x2.
  EXPECT_EQ(clone->GetHiddenObjectMask(), 0x2u);
  EXPECT_EQ(clone->GetTint(), original.GetTint());
  // Alpha, skeleton, callback and lights all reset to their defaults, and the clone is not listed.
  EXPECT_EQ(clone->GetAlpha(), 1.0f);
  EXPECT_EQ(clone->GetSkeleton(), nullptr);
  EXPECT_EQ(clone->GetPreRenderCallback(), nullptr);
  EXPECT_EQ(clone->GetLight(0), Instance::kNoLight);
  EXPECT_FALSE(clone->IsListed());
  EXPECT_TRUE(original.IsListed());
  // Cleared so no later test reaches a list that goes out of scope here.
  Gfx::g_Manager3D->SetInstanceList(nullptr);
}

TEST_F(InstanceTest, AModelInstanceBoxFollowsTheModel) {
  std::unique_ptr<Gfx::Model> model = model_of(2);  // box (0, 0, 0) to (2, 1, 1)
  ModelInstance instance(model.get());
  instance.SetMatrix(placed());
  // The placed box is the model box transformed by the matrix.
  const Gfx::Bbox expected = model->GetBBox() * placed();
  Support::ExpectNear3(instance.GetBoundingBox().min, expected.min);
  Support::ExpectNear3(instance.GetBoundingBox().max, expected.max);
  instance.SetAllowResizingBox(true);
  instance.SetMatrix(placed());
  Support::ExpectNear3(instance.GetBoundingBox().max, expected.max);
  // The sphere's centre is the model box centre, (1, 0.5, 0.5), placed; its radius doubles with
  // the scale of 2.
  Support::ExpectNear3(instance.GetBoundingSphere().center, P(1, 0.5f, 0.5f) * placed());
  EXPECT_NEAR(instance.GetBoundingSphere().GetRadius(), 2.0f * model->GetBoundingSphere().GetRadius(), 1e-4f);
  ModelInstance empty;
  // With no model the box max is the origin, unlike ObjectInstance's inverted empty box.
  Support::ExpectNear3(empty.GetBoundingBox().max, P(0, 0, 0));
  EXPECT_FALSE(instance.IsLightable());
}

// ---- Drawing ----

TEST_F(InstanceTest, ImmediateModesPickMeshesByAlpha) {
  Gfx::Object object;
  add_mesh(object, "opaque", kOpaque, box_around(P(0, 0, 0), 1));
  add_mesh(object, "alpha", kAlpha, box_around(P(0, 0, 0), 1));
  add_mesh(object, "lost", 0x999, box_around(P(0, 0, 0), 1));  // no material: never drawn
  ObjectInstance instance(&object);
  instance.SetAlpha(0.5f);
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {0, {"opaque 0", "alpha 0"}}, {1, {"alpha 0"}}, {2, {"opaque 0"}}, {5, {}}};
  for (const auto& [mode, drawn] : cases) {
    log.clear();
    instance.RenderImmediate(static_cast<Gfx::RenderImmediateMode>(mode));
    EXPECT_EQ(log, drawn) << mode;
  }
  // Drawing leaves the instance's alpha as the manager's current alpha.
  EXPECT_EQ(Gfx::g_Manager3D->GetCurrentAlpha(), 0.5f);
}

TEST_F(InstanceTest, ImmediateDrawingCullsByTheMeshSphereUnlessAlwaysVisible) {
  Gfx::Camera camera;
  camera.SetNearFarClip(1.0f, 100.0f);
  Gfx::g_Manager3D->UseCamera(&camera);
  Gfx::Object object;
  add_mesh(object, "near", kOpaque, box_around(P(0, 0, -10), 1));
  add_mesh(object, "far", kOpaque, box_around(P(0, 0, 10), 1));
  ObjectInstance instance(&object);
  instance.RenderImmediate(Gfx::RenderImmediateMode::All);
  // The camera sees only the mesh on one side of it; the sphere cull drops the other.
  EXPECT_EQ(log.size(), 1u);  // one side of the camera only
  log.clear();
  instance.SetAlwaysVisible(true);
  instance.RenderImmediate(Gfx::RenderImmediateMode::All);
  // Always-visible skips the cull and draws in the order the meshes were added.
  EXPECT_EQ(log, (std::vector<std::string>{"near 0", "far 0"}));
  // Removed so later tests do not find this stack camera.
  Gfx::g_Manager3D->RemoveCamera(&camera);
}

// ---- Queries ----

TEST_F(InstanceTest, AnObjectWithoutCollisionAnswersMissAndWritesNothing) {
  Gfx::Object object;
  object.SetCollision(nullptr);
  ObjectInstance instance(&object);
  float t = -1, scale = -1, facing = -1, depth = -1;
  Math::Vector point = P(-1, -1, -1);
  Gfx::ColFace face{};
  face.user = 77;
  Gfx::Sphere sphere{P(0, 0, 0)};
  // Without collision every query answers 5, and none of them writes any output argument, as the
  // following checks confirm.
  EXPECT_EQ(instance.LineIntersects({P(0, 5, 0), P(0, -5, 0)}, t, point, face, scale, false, facing, 0), 5);
  EXPECT_EQ(instance.SphereIntersects(sphere, point, depth, face, scale, facing, 0), 5);
  int count = 4;
  EXPECT_EQ(instance.SphereIntersects(sphere, &point, &depth, &face, count, scale, &facing, 0), 5);
  EXPECT_EQ(instance.CylinderIntersectsApprox({P(0, 0, 0), P(0, 1, 0), 1}, point, depth, face, scale, 0, nullptr,
                                              nullptr, false),
            5);
  EXPECT_EQ(t, -1.0f);
  EXPECT_EQ(scale, -1.0f);
  EXPECT_EQ(facing, -1.0f);
  EXPECT_EQ(depth, -1.0f);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(point.x, -1.0f);
  EXPECT_EQ(face.user, 77);
  // The inverse was never computed, so no query moved into local space.
  EXPECT_NE(instance.GetFlags() & Instance::kInverseOutOfDate, 0);
}

class CollidingInstanceTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    GfxTool::ModelObjectDesc object;
    object.checksum = 0x4000;
    model = std::make_unique<Gfx::Model>();
    ASSERT_TRUE(Pip(*model, Support::ModelFile({}, {object}), &zone));
    Support::CollisionBlock cube;
    cube.name = 0x4000;
    cube.faces = Support::CollisionCube(1.0f);
    // The block is named with the object's checksum, which ties the collision to that object.
    ASSERT_TRUE(ReadCollision(*model, Support::CollisionWriter().Block(cube).Build()));
    model->ComputeBounds();
  }

  void TearDown() override {
    model.reset();
    InstanceTest::TearDown();
  }

  std::unique_ptr<Gfx::Model> model;
  float t = 0, scale = 0, facing = 0, depth = 0;
  Math::Vector point{};
  Gfx::ColFace face{};
};

TEST_F(CollidingInstanceTest, ALineMissingTheBoundingSphereIsNotMovedIntoLocalSpace) {
  ModelInstance instance(model.get());
  instance.SetMatrix(placed());
  // A line far above the bounding sphere misses before any local transform, so the inverse stays
  // out of date.
  EXPECT_EQ(instance.LineIntersects({P(0, 50, 0), P(0, 40, 0)}, t, point, face, scale, false, facing, 0), 5);
  EXPECT_NE(instance.GetFlags() & Instance::kInverseOutOfDate, 0);
}

TEST_F(CollidingInstanceTest, ContactsComeBackInLocalSpaceWithTheirScale) {
  ObjectInstance by_object(model->GetObjectByIndex(0));
  ModelInstance by_model(model.get());
  // Both instance kinds must report the same local-space contacts.
  for (Instance* instance : std::vector<Instance*>{&by_object, &by_model}) {
    instance->SetMatrix(placed());
    // Down through the cube at (10, 0, 0), whose faces lie 2 units from its centre.
    const Gfx::Line line{P(10, 10, 0), P(10, -10, 0)};
    t = depth = FLT_MAX;  // the farthest contact taken
    ASSERT_EQ(instance->LineIntersects(line, t, point, face, scale, false, facing, 0), 0);
    // The scale reported is the matrix's 2, and the contact is given in local space, on the top
    // face at y = 1.
    EXPECT_NEAR(scale, 2.0f, 1e-4f);
    EXPECT_NEAR(point.y, 1.0f, 1e-4f);  // the local top face
    // t is a local distance: the top face lies at world y = 2, which is 8 world units, or 4 local
    // ones, from the start.
    EXPECT_NEAR(t * scale, 8.0f, 1e-3f);
    // The line runs straight against the top face's normal.
    EXPECT_NEAR(facing, -1.0f, 1e-4f);

    // The centre sits at world y = 2.5, and radius 1 reaches down to 1.5, past the top face at 2.
    Gfx::Sphere sphere{P(10, 2.5f, 0)};
    sphere.SetRadius(1.0f);
    depth = FLT_MAX;
    ASSERT_EQ(instance->SphereIntersects(sphere, point, depth, face, scale, facing, 0), 0);
    EXPECT_NEAR(scale, 2.0f, 1e-4f);
    EXPECT_GT(facing, 0.0f);

    Math::Vector points[2];
    float depths[2];
    Gfx::ColFace faces[2];
    float facings[2];
    // On entry, count gives the capacity of the arrays; on return, it gives the contacts found.
    int count = 2;
    scale = 0;
    ASSERT_EQ(instance->SphereIntersects(sphere, points, depths, faces, count, scale, facings, 0), 0);
    EXPECT_EQ(count, 2);  // the two triangles of the top face
    EXPECT_NEAR(scale, 2.0f, 1e-4f);

    // A capsule from above the cube down to its centre crosses the top face.
    const Gfx::Capsule capsule{P(10, 2.5f, 0), P(10, 0, 0), 1.0f};
    depth = FLT_MAX;
    ASSERT_EQ(instance->CylinderIntersectsApprox(capsule, point, depth, face, scale, 0, nullptr, nullptr, false),
              0);
    EXPECT_NEAR(scale, 2.0f, 1e-4f);
  }
}

}  // namespace
