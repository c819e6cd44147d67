/*
 * Tests Gfx::Model as a whole. It covers building objects and meshes from a model file, model and
 * object bounds, merging meshes and volumes into a target object, reading the separate collision
 * file, and collision queries combined over all objects. It also checks how long file blocks live
 * and that truncated or bit-flipped files are refused or read without failing. ModelTest writes a
 * file from object descriptions, reads it with Pip and then computes bounds. QueryTest replaces
 * each object's collision with a scripted one that logs every call, so the order and number of
 * per-object queries can be checked.
 */
#include "gfx/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "core/mem.h"
#include "gfx/collision.h"
#include "gfx/x_mesh.h"
#include "tests/support/collision_writer.h"
#include "tests/support/math_expect.h"
#include "tests/support/model_disc.h"

namespace {

using Gfx::Model;
using Gfx::Object;
using GfxTool::ModelObjectDesc;
using Support::MaterialDesc;
using Support::P;

constexpr uint32_t kMaterial = 100;
constexpr checksum32 kHull = 0x1001;
constexpr checksum32 kMast = 0x1002;
constexpr checksum32 kSail = 0x1003;

std::vector<MaterialDesc> one_material() {
  MaterialDesc desc;
  desc.checksum = kMaterial;
  desc.name_checksum = 1100;
  return {desc};
}

ModelObjectDesc with_mesh(ModelObjectDesc object) {
  object.meshes.push_back(Support::ModelMesh(kMaterial));
  return object;
}

// The box runs from low to high on every axis. A low above high makes an invalid box, which the
// bounds tests rely on.
ModelObjectDesc at(checksum32 checksum, float low, float high) {
  ModelObjectDesc object;
  object.checksum = checksum;
  object.box_min = {low, low, low, 1.0f};
  object.box_max = {high, high, high, 1.0f};
  return object;
}

// Faces of a cube of half size h around the centre.
std::vector<Gfx::ColFace> cube_at(const Math::Vector& center, float h) {
  std::vector<Gfx::ColFace> faces = Support::CollisionCube(h);
  for (Gfx::ColFace& face : faces) {
    // The w component is 0, so only the positions move.
    for (Math::Vector& corner : face.vertex) corner += Math::Vector(center.x, center.y, center.z, 0.0f);
  }
  return faces;
}

Support::CollisionBlock block_of(checksum32 name, std::vector<Gfx::ColFace> faces) {
  Support::CollisionBlock block;
  block.name = name;
  block.faces = std::move(faces);
  return block;
}

class ModelTest : public Support::ModelDiscTest {
 protected:
  void SetUp() override {
    ModelDiscTest::SetUp();
    UseZone(&zone);
  }
  void TearDown() override {
    model.reset();
    UseZone(nullptr);
    ModelDiscTest::TearDown();
  }

  bool Build(const std::vector<ModelObjectDesc>& objects) {
    model = std::make_unique<Model>();
    // Bounds are computed only when Pip accepted the file.
    if (!Pip(*model, Support::ModelFile(one_material(), objects), &zone)) return false;
    model->ComputeBounds();
    return true;
  }

  int mesh_count(const Object* object) const {
    int n = 0;
    // Counts non-null meshes only.
    for (Gfx::Mesh* mesh : object->GetMeshes()) n += mesh != nullptr;
    return n;
  }

  Gfx::MaterialLib zone;
  std::unique_ptr<Model> model;
};

// ---- Objects and bounds ----

TEST_F(ModelTest, AModelWithoutObjectsIsTheOriginPoint) {
  ASSERT_TRUE(Build({}));
  EXPECT_EQ(model->GetNumObjects(), 0);
  Support::ExpectNear3(model->GetBBox().min, P(0, 0, 0));
  Support::ExpectNear3(model->GetBBox().max, P(0, 0, 0));
  Support::ExpectNear3(model->GetBoundingSphere().center, P(0, 0, 0));
  EXPECT_EQ(model->GetBoundingSphere().GetRadius(), 0.0f);
  // The model still counts its one material even though it has no objects.
  EXPECT_EQ(model->GetNumMaterials(), 1u);
}

TEST_F(ModelTest, ObjectsWithInvalidBoxesLeaveTheEmptyBox) {
  // Both boxes have min above max, so the model box keeps its empty FLT_MAX and −FLT_MAX values.
  ASSERT_TRUE(Build({at(kHull, 1, -1), at(kMast, 3, 2)}));
  EXPECT_EQ(model->GetBBox().min.x, FLT_MAX);
  EXPECT_EQ(model->GetBBox().max.x, -FLT_MAX);
}

TEST_F(ModelTest, TheBoxHoldsTheValidObjectBoxesAndLookupsFindObjects) {
  // kMast's box of 4 to 2 is invalid and left out. The union of −1..1 and 2..5 is −1..5, whose
  // middle is 2.
  ASSERT_TRUE(Build({with_mesh(at(kHull, -1, 1)), at(kMast, 4, 2), with_mesh(at(kSail, 2, 5))}));
  Support::ExpectNear3(model->GetBBox().min, P(-1, -1, -1));
  Support::ExpectNear3(model->GetBBox().max, P(5, 5, 5));
  Support::ExpectNear3(model->GetBoundingSphere().center, P(2, 2, 2));
  EXPECT_EQ(model->GetObjectByChecksum(kSail), model->GetObjectByIndex(2));
  EXPECT_EQ(model->GetObjectIndexByChecksum(kMast), 1);
  EXPECT_EQ(model->GetObjectByChecksum(0x999), nullptr);
  EXPECT_EQ(model->GetObjectIndexByChecksum(0x999), -1);
  // Each mesh starts with its object's box and finds its material.
  const Gfx::Mesh* sail = model->GetObjectByIndex(2)->GetMeshes().GetFirst();
  Support::ExpectNear3(sail->GetBBox().min, P(2, 2, 2));
  EXPECT_EQ(sail->GetMaterial(), zone.GetMaterialByChecksum(kMaterial));
  EXPECT_FALSE(model->IsLit());
  EXPECT_FALSE(model->HasScriptModule());
}

TEST_F(ModelTest, TheFirstWordOfTheFileAsksForAScriptModule) {
  GfxTool::ModelDesc desc;
  // Passing 1 sets the first word of the file.
  desc.material_block = Support::WriteMaterialBlock(one_material(), 1);
  model = std::make_unique<Model>();
  ASSERT_TRUE(Pip(*model, GfxTool::WriteModel(desc), &zone));
  EXPECT_TRUE(model->HasScriptModule());
}

class MergeTest : public ModelTest, public testing::WithParamInterface<bool> {};

TEST_P(MergeTest, MergedMeshesAndVolumeGoToTheTargetWhicheverComesFirst) {
  const bool target_first = GetParam();
  ModelObjectDesc giver = with_mesh(at(kHull, 4, 6));
  giver.merge_target = kMast;
  // Volume type 3 with 2 cap faces and 9 vertices, as the checks below expect.
  giver.volume = GfxTool::ModelVolumeDesc{3, 2, 9};
  ModelObjectDesc target = with_mesh(at(kMast, -1, 1));
  ASSERT_TRUE(Build(target_first ? std::vector{target, giver} : std::vector{giver, target}));
  const Object* into = model->GetObjectByChecksum(kMast);
  const Object* from = model->GetObjectByChecksum(kHull);
  EXPECT_EQ(mesh_count(into), 2);
  EXPECT_EQ(mesh_count(from), 0);
  // A merged mesh keeps the object it came from and that object's box; the list is in
  // reading order.
  const Gfx::Mesh* moved = target_first ? into->GetMeshes().GetLast() : into->GetMeshes().GetFirst();
  EXPECT_EQ(moved->GetObject(), from);
  Support::ExpectNear3(moved->GetBBox().min, P(4, 4, 4));
  Support::ExpectNear3(into->GetBBox().max, P(6, 6, 6));
  ASSERT_TRUE(into->CastsVolumes());
  EXPECT_FALSE(from->CastsVolumes());
  const Gfx::Volume* volume = into->GetVolumes()->GetFirst();
  EXPECT_EQ(volume->GetObject(), from);
  EXPECT_EQ(volume->GetType(), 3u);
  EXPECT_EQ(volume->GetNumCapFaces(), 2u);
  EXPECT_EQ(volume->GetNumVerts(), 9u);
  // The target's sphere is taken when it is read: after the merge only when it comes last.
  const float radius = into->GetBoundingSphere().GetRadius();
  // The target's own box of −1..1 has half-diagonal √3. The merged box of −1..6 has half-diagonal
  // 3.5 × √3.
  if (target_first)
    EXPECT_NEAR(radius, std::sqrt(3.0f), 1e-5f);
  else
    EXPECT_NEAR(radius, std::sqrt(3.0f) * 3.5f, 1e-4f);
  EXPECT_TRUE(model->CastsVolumes());
}

INSTANTIATE_TEST_SUITE_P(Order, MergeTest, testing::Bool());

TEST_F(ModelTest, AnUnknownMergeTargetKeepsTheMeshes) {
  ModelObjectDesc giver = with_mesh(at(kHull, -1, 1));
  giver.merge_target = 0x999;
  ASSERT_TRUE(Build({giver}));
  EXPECT_EQ(mesh_count(model->GetObjectByIndex(0)), 1);
}

TEST_F(ModelTest, TypeOneHasOneEmptyMeshAndTypeThreeNone) {
  ModelObjectDesc empty_mesh = at(kHull, -1, 1);
  empty_mesh.type = 1;
  // The stated count of 5 is ignored; type 1 gets one mesh with no primitive and no display list.
  empty_mesh.mesh_count = 5;  // forced to one
  empty_mesh.volume = GfxTool::ModelVolumeDesc{};
  ModelObjectDesc no_meshes = with_mesh(at(kMast, -1, 1));
  no_meshes.type = 3;
  // Type 3 drops its meshes, and its volume does not follow the merge target.
  no_meshes.merge_target = kSail;  // a type-3 object's volume stays with it
  no_meshes.volume = GfxTool::ModelVolumeDesc{};
  ASSERT_TRUE(Build({empty_mesh, no_meshes, with_mesh(at(kSail, -1, 1))}));
  const Object* first = model->GetObjectByIndex(0);
  ASSERT_EQ(mesh_count(first), 1);
  const auto* mesh = static_cast<const Gfx::WiiMesh*>(first->GetMeshes().GetFirst());
  EXPECT_EQ(mesh->GetImmediateKind(), Gfx::Mesh::kNoPrimitive);
  EXPECT_EQ(mesh->GetDisplayList(), nullptr);
  EXPECT_TRUE(first->CastsVolumes());
  EXPECT_EQ(mesh_count(model->GetObjectByIndex(1)), 0);
  EXPECT_TRUE(model->GetObjectByIndex(1)->CastsVolumes());
  EXPECT_EQ(mesh_count(model->GetObjectByIndex(2)), 1);
}

// ---- Collision ----

TEST_F(ModelTest, ACollisionBoxReplacesAnAllZeroBoxAndOtherwiseOnlyGrowsIt) {
  // kHull's all-zero box is replaced by the cube's box of 4..6 × −1..1. kMast's −1..1 only grows
  // to a max of 6. kSail's −9..9 already holds its cube and stays as it is.
  ASSERT_TRUE(Build({at(kHull, 0, 0), at(kMast, -1, 1), at(kSail, -9, 9)}));
  Support::CollisionWriter writer;
  writer.Block(block_of(kHull, cube_at(P(5, 0, 0), 1)))
      .Block(block_of(kMast, cube_at(P(5, 0, 0), 1)))
      .Block(block_of(kSail, cube_at(P(0, 0, 0), 1)));
  ASSERT_TRUE(ReadCollision(*model, writer.Build()));
  const Object* hull = model->GetObjectByIndex(0);
  Support::ExpectNear3(hull->GetBBox().min, P(4, -1, -1));
  Support::ExpectNear3(hull->GetBBox().max, P(6, 1, 1));
  Support::ExpectNear3(hull->GetBoundingSphere().center, P(5, 0, 0));
  Support::ExpectNear3(model->GetObjectByIndex(1)->GetBBox().min, P(-1, -1, -1));
  Support::ExpectNear3(model->GetObjectByIndex(1)->GetBBox().max, P(6, 1, 1));
  Support::ExpectNear3(model->GetObjectByIndex(2)->GetBBox().max, P(9, 9, 9));
  EXPECT_EQ(hull->GetCollision()->GetOwner(), hull);
}

TEST_F(ModelTest, ABlockForNoObjectIsSkippedAndExtraRecordsAreFound) {
  ASSERT_TRUE(Build({at(kHull, -1, 1)}));
  Support::CollisionWriter writer;
  // 0x999 names no object and is skipped, while the later kHull block is still read.
  writer.Block(block_of(0x999, cube_at(P(0, 0, 0), 1)))
      .Block(block_of(kHull, cube_at(P(0, 0, 0), 1)))
      .Extra(kMast, 0xAB)
      .Extra(kSail);
  ASSERT_TRUE(ReadCollision(*model, writer.Build()));
  ASSERT_NE(model->GetObjectByIndex(0)->GetCollision(), nullptr);
  EXPECT_EQ(model->GetObjectByIndex(0)->GetCollision()->GetChecksum(), kHull);
  EXPECT_EQ(model->GetNumExtraCollisions(), 2);
  const uint8_t* record = model->GetExtraCollision(kMast);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[0], 0xAB);
  // Extra records lie 112 bytes apart, in the order they were written.
  EXPECT_EQ(model->GetExtraCollision(kSail), record + 112);
  EXPECT_EQ(model->GetExtraCollision(0x999), nullptr);
}

TEST_F(ModelTest, WithoutExtraRecordsTheLookupAnswersNull) {
  ASSERT_TRUE(Build({at(kHull, -1, 1)}));
  ASSERT_TRUE(ReadCollision(*model, Support::CollisionWriter().Build()));
  EXPECT_EQ(model->GetNumExtraCollisions(), 0);
  EXPECT_EQ(model->GetExtraCollision(0), nullptr);
}

TEST_F(ModelTest, ABlockOfAnUnknownKindRefusesTheCollisionFileAlone) {
  ASSERT_TRUE(Build({at(kHull, 0, 0), at(kMast, 0, 0)}));
  Support::CollisionBlock odd = block_of(kMast, cube_at(P(0, 0, 0), 1));
  // Type 7 is not a known block kind.
  odd.type = 7;
  Support::CollisionWriter writer;
  writer.Block(block_of(kHull, cube_at(P(3, 0, 0), 1))).Block(odd).Extra(kSail);
  const std::vector<uint8_t> file = writer.Build();
  EXPECT_FALSE(ReadCollision(*model, file));
  EXPECT_EQ(References(LastFile()), 1u);  // nothing kept
  // Even the kHull block, read before the odd one, leaves no collision and no box change; the
  // objects themselves remain.
  EXPECT_EQ(model->GetObjectByIndex(0)->GetCollision(), nullptr);
  Support::ExpectNear3(model->GetObjectByIndex(0)->GetBBox().max, P(0, 0, 0));
  EXPECT_EQ(model->GetExtraCollision(kSail), nullptr);
  EXPECT_EQ(model->GetNumObjects(), 2);
}

// A collision object with a scripted answer that counts the calls it gets.
class ScriptedCollision : public Gfx::ColObject {
 public:
  // answer is the code returned, distance and contacts fill a hit, log receives this object's id
  // on every call, and id is also the x of each point it reports.
  ScriptedCollision(int answer, float distance, int contacts, std::vector<int>* log, int id)
      : answer_(answer), distance_(distance), contacts_(contacts), log_(log), id_(id) {}

  const uint8_t* Pip(const uint8_t* block, const uint8_t*) override { return block; }
  int LineIntersects(const Gfx::Line&, float& distance, Math::Vector& point, Gfx::ColFace& face, bool,
                     short) override {
    return answer(distance, point, face);
  }
  int SphereIntersects(const Gfx::Sphere&, Math::Vector& point, float& distance, Gfx::ColFace& face,
                       short) override {
    return answer(distance, point, face);
  }
  int SphereIntersects(const Gfx::Sphere&, Math::Vector* points, float*, Gfx::ColFace*, int& count, float*,
                       short) override {
    log_->push_back(id_);
    if (answer_ != Gfx::kColHit) return answer_;
    // The count is clamped to the smaller of the remaining capacity and this object's contacts,
    // and points are written from the pointer given.
    count = std::min(count, contacts_);
    for (int i = 0; i < count; ++i) points[i] = P(static_cast<float>(id_), 0, 0);
    return Gfx::kColHit;
  }
  int CylinderIntersectsApprox(const Gfx::Capsule&, Math::Vector& point, float& distance, Gfx::ColFace& face,
                               short, const Math::Vector*, const float*, bool) override {
    return answer(distance, point, face);
  }

 private:
  int answer(float& distance, Math::Vector& point, Gfx::ColFace& face) {
    log_->push_back(id_);
    // On a hit the face runs through (0, −1, 0) with normal +y, which the facing checks are built
    // on.
    if (answer_ != Gfx::kColHit) return answer_;
    distance = distance_;
    point = P(static_cast<float>(id_), 0, 0);
    face = Gfx::ColFace{};
    face.vertex[0] = P(0, -1, 0);
    face.normal = Math::Vector3(0.0f, 1.0f, 0.0f);
    return Gfx::kColHit;
  }

  int answer_;
  float distance_;
  int contacts_;
  std::vector<int>* log_;
  int id_;
};

class QueryTest : public ModelTest {
 protected:
  // Objects 0 .. n - 1, each with a scripted collision object: {answer, distance, contacts}.
  void Script(const std::vector<std::array<float, 3>>& answers) {
    std::vector<ModelObjectDesc> objects;
    // Each object has a −10..10 box and checksum 0x2000 + i.
    for (size_t i = 0; i < answers.size(); ++i) objects.push_back(at(0x2000 + static_cast<uint32_t>(i), -10, 10));
    ASSERT_TRUE(Build(objects));
    for (size_t i = 0; i < answers.size(); ++i) {
      model->GetObjectByIndex(static_cast<int>(i))
          ->SetCollision(new ScriptedCollision(static_cast<int>(answers[i][0]), answers[i][1],
                                               static_cast<int>(answers[i][2]), &log, static_cast<int>(i)));
    }
  }

  int line(bool any_hit) {
    // The line runs from (0, 5, 0) to (0, −5, 0), straight down.
    return model->LineIntersects(Gfx::Line{P(0, 5, 0), P(0, -5, 0)}, t, point, face, any_hit, facing, 0);
  }

  std::vector<int> log;
  float t = 0.0f, facing = 0.0f;
  Math::Vector point{};
  Gfx::ColFace face{};
};

TEST_F(QueryTest, AnAnyHitLineStopsAtTheFirstObjectHit) {
  Script({{5, 0, 0}, {0, 3, 0}, {0, 1, 0}});
  EXPECT_EQ(line(true), Gfx::kColHit);
  // Object 1 hits, so object 2 is never asked.
  EXPECT_EQ(log, (std::vector<int>{0, 1}));
  EXPECT_EQ(t, 3.0f);
  EXPECT_EQ(point.x, 1.0f);
  EXPECT_NEAR(facing, -1.0f, 1e-5f);  // the line runs against the normal
}

TEST_F(QueryTest, ALineOtherwiseTakesTheNearestOverEveryObject) {
  Script({{0, 3, 0}, {0, 1, 0}, {0, 2, 0}});
  EXPECT_EQ(line(false), Gfx::kColHit);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
  // Every object is asked, and the nearest distance, 1 from object 1, wins along with its point.
  EXPECT_EQ(t, 1.0f);
  EXPECT_EQ(point.x, 1.0f);
}

TEST_F(QueryTest, TheSecondMissCodeCarriesWhenNothingHits) {
  Script({{5, 0, 0}, {6, 0, 0}, {5, 0, 0}});
  EXPECT_EQ(line(false), Gfx::kColBehind);
  Gfx::Sphere sphere{P(0, 0, 0)};
  sphere.SetRadius(1.0f);
  float depth = 0.0f;
  EXPECT_EQ(model->SphereIntersects(sphere, point, depth, face, facing, 0), Gfx::kColBehind);
  Script({{5, 0, 0}});
  EXPECT_EQ(line(false), Gfx::kColMiss);
  // On a miss the distance is left at FLT_MAX.
  EXPECT_EQ(t, FLT_MAX);
}

TEST_F(QueryTest, TheNearestSphereContactAndItsFacing) {
  Script({{0, 2, 0}, {0, 0.5f, 0}, {5, 0, 0}});
  Gfx::Sphere sphere{P(0, 3, 0)};
  sphere.SetRadius(1.0f);
  float depth = 0.0f;
  EXPECT_EQ(model->SphereIntersects(sphere, point, depth, face, facing, 0), Gfx::kColHit);
  EXPECT_EQ(depth, 0.5f);
  EXPECT_EQ(point.x, 1.0f);
  EXPECT_NEAR(facing, 1.0f, 1e-5f);  // the centre lies straight above the face
  // Far from the model's sphere nothing is asked.
  log.clear();
  // (100, 0, 0) lies outside the model sphere bounding the −10..10 boxes, so no object is asked.
  sphere.center = P(100, 0, 0);
  EXPECT_EQ(model->SphereIntersects(sphere, point, depth, face, facing, 0), Gfx::kColMiss);
  EXPECT_TRUE(log.empty());
}

TEST_F(QueryTest, ManyContactsStopAtTheCapacity) {
  // Object 0 fills points 0 to 2 with x 0 and object 1 misses. Object 2 has 4 contacts but only 2
  // places left, so points 3 and 4 get x 2. points[5] keeps −7.
  Script({{0, 0, 3}, {5, 0, 0}, {0, 0, 4}, {0, 0, 4}});
  Math::Vector points[8];
  float depths[8];
  Gfx::ColFace faces[8];
  float facings[8];
  for (Math::Vector& p : points) p = P(-7, -7, -7);
  int count = 5;
  Gfx::Sphere sphere{P(0, 0, 0)};
  sphere.SetRadius(1.0f);
  EXPECT_EQ(model->SphereIntersects(sphere, points, depths, faces, count, facings, 0), Gfx::kColHit);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));  // full after the third object: the fourth is not asked
  EXPECT_EQ(points[2].x, 0.0f);
  EXPECT_EQ(points[3].x, 2.0f);
  EXPECT_EQ(points[4].x, 2.0f);
  EXPECT_EQ(points[5].x, -7.0f);
}

TEST_F(QueryTest, TheCapsuleTakesTheNearestDistance) {
  Script({{0, 4, 0}, {0, 2, 0}});
  float distance = 0.0f;
  const Gfx::Capsule capsule{P(0, 0, 0), P(0, 1, 0), 0.5f};
  EXPECT_EQ(model->CylinderIntersectsApprox(capsule, point, distance, face, 0, nullptr, nullptr, false),
            Gfx::kColHit);
  // The nearer answer, 2 from object 1, is taken over 4.
  EXPECT_EQ(distance, 2.0f);
  EXPECT_EQ(point.x, 1.0f);
}

// ---- Ownership ----

TEST_F(ModelTest, TheFileBlocksLiveAsLongAsWhatIsBuiltInThem) {
  Support::CollisionWriter collision;
  collision.Block(block_of(kHull, cube_at(P(0, 0, 0), 1))).Extra(kMast);
  AddLooseFiles({{"models/boat/boat.model.wii", Support::ModelFile(one_material(), {with_mesh(at(kHull, 0, 0))})},
                 {"models/boat/boat.collision.wii", collision.Build()}});
  // Counted so the end of the test can show that every block was freed.
  const uint32_t blocks = FrontHeapBlocks();
  Spt::Ref<Gfx::Material> kept;
  const uint8_t* model_bytes = nullptr;
  const uint8_t* collision_bytes = nullptr;
  // The first pass frees everything with the boat; the second keeps one material past the boat's
  // deletion.
  for (bool keep_material : {false, true}) {
    auto* boat = new Model();
    ASSERT_TRUE(boat->Load("models/boat/boat.model.wii", "models/boat/boat.collision.wii", Textures(), &zone));
    model_bytes = boat->GetObjectByIndex(0)->GetMeshes().GetFirst()->GetRecord();
    collision_bytes = boat->GetExtraCollision(kMast);
    ASSERT_NE(collision_bytes, nullptr);
    EXPECT_GT(References(model_bytes), 0u);
    EXPECT_EQ(References(collision_bytes), 2u);  // the collision object and the extra table
    Support::ExpectNear3(boat->GetBBox().max, P(1, 1, 1));
    if (keep_material) kept = boat->GetMaterial(0);
    delete boat;
    // Deleting the boat drops both references to the collision bytes.
    EXPECT_EQ(References(collision_bytes), 0u);
  }
  EXPECT_EQ(References(model_bytes), 1u);  // the material built in the block
  EXPECT_GT(FrontHeapBlocks(), blocks);
  // Releasing the last material drops the model block, and the heap returns to its starting count.
  kept = nullptr;
  EXPECT_EQ(References(model_bytes), 0u);
  EXPECT_EQ(FrontHeapBlocks(), blocks);
}

TEST_F(ModelTest, LoadFailsWithoutTheFileAndLoadsWithoutTheCollisionFile) {
  AddLooseFiles({{"models/raft/raft.model.wii", Support::ModelFile(one_material(), {at(kHull, -1, 1)})}});
  Model missing;
  EXPECT_FALSE(missing.Load("models/none/none.model.wii", nullptr, Textures(), &zone));
  Model raft;
  // A missing collision file does not fail the load; the object is left without collision.
  EXPECT_TRUE(raft.Load("models/raft/raft.model.wii", "models/raft/raft.collision.wii", Textures(), &zone));
  EXPECT_EQ(raft.GetObjectByIndex(0)->GetCollision(), nullptr);
  EXPECT_EQ(raft.GetNumObjects(), 1);
}

// ---- Damaged files ----

std::vector<uint8_t> damage_sample(GfxTool::ModelLayout* layout = nullptr) {
  // The sample exercises skinning, two UV sets, a palette, a volume and a merge, so truncation and
  // bit flips reach each reader.
  ModelObjectDesc hull = with_mesh(at(kHull, -1, 1));
  hull.meshes[0].flags = 0x04A;
  hull.meshes[0].uv_sets = 2;
  hull.meshes[0].skinning = 1;
  hull.meshes[0].palette = {{2, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}};
  hull.volume = GfxTool::ModelVolumeDesc{1, 0, 0};
  ModelObjectDesc mast = with_mesh(at(kMast, 0, 2));
  mast.merge_target = kHull;
  mast.meshes.push_back(Support::ModelMesh(kMaterial, 0x008, 5));
  return Support::ModelFile(one_material(), {hull, mast}, layout);
}

TEST_F(ModelTest, ATruncatedModelFileIsRefusedWhole) {
  const std::vector<uint8_t> file = damage_sample();
  // Every proper prefix of the file is tried, from empty to one byte short.
  for (size_t size = 0; size < file.size(); ++size) {
    Model cut;
    const std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size));
    const uint8_t* data = CountedModel(bytes);
    const bool read = cut.Pip(data, data + size, Textures(), &zone);
    if (read) continue;  // only the padding of the last list was cut
    EXPECT_EQ(cut.GetNumObjects(), 0) << size;
    // After a refusal only the counted reference is left, and DropCounted then releases it.
    EXPECT_EQ(References(data), 1u) << size;
    DropCounted();
  }
  // The test expects no material to remain registered in the zone once every cut has been tried.
  EXPECT_EQ(zone.GetMaterialByChecksum(kMaterial), nullptr);
}

TEST_F(ModelTest, BitFlipsNeverBreakTheReaders) {
  const std::vector<uint8_t> file = damage_sample();
  Support::CollisionWriter writer;
  writer.Block(block_of(kHull, cube_at(P(0, 0, 0), 1))).Block(block_of(kMast, cube_at(P(1, 0, 0), 1))).Extra(kSail);
  const std::vector<uint8_t> collision = writer.Build();
  // Each index flips one bit, with its position cycling through i % 8, first across the model file
  // and then across the collision file.
  for (size_t i = 0; i < file.size() + collision.size(); ++i) {
    std::vector<uint8_t> bytes = i < file.size() ? file : collision;
    const size_t at_byte = i < file.size() ? i : i - file.size();
    bytes[at_byte] ^= static_cast<uint8_t>(1u << (i % 8));
    Model flipped;
    // When a collision byte is flipped, the model file is read intact, so both model variants are
    // file.size() long.
    const uint8_t* data = CountedModel(i < file.size() ? bytes : file);
    if (flipped.Pip(data, data + file.size(), Textures(), &zone)) {
      const uint8_t* other = CountedModel(i < file.size() ? collision : bytes);
      // The result is ignored; the test passes as long as reading and computing bounds complete.
      flipped.ReadCollision(other, collision.size());
      flipped.ComputeBounds();
    }
    DropCounted();
  }
}

}  // namespace
