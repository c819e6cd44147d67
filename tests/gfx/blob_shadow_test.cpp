// Blob shadows: the pool, the quads, the rebuild rule and the draw.

#include <gtest/gtest.h>

#include <vector>

#include "core/bytes.h"
#include "gfx/blob_shadow.h"
#include "gfx/gfx3d.h"
#include "gfx/x_mesh.h"
#include "platform/os_cache.h"
#include "tests/support/effect_vertices.h"
#include "tests/support/math_expect.h"
#include "tests/support/particle_fixture.h"

namespace {

using Gfx::BlobShadow;
using Gfx::BlobShadowManager;
using Gfx::g_BlobShadowManager;
using Support::P;

// SetUp clears the stored-range log, so each test sees only its own cache stores. TearDown shuts
// down the global manager that Manager creates.
class BlobShadowTest : public Support::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    Plat::Test::ClearStoredRanges();
  }
  void TearDown() override {
    BlobShadowManager::Shutdown();
    ParticleTest::TearDown();
  }

  // Setup sizes the pool at capacity shadows and installs the global manager that the tests then
  // use.
  static BlobShadowManager& Manager(unsigned int capacity) {
    BlobShadowManager::Setup(capacity);
    EXPECT_NE(g_BlobShadowManager, nullptr);
    return *g_BlobShadowManager;
  }

  // Every shadow lies on ground facing up y and is black at half alpha.
  static void Describe(BlobShadow& shadow, const Math::Vector& start, const Math::Vector& end, float size) {
    shadow.start = start;
    shadow.end = end;
    shadow.normal = Math::Vector3(0.0f, 1.0f, 0.0f);
    shadow.size = size;
    shadow.color = {0.0f, 0.0f, 0.0f, 0.5f};
  }
};

TEST_F(BlobShadowTest, SetupTakesTheSharedMaterialUnlitAndListsTheTask) {
  BlobShadowManager& manager = Manager(128);
  Gfx::Material* material = manager.GetMaterial();
  ASSERT_EQ(material, FindMaterial(kBlobShadow));
  EXPECT_EQ(material->GetFlags() & BlobShadowManager::kMaterialFlags, BlobShadowManager::kMaterialFlags);
  EXPECT_EQ(material->GetFlags() & Gfx::Material::kFlagLit, 0u);
  const Gfx::WiiMesh& mesh = *manager.GetMesh();
  // Each vertex is position plus one set of texture coordinates, 24 bytes, with no normal.
  EXPECT_EQ(mesh.GetStride(), 16u + 8u);  // no normal slot
  // Six vertices per shadow, two triangles with no index buffer, sized for the whole pool.
  EXPECT_EQ(mesh.GetNumVertices(), 128 * 6);
  EXPECT_EQ(mesh.GetImmediateKind(), Gfx::Mesh::kTriangles);
  ASSERT_NE(manager.GetTask(), nullptr);
  EXPECT_TRUE(manager.GetTask()->InList());
  EXPECT_EQ(manager.GetTask()->GetPriority(), 0x7FFFFFFDu);
  EXPECT_EQ(manager.GetTask()->GetCode(),
            reinterpret_cast<Tsk::BaseTask::CodeAddress>(&BlobShadowManager::s_render_task_code));

  // Shutdown clears the global pointer, and a second call finds no manager and does nothing.
  BlobShadowManager::Shutdown();
  EXPECT_EQ(g_BlobShadowManager, nullptr);
  BlobShadowManager::Shutdown();  // without a manager: nothing
}

TEST_F(BlobShadowTest, ACasterPastTheCapacityGetsNoShadow) {
  BlobShadowManager& manager = Manager(2);
  BlobShadow* first = manager.GetBlobShadow();
  BlobShadow* second = manager.GetBlobShadow();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // The pool has two records, so the third request gets null.
  EXPECT_EQ(manager.GetBlobShadow(), nullptr);
  Describe(*first, P(0, 0, 0), P(0, 0, 0), 1.0f);
  Describe(*second, P(5, 0, 0), P(5, 0, 0), 1.0f);
  manager.Render();
  // Two shadows give 2 × 6 = 12 vertices and 4 triangles. One cache store covers exactly the
  // written 12 × 24 = 288 bytes.
  EXPECT_EQ(manager.GetMesh()->GetNumVertices(), 12);
  EXPECT_EQ(manager.GetMesh()->GetNumPrimitives(), 4);
  const std::vector<Plat::Test::StoredRange> stored = Plat::Test::GetStoredRanges();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].start, manager.GetMesh()->GetVertexBuffer());
  EXPECT_EQ(stored[0].bytes, 12u * 24u);
}

TEST_F(BlobShadowTest, AShadowIsTwoTrianglesAroundItsSegment) {
  struct Case {
    const char* what;
    Math::Vector start, end;
    float size;
    Math::Vector corners[4];
  };
  // Corners are the segment's ends pushed out by size on both axes of the ground plane. For
  // example, 0 to 2 on x with size 0.5 spans x from -0.5 to 2.5 and z from -0.5 to 0.5.
  const Case cases[] = {
      {"a point on flat ground", P(0, 0, 0), P(0, 0, 0), 1.0f,
       {P(-1, 0, -1), P(-1, 0, 1), P(1, 0, 1), P(1, 0, -1)}},
      {"a segment along x", P(0, 0, 0), P(2, 0, 0), 0.5f,
       {P(-0.5f, 0, -0.5f), P(-0.5f, 0, 0.5f), P(2.5f, 0, 0.5f), P(2.5f, 0, -0.5f)}},
  };
  // Two triangles share the diagonal from corner 0 to corner 2, and each vertex takes its corner's
  // texture coordinate.
  const int order[] = {0, 1, 2, 0, 3, 2};
  const std::pair<float, float> uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  BlobShadowManager& manager = Manager(4);
  for (const Case& c : cases) {
    // Returns the pool's records, so each case draws only the shadow it describes.
    manager.ResetShadows();
    BlobShadow* shadow = manager.GetBlobShadow();
    ASSERT_NE(shadow, nullptr);
    Describe(*shadow, c.start, c.end, c.size);
    manager.Render();
    const std::vector<Support::EffectVertex> written = Support::WrittenVertices(*manager.GetMesh());
    ASSERT_EQ(written.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      Support::ExpectNear3(written[i].position, c.corners[order[i]]);
      EXPECT_EQ(written[i].uvs[0], uvs[order[i]]) << c.what << " " << i;
      // Black at 0.5 alpha is written as 0x7F in the last byte of the big-endian color.
      EXPECT_EQ(Bytes::LoadBE32(written[i].color), 0x0000007Fu);
    }
  }
}

TEST_F(BlobShadowTest, TheBufferIsRebuiltOnlyAfterAChange) {
  BlobShadowManager& manager = Manager(4);
  manager.Render();
  EXPECT_TRUE(Plat::Test::GetStoredRanges().empty());  // nothing handed out: nothing drawn
  TakeDrawn();
  EXPECT_TRUE(TakeDrawn().draws.empty());

  Describe(*manager.GetBlobShadow(), P(0, 0, -5), P(0, 0, -5), 1.0f);
  // The vertex buffer alternates. A change builds the other buffer (built differs from before),
  // the second pass of the same frame does not store again, and an unchanged frame draws the built
  // buffer once more.
  const uint8_t* before = manager.GetMesh()->GetVertexBuffer();
  manager.Render();  // the two passes of one frame
  manager.Render();
  EXPECT_EQ(Plat::Test::GetStoredRanges().size(), 1u);
  const uint8_t* built = manager.GetMesh()->GetVertexBuffer();
  EXPECT_NE(built, before);
  manager.Render();  // a paused frame draws the last shadows again
  EXPECT_EQ(manager.GetMesh()->GetVertexBuffer(), built);
  EXPECT_EQ(TakeDrawn().draws.size(), 3u);

  manager.ResetShadows();
  Describe(*manager.GetBlobShadow(), P(1, 0, -5), P(1, 0, -5), 1.0f);
  manager.Render();
  EXPECT_EQ(Plat::Test::GetStoredRanges().size(), 2u);
  // After the next change the build returns to the first buffer, with a second store.
  EXPECT_EQ(manager.GetMesh()->GetVertexBuffer(), before);
}

TEST_F(BlobShadowTest, TheDrawIsInWorldSpaceWithoutDepthWrites) {
  BlobShadowManager& manager = Manager(4);
  Describe(*manager.GetBlobShadow(), P(0, 0, -5), P(0, 0, -5), 1.0f);
  Math::Matrix moved;
  // A moved world matrix and an alpha of 0.25 are set before the task runs. The task must draw at
  // the world origin with alpha 1 and leave fog as it found it.
  moved[3] = P(3, 3, 3);
  Gfx::g_Manager3D->SetMatrix(Gfx::MatrixType::World, moved, true);
  Gfx::g_Manager3D->SetCurrentAlpha(0.25f);
  const bool fog = Gfx::g_Manager3D->IsFogEnabled();
  TakeDrawn();
  manager.GetTask()->vCall();
  Support::ExpectNear3(Gfx::g_Manager3D->GetMatrix(Gfx::MatrixType::World)[3], P(0, 0, 0));
  EXPECT_EQ(Gfx::g_Manager3D->GetCurrentAlpha(), 1.0f);
  EXPECT_EQ(Gfx::g_Manager3D->IsFogEnabled(), fog);
  const Plat::Test::GxRecord record = TakeDrawn();
  ASSERT_EQ(record.draws.size(), 1u);
  // Shadows test depth but do not write it.
  EXPECT_FALSE(record.draws[0].state.z_mode.update);
  EXPECT_TRUE(record.draws[0].state.z_mode.compare);
}

TEST_F(BlobShadowTest, WithoutTheMaterialRecordsAreHandedOutAndNothingIsDrawn) {
  // No zone means no shadow material, so the manager has no material or mesh. It still hands out
  // records but never draws or stores.
  UseZone(nullptr);
  BlobShadowManager& manager = Manager(2);
  EXPECT_EQ(manager.GetMaterial(), nullptr);
  EXPECT_EQ(manager.GetMesh(), nullptr);
  BlobShadow* shadow = manager.GetBlobShadow();
  ASSERT_NE(shadow, nullptr);
  Describe(*shadow, P(0, 0, 0), P(0, 0, 0), 1.0f);
  TakeDrawn();
  manager.Render();
  EXPECT_TRUE(TakeDrawn().draws.empty());
  EXPECT_TRUE(Plat::Test::GetStoredRanges().empty());
}

}  // namespace
