// The mesh step and the vertex writing of particle systems.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "gfx/gfx3d.h"
#include "gfx/object_instance.h"
#include "gfx/particle.h"
#include "gfx/x_mesh.h"
#include "platform/os_cache.h"
#include "tests/support/math_expect.h"
#include "tests/support/particle_fixture.h"

namespace {

using Gfx::Particle;
using Gfx::ParticleParams;
using Gfx::ParticleSystem;
using Gfx::WiiMesh;
using Support::P;
using Support::ParamsPtr;
using Support::SystemPtr;

// Widens a Vector3 through P so that ExpectNear3 can compare corners.
Math::Vector vec(const Math::Vector3& v) { return P(v.x, v.y, v.z); }

// Identity with row 3 set as the translation: the emitter placement.
Math::Matrix at(float x, float y, float z) {
  Math::Matrix m;
  m[3] = P(x, y, z);
  return m;
}

// A vertex decoded from a mesh buffer; normal stays zero when the mesh has no normal, and uvs
// holds one pair per UV set.
struct Vertex {
  Math::Vector position;
  Math::Vector normal;
  uint8_t color[4];
  std::vector<std::pair<float, float>> uvs;
};

class ParticleMeshTest : public Support::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // Each test then sees only the cache stores made during that test.
    Plat::Test::ClearStoredRanges();
  }

  // A system at `matrix` with its render objects, after `launches` launches (1 ms apart
  // would blur them: all come in one update at 1,500 a second).
  SystemPtr Launched(ParticleParams& params, int launches, const Math::Matrix& matrix = at(0.0f, 0.0f, -10.0f)) {
    // With speed 0 the particles stay at the emitter; at 1.5 per millisecond, dt = launches x 2 /
    // 3 gives 3 → 2 ms, 30 → 20 ms and 2100 → 1400 ms, and integer division rounds down when
    // launches is not a multiple of 3.
    params.emit_rate = 1500.0f;
    params.speed = 0.0f;
    SystemPtr system = NewSystem(params, matrix);
    EXPECT_NE(system, nullptr);
    if (system == nullptr) return system;
    EXPECT_TRUE(system->AllocateRenderObjects());
    // 1.5 a millisecond: the updates of 2 ms launch 3 each.
    const unsigned int dt = static_cast<unsigned int>(launches * 2 / 3);
    system->Update(dt);
    EXPECT_EQ(system->GetNumLive(), launches);
    return system;
  }

  static std::vector<Particle*> live(ParticleSystem& system) {
    std::vector<Particle*> particles;
    // const_cast lets tests edit corners and read keys of the live particles.
    for (const Particle* p : system.GetActiveList()) particles.push_back(const_cast<Particle*>(p));
    return particles;
  }

  // The vertices of the current buffer, decoded by the mesh's layout.
  static std::vector<Vertex> Written(const WiiMesh& mesh) {
    std::vector<Vertex> vertices;
    const uint8_t* p = mesh.GetVertexBuffer();
    const bool normal = (mesh.GetFlags() & Gfx::Mesh::kFlagNormal) != 0;
    for (int i = 0; i < mesh.GetNumVertices(); ++i, p += mesh.GetStride()) {
      Vertex v{};
      // Position is three big-endian floats at offsets 0, 4 and 8; colour is copied as four raw
      // bytes.
      v.position = P(Bytes::LoadBEF32(p), Bytes::LoadBEF32(p + 4), Bytes::LoadBEF32(p + 8));
      if (normal) {
        const uint8_t* n = p + mesh.GetNormalOffset();
        v.normal = P(Bytes::LoadBEF32(n), Bytes::LoadBEF32(n + 4), Bytes::LoadBEF32(n + 8));
      }
      std::memcpy(v.color, p + mesh.GetColorOffset(), 4);
      for (int set = 0; set < mesh.GetNumUVSets(); ++set) {
        const uint8_t* uv = p + mesh.GetUVOffset(set);
        v.uvs.emplace_back(Bytes::LoadBEF32(uv), Bytes::LoadBEF32(uv + 4));
      }
      vertices.push_back(v);
    }
    return vertices;
  }

  // Runs the instance's pre-render step; whether it is to be drawn.
  static bool PreRender(ParticleSystem& system) {
    // The pre-render step builds the mesh; an instance left hidden means there is nothing to draw.
    system.GetInstance()->PreRender();
    return !system.GetInstance()->IsHidden();
  }
};

// ---- Quads ----

TEST_F(ParticleMeshTest, CameraFacingQuadsAreWrittenSecondThirdFourthFirst) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  // Scale 2 puts the corners 0.5 from the centre; colour (1, 0.5, 0.25, 0) becomes bytes FF, 7F,
  // 3F, 00 (127.5 and 63.75 truncated).
  Support::SetCurve(params->scale, {{0, 2.0f}});
  Support::SetCurve(params->color, {{0, {1.0f, 0.5f, 0.25f, 0.0f}}});
  SystemPtr system = Launched(*params, 3);
  // Stopping spawning and updating with 0 ms holds the count at 3 quads before the mesh is built.
  system->StopSpawning();
  system->Update(0);
  ASSERT_TRUE(PreRender(*system));
  WiiMesh& mesh = *system->GetMesh(0);
  EXPECT_EQ(mesh.GetNumPrimitives(), 3);
  EXPECT_EQ(mesh.GetImmediateKind(), Gfx::Mesh::kQuads);
  const std::vector<Vertex> vertices = Written(mesh);
  ASSERT_EQ(vertices.size(), 12u);
  const Math::Vector expected[4] = {P(0.5f, 0.5f, -10.0f), P(0.5f, -0.5f, -10.0f), P(-0.5f, -0.5f, -10.0f),
                                    P(-0.5f, 0.5f, -10.0f)};
  const std::pair<float, float> uvs[4] = {{1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}};
  for (int i = 0; i < 4; ++i) {
    Support::ExpectNear3(vertices[i].position, expected[i]);
    ASSERT_EQ(vertices[i].uvs.size(), 1u);
    EXPECT_EQ(vertices[i].uvs[0], uvs[i]) << i;
    EXPECT_EQ(vertices[i].color[0], 0xFF);
    EXPECT_EQ(vertices[i].color[1], 0x7F);
    EXPECT_EQ(vertices[i].color[2], 0x3F);
    EXPECT_EQ(vertices[i].color[3], 0x00);
  }
}

TEST_F(ParticleMeshTest, RotationTurnsTheQuadAndFlatQuadsLieInTheEmitterXZPlane) {
  ParamsPtr turned = Support::NewParticleParams(kAlpha);
  Support::SetCurve(turned->scale, {{0, 2.0f}});
  // A 90-degree start rotation moves the corners a quarter turn around the centre at (0,0,-10).
  turned->initial_rot = 90.0f;
  SystemPtr facing = Launched(*turned, 3);
  // A = -up, B = right: the second corner is the centre - up/2 + right/2.
  const Particle& p = *facing->GetActiveList().GetFirst();
  Support::ExpectNear3(vec(p.corners[1]), P(0.5f, -0.5f, -10.0f));
  Support::ExpectNear3(vec(p.corners[0]), P(0.5f, 0.5f, -10.0f));
  Support::ExpectNear3(vec(p.corners[3]), P(-0.5f, 0.5f, -10.0f));

  ParamsPtr flat_params = Support::NewParticleParams(Support::ParticleTest::kBlend + 2);
  Support::SetCurve(flat_params->scale, {{0, 2.0f}});
  // With flags cleared the quads are not camera-facing and lie flat: corners at y 0 around the
  // identity emitter.
  flat_params->flags = 0;
  SystemPtr flat = Launched(*flat_params, 3, Math::Matrix());
  const Particle& q = *flat->GetActiveList().GetFirst();
  const Math::Vector expected[4] = {P(-0.5f, 0.0f, 0.5f), P(0.5f, 0.0f, 0.5f), P(0.5f, 0.0f, -0.5f),
                                    P(-0.5f, 0.0f, -0.5f)};
  for (int i = 0; i < 4; ++i) Support::ExpectNear3(vec(q.corners[i]), expected[i]);
}

// ---- Depth sorting and bounds ----

TEST_F(ParticleMeshTest, SortedParticlesRunFarToNear) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = Launched(*params, 3);
  std::vector<Particle*> particles = live(*system);
  // The key is the depth, -z of the first corner, so 10, 30 and 20; the active list is then
  // reordered far to near: 30, 20, 10.
  const float depths[3] = {10.0f, 30.0f, 20.0f};
  for (int i = 0; i < 3; ++i) particles[i]->corners[0] = Math::Vector3(0.0f, 0.0f, -depths[i]);
  system->ConstructMeshes();
  EXPECT_EQ(particles[0]->node.GetKey(), 10u);
  EXPECT_EQ(particles[1]->node.GetKey(), 30u);
  EXPECT_EQ(particles[2]->node.GetKey(), 20u);
  const std::vector<Particle*> sorted = live(*system);
  EXPECT_EQ(sorted, (std::vector<Particle*>{particles[1], particles[2], particles[0]}));
}

TEST_F(ParticleMeshTest, TheWidestKeyRangeSortsWithoutOverflow) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = Launched(*params, 3);
  std::vector<Particle*> particles = live(*system);
  // Depth 0.5 truncates to key 0, 1e10 is above the uint32 range and saturates, and 3e9 still
  // fits; the order stays far to near.
  const float depths[3] = {0.5f, 1e10f, 3e9f};  // keys 0, 0xFFFFFFFF (saturated), 3e9
  for (int i = 0; i < 3; ++i) particles[i]->corners[0] = Math::Vector3(0.0f, 0.0f, -depths[i]);
  system->ConstructMeshes();
  EXPECT_EQ(particles[0]->node.GetKey(), 0u);
  EXPECT_EQ(particles[1]->node.GetKey(), 0xFFFFFFFFu);
  EXPECT_EQ(live(*system), (std::vector<Particle*>{particles[1], particles[2], particles[0]}));
}

TEST_F(ParticleMeshTest, AParticleNearerThanTheNearClipIsNeitherWrittenNorBounded) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = Launched(*params, 3);
  std::vector<Particle*> particles = live(*system);
  // The mesh step reads each centre from the first corner, as the simulation leaves it.
  particles[0]->corners[0] = Math::Vector3(100.0f, 0.0f, -0.2f);  // depth 0.2, the clip is 0.5
  particles[1]->corners[0] = Math::Vector3(0.0f, 0.0f, -10.0f);
  particles[2]->corners[0] = Math::Vector3(0.0f, 0.0f, -10.0f);
  system->ConstructMeshes();
  EXPECT_EQ(particles[0]->visible, 0);
  EXPECT_EQ(particles[1]->visible, 1);
  const Gfx::Bbox& box = system->GetMesh(0)->GetBBox();
  EXPECT_LT(box.max.x, 50.0f);
  // Quads of size 1 (corners 0.25 out), grown by 1.
  Support::ExpectNear3(box.min, P(-1.25f, -1.25f, -11.0f));
  Support::ExpectNear3(box.max, P(1.25f, 1.25f, -9.0f));
  Support::ExpectNear3(system->GetInstance()->GetBoundingBox().max, P(1.25f, 1.25f, -9.0f));
  ASSERT_TRUE(PreRender(*system));
  // Only the two visible particles become quads.
  EXPECT_EQ(system->GetMesh(0)->GetNumPrimitives(), 2);
}

TEST_F(ParticleMeshTest, WithoutLiveParticlesTheBoxSurroundsTheEmitterAndNothingIsDrawn) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = NewSystem(*params, at(3.0f, 4.0f, 5.0f));
  ASSERT_NE(system, nullptr);
  ASSERT_TRUE(system->AllocateRenderObjects());
  // With no particle live, the box is the emitter ±1: (3,4,5) gives (2,3,4) to (4,5,6); the
  // instance stays hidden and nothing is stored.
  system->Update(1);
  ASSERT_EQ(system->GetNumLive(), 0);
  const Gfx::Bbox& box = system->GetInstance()->GetBoundingBox();
  Support::ExpectNear3(box.min, P(2.0f, 3.0f, 4.0f));
  Support::ExpectNear3(box.max, P(4.0f, 5.0f, 6.0f));
  Support::ExpectNear3(system->GetInstance()->GetObject()->GetBBox().max, P(4.0f, 5.0f, 6.0f));
  EXPECT_FALSE(PreRender(*system));
  EXPECT_TRUE(Plat::Test::GetStoredRanges().empty());
}

TEST_F(ParticleMeshTest, ASortedSystemPastTheLargestTableIsDrawnUnsorted) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  // 2100 particles exceed every ordering table, so GetParticleOT returns null, yet all 2100 quads
  // are still drawn.
  SystemPtr system = Launched(*params, 2100);
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system->GetFlags() & ParticleSystem::kDepthSorted, 0u);
  EXPECT_EQ(Gfx::g_Manager3D->GetParticleOT(system->GetNumLive()), nullptr);
  ASSERT_TRUE(PreRender(*system));
  EXPECT_EQ(system->GetMesh(0)->GetNumPrimitives(), 2100);
}

// ---- Vertices ----

TEST_F(ParticleMeshTest, TwoChannelsGiveEqualPairsInAThirtyTwoByteVertex) {
  ParamsPtr params = Support::NewParticleParams(kTwoChannels);
  SystemPtr system = Launched(*params, 3);
  ASSERT_TRUE(PreRender(*system));
  const WiiMesh& mesh = *system->GetMesh(0);
  // 32 bytes = 12 position + 4 colour + 2 x 8 UV; both UV sets hold the same values.
  EXPECT_EQ(mesh.GetStride(), 32u);
  for (const Vertex& v : Written(mesh)) {
    ASSERT_EQ(v.uvs.size(), 2u);
    EXPECT_EQ(v.uvs[0], v.uvs[1]);
  }
}

TEST_F(ParticleMeshTest, ALitMaterialGetsTheCameraFacingNormal) {
  ParamsPtr params = Support::NewParticleParams(kLit);
  SystemPtr system = Launched(*params, 3);
  Math::Matrix camera;
  // The camera's z axis is (0, 0.6, 0.8), and the normal written is its negation.
  camera[2] = P(0.0f, 0.6f, 0.8f);
  GetCamera().SetMatrix(camera);
  ASSERT_TRUE(PreRender(*system));
  const WiiMesh& mesh = *system->GetMesh(0);
  // 36 bytes = 12 position + 12 normal + 4 colour + 8 UV.
  EXPECT_EQ(mesh.GetStride(), 36u);
  for (const Vertex& v : Written(mesh)) Support::ExpectNear3(v.normal, P(0.0f, -0.6f, -0.8f));
}

TEST_F(ParticleMeshTest, ASecondColourSlotIsZeroFilled) {
  ParamsPtr params = Support::NewParticleParams(kSecondColor);
  SystemPtr system = Launched(*params, 3);
  WiiMesh& mesh = *system->GetMesh(0);
  // 28 bytes: position 0..11, first colour at 12, second colour at 16, UV at 20.
  ASSERT_EQ(mesh.GetStride(), 28u);
  ASSERT_EQ(mesh.GetColorOffset(), 12);
  ASSERT_EQ(mesh.GetUVOffset(0), 20);
  // Both buffers start dirty.
  for (int i = 0; i < 2; ++i) {
    // Both buffers are filled with 0xAB, so whichever buffer PreRender writes, the zeros below
    // must come from the write itself.
    mesh.AdvanceVertexBuffer();
    std::memset(mesh.GetVertexBuffer(), 0xAB, 12u * 28u);
  }
  ASSERT_TRUE(PreRender(*system));
  const uint8_t* p = mesh.GetVertexBuffer();
  for (int i = 0; i < 12; ++i, p += 28) {
    EXPECT_EQ(Bytes::LoadBE32(p + 12), 0xFFFFFFFFu);
    EXPECT_EQ(Bytes::LoadBE32(p + 16), 0u) << i;
  }
  EXPECT_EQ(Written(mesh)[0].uvs[0], (std::pair<float, float>{1.0f, 1.0f}));
}

TEST_F(ParticleMeshTest, BuffersAlternateAndEachStoreCoversTheWrittenBytes) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = Launched(*params, 3);
  ASSERT_TRUE(PreRender(*system));
  const uint8_t* first = system->GetMesh(0)->GetVertexBuffer();
  ASSERT_TRUE(PreRender(*system));
  const uint8_t* second = system->GetMesh(0)->GetVertexBuffer();
  ASSERT_TRUE(PreRender(*system));
  EXPECT_NE(first, second);
  EXPECT_EQ(system->GetMesh(0)->GetVertexBuffer(), first);
  const std::vector<Plat::Test::StoredRange> stored = Plat::Test::GetStoredRanges();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].start, first);
  EXPECT_EQ(stored[1].start, second);
  // Three PreRenders use buffers A, B, A; each store covers 3 quads x 4 vertices x 24 bytes = 288
  // bytes.
  for (const Plat::Test::StoredRange& range : stored) EXPECT_EQ(range.bytes, 3u * 4u * 24u);
}

TEST_F(ParticleMeshTest, WithoutACameraNothingChanges) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = Launched(*params, 3);
  const Particle& p = *system->GetActiveList().GetFirst();
  const Math::Vector corner = vec(p.corners[1]);
  // Without a current camera the update keeps the last quads, even though the emitter moved.
  ParticleSystem::SetCurrentCamera(nullptr);
  system->GetMatrix()[3] = P(50.0f, 0.0f, -10.0f);
  system->StopSpawning();
  system->Update(1);
  Support::ExpectNear3(vec(p.corners[1]), corner);  // the quad of the last step stays

  Gfx::g_Manager3D->RemoveCamera(&GetCamera());
  const uint8_t* before = system->GetMesh(0)->GetVertexBuffer();
  // With the camera also removed from the manager, finalizing neither switches the buffer nor
  // stores any range.
  system->FinalizeMeshes();
  EXPECT_EQ(system->GetMesh(0)->GetVertexBuffer(), before);
  EXPECT_TRUE(Plat::Test::GetStoredRanges().empty());
}

TEST_F(ParticleMeshTest, FramesAllocateNothing) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  // 20 frames of 16 ms over 30 particles leave the main region's free bytes unchanged.
  SystemPtr system = Launched(*params, 30);
  const Mem::Region* main = Mem::g_Manager->GetRegion(Mem::region_main);
  ASSERT_NE(main, nullptr);
  const size_t free_bytes = main->FreeBytes();
  for (int frame = 0; frame < 20; ++frame) {
    system->Update(16);
    ASSERT_TRUE(PreRender(*system));
  }
  EXPECT_EQ(main->FreeBytes(), free_bytes);
}

// ---- Visibility and immediate drawing ----

TEST_F(ParticleMeshTest, VisibleListsTheInstanceAndNotVisibleCanFreeIt) {
  Link::List<Gfx::Instance> instances;
  Gfx::g_Manager3D->SetInstanceList(&instances);
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = NewSystem(*params);
  ASSERT_NE(system, nullptr);
  // The mesh is created on Visible; NotVisible(false) only unlists the instance, while
  // NotVisible(true) frees both mesh and instance.
  EXPECT_EQ(system->GetMesh(0), nullptr);
  ASSERT_TRUE(system->Visible());
  EXPECT_NE(system->GetMesh(0), nullptr);
  EXPECT_TRUE(system->GetInstance()->IsListed());
  system->NotVisible(false);
  EXPECT_FALSE(system->GetInstance()->IsListed());
  system->NotVisible(true);
  EXPECT_EQ(system->GetMesh(0), nullptr);
  EXPECT_EQ(system->GetInstance(), nullptr);
  Gfx::g_Manager3D->SetInstanceList(nullptr);
}

TEST_F(ParticleMeshTest, ImmediateDrawingTakesOnlyTheModesTheMaterialFits) {
  ParamsPtr params = Support::NewParticleParams(kAlpha);
  SystemPtr system = Launched(*params, 3);
  // The kAlpha material fits Alpha and All but not Opaque; each fitting call stores one range.
  system->RenderImmediate(0, Gfx::RenderImmediateMode::Opaque);
  EXPECT_TRUE(Plat::Test::GetStoredRanges().empty());
  system->RenderImmediate(0, Gfx::RenderImmediateMode::Alpha);
  EXPECT_EQ(Plat::Test::GetStoredRanges().size(), 1u);
  system->RenderImmediate(0, Gfx::RenderImmediateMode::All);
  EXPECT_EQ(Plat::Test::GetStoredRanges().size(), 2u);
}

}  // namespace
