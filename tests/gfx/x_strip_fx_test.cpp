// The ribbons of strip effects: vertex positions, bounds and the vertex records.

#include <gtest/gtest.h>

#include <vector>

#include "core/bytes.h"
#include "gfx/gfx3d.h"
#include "gfx/object_instance.h"
#include "gfx/strip_fx.h"
#include "gfx/x_mesh.h"
#include "platform/os_cache.h"
#include "tests/support/effect_vertices.h"
#include "tests/support/math_expect.h"
#include "tests/support/strip_fixture.h"

namespace {

using Gfx::StripFX;
using Gfx::WiiMesh;
using Support::P;
using Support::StripParamsPtr;
using Support::StripPtr;

class StripMeshTest : public Support::StripTest {
 protected:
  void SetUp() override {
    StripTest::SetUp();
    // Cleared so that each test sees only the cache stores made by its own strips.
    Plat::Test::ClearStoredRanges();
  }

  // A strip updated once.
  StripPtr Updated(const Gfx::StripFXParams& params, const Math::Vector& a, const Math::Vector& b) {
    // A null strip is returned as is, after the failed expectation; callers assert on it.
    StripPtr strip = NewStrip(params, a, b);
    EXPECT_NE(strip, nullptr);
    if (strip != nullptr) strip->Update(1);
    return strip;
  }
};

TEST_F(StripMeshTest, APointToPointStripAlongXLiesInTheXZPlane) {
  StripParamsPtr params = NewParams();
  params->camera_facing = 0;
  params->num_bones = 3;
  // Three bones spaced one unit apart, from x = 0 to x = 2. Each bone gives two positions, z -0.5
  // first and then z +0.5, so the ribbon is one unit wide.
  StripPtr strip = Updated(*params, P(0, 0, 0), P(2, 0, 0));
  ASSERT_NE(strip, nullptr);
  for (int i = 0; i < 3; ++i) {
    const float x = static_cast<float>(i);
    Support::ExpectNear3(strip->GetPositions()[2 * i], P(x, 0, -0.5f));
    Support::ExpectNear3(strip->GetPositions()[2 * i + 1], P(x, 0, 0.5f));
  }
  const WiiMesh& mesh = *strip->GetMesh(0);
  Support::ExpectNear3(mesh.GetBBox().min, P(0, 0, -0.5f));
  Support::ExpectNear3(mesh.GetBBox().max, P(2, 0, 0.5f));
  Support::ExpectNear3(mesh.GetObject()->GetBBox().max, P(2, 0, 0.5f));

  strip->RenderImmediate(0, Gfx::RenderImmediateMode::All);
  ASSERT_EQ(mesh.GetNumVertices(), 6);
  // Six strip vertices make 6 - 2 = 4 triangles.
  EXPECT_EQ(mesh.GetNumPrimitives(), 4);
  // Twelve bytes of position, four of colour and eight of one UV pair make a 24-byte record.
  EXPECT_EQ(mesh.GetStride(), 16u + 8u);
  const std::vector<Support::EffectVertex> vertices = Support::WrittenVertices(mesh);
  for (int i = 0; i < 6; ++i) {
    Support::ExpectNear3(vertices[i].position, strip->GetPositions()[i]);
    EXPECT_EQ(vertices[i].uvs[0].first, static_cast<float>(i % 2));
    EXPECT_EQ(vertices[i].uvs[0].second, 0.0f);
    EXPECT_EQ(Bytes::LoadBE32(vertices[i].color), 0xFFFFFFFFu);
  }
  const std::vector<Plat::Test::StoredRange> stored = Plat::Test::GetStoredRanges();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].start, mesh.GetVertexBuffer());
  // One cache store covers the whole buffer: 6 records of 24 bytes.
  EXPECT_EQ(stored[0].bytes, 6u * 24u);
}

TEST_F(StripMeshTest, ASpineStraightUpKeepsTheInitialSide) {
  StripParamsPtr params = NewParams();
  params->camera_facing = 0;
  StripPtr strip = Updated(*params, P(0, 0, 0), P(0, 2, 0));
  ASSERT_NE(strip, nullptr);
  Support::ExpectNear3(strip->GetPositions()[0], P(0.5f, 0, 0));
  // With the spine along y, the side stays along x: +0.5 at the first bone and -0.5 at the second.
  Support::ExpectNear3(strip->GetPositions()[3], P(-0.5f, 2, 0));
}

TEST_F(StripMeshTest, ATrailRunsThroughItsSamplesAndCollapsesWhereTheyMeet) {
  StripParamsPtr params = NewParams();
  params->trail = 1;
  params->camera_facing = 0;
  params->num_bones = 2;
  StripPtr strip = Updated(*params, P(0, 0, 0), P(0, 2, 0));
  ASSERT_NE(strip, nullptr);
  Support::ExpectNear3(strip->GetPositions()[0], P(0, 2, 0));  // the B side first
  Support::ExpectNear3(strip->GetPositions()[1], P(0, 0, 0));

  // A and B coincide, so every sample sits on the same point and the ribbon has no length or
  // width.
  StripPtr pinched = Updated(*params, P(1, 2, 3), P(1, 2, 3));
  ASSERT_NE(pinched, nullptr);
  for (int i = 0; i < 4; ++i) Support::ExpectNear3(pinched->GetPositions()[i], P(1, 2, 3));
}

TEST_F(StripMeshTest, ACameraFacingTrailOfOnePointHasNoWidth) {
  StripParamsPtr params = NewParams();
  params->trail = 1;
  params->num_bones = 3;
  // Three updates at one fixed point leave the spine with no direction, so both sides of every
  // bone stay on that point.
  StripPtr strip = NewStrip(*params, P(0, 0, -5), P(0, 0, -5));
  ASSERT_NE(strip, nullptr);
  for (int i = 0; i < 3; ++i) strip->Update(16);
  for (int i = 0; i < 6; ++i) Support::ExpectNear3(strip->GetPositions()[i], P(0, 0, -5));
}

TEST_F(StripMeshTest, ACameraFacingTrailTurnsItsSideToTheCamera) {
  StripParamsPtr params = NewParams();
  params->trail = 1;
  params->num_bones = 2;
  StripPtr strip = NewStrip(*params, P(0, 0, -5), P(0, 0, -5));
  ASSERT_NE(strip, nullptr);
  strip->Update(16);
  strip->PointA() = P(2, 0, -5);
  strip->Update(16);
  // Seen from the origin, a ribbon along x has its side along y, the length of the view
  // direction's part across the spine (5 / sqrt(29) at the newest point).
  const Math::Vector* positions = strip->GetPositions();
  // Index 0 takes +y and index 1 takes -y. With the newest point 5 units down -z and 2 along x, 5
  // / sqrt(29) is about 0.92848.
  Support::ExpectNear3(positions[0], P(2, 0.5f * 0.92848f, -5), 1e-3f);
  Support::ExpectNear3(positions[1], P(2, -0.5f * 0.92848f, -5), 1e-3f);
}

TEST_F(StripMeshTest, CameraFacingKindsWithoutACameraKeepTheirPositions) {
  for (uint8_t trail : {0, 1}) {
    StripParamsPtr params = NewParams();
    params->trail = trail;
    StripPtr strip = NewStrip(*params, P(0, 0, -5), P(1, 0, -5));
    ASSERT_NE(strip, nullptr);
    strip->Update(16);
    strip->PointA() = P(1, 1, -5);
    strip->Update(16);
    const std::vector<Math::Vector> before(strip->GetPositions(), strip->GetPositions() + 4);
    StripFX::SetCurrentCamera(nullptr);
    strip->PointA() = P(7, 7, -5);
    // With no camera, the camera-facing update leaves all four earlier positions unchanged.
    strip->Update(16);
    for (int i = 0; i < 4; ++i) Support::ExpectNear3(strip->GetPositions()[i], before[i]);
    // Restored so that the next kind, and the fixture, have a camera again.
    StripFX::SetCurrentCamera(&GetCamera());
  }
}

TEST_F(StripMeshTest, ImmediateDrawingTakesTheModeOfTheMaterialAndSkipsAFinishedStrip) {
  StripParamsPtr params = NewParams(kBlend);  // opaque
  StripPtr strip = Updated(*params, P(0, 0, -5), P(1, 0, -5));
  ASSERT_NE(strip, nullptr);
  const WiiMesh& mesh = *strip->GetMesh(0);
  const uint8_t* buffer = mesh.GetVertexBuffer();
  strip->GetInstance()->SetAlwaysVisible(true);  // no frustum test: every draw reaches the GP
  TakeDrawn();
  strip->RenderImmediate(0, Gfx::RenderImmediateMode::Alpha);
  // An Alpha-only pass skips an opaque strip entirely: its buffer is not rebuilt, nothing is
  // stored and nothing is drawn.
  EXPECT_EQ(mesh.GetVertexBuffer(), buffer);
  EXPECT_TRUE(Plat::Test::GetStoredRanges().empty());
  EXPECT_TRUE(TakeDrawn().draws.empty());

  strip->RenderImmediate(0, Gfx::RenderImmediateMode::All);
  // A full pass writes a fresh vertex buffer, stores it once and draws once.
  EXPECT_NE(mesh.GetVertexBuffer(), buffer);
  EXPECT_EQ(Plat::Test::GetStoredRanges().size(), 1u);
  EXPECT_EQ(TakeDrawn().draws.size(), 1u);

  strip->Stop();
  strip->Update(1);
  // After Stop, two updates take the strip to Finished; the full pass then neither stores nor
  // draws.
  strip->Update(1);
  ASSERT_EQ(strip->GetState(), Gfx::StripState::Finished);
  strip->RenderImmediate(0, Gfx::RenderImmediateMode::All);
  EXPECT_EQ(Plat::Test::GetStoredRanges().size(), 1u);
  EXPECT_TRUE(TakeDrawn().draws.empty());
  strip->GetInstance()->PreRender();
  EXPECT_TRUE(strip->GetInstance()->IsHidden());
}

TEST_F(StripMeshTest, RecordsFollowTheMaterialsLayout) {
  // A lit material's normal slot and a second colour are written as zeros; colours wrap.
  struct Case {
    checksum32 material;
    uint32_t stride;
  };
  // Strides grow from 24: a second UV pair adds 8 (32), a lit normal adds 12 (36), and a second
  // colour adds 4 (28).
  for (const Case& c : {Case{kAlpha, 24}, Case{kTwoChannels, 32}, Case{kLit, 36}, Case{kSecondColor, 28}}) {
    StripParamsPtr params = NewParams(c.material);
    params->camera_facing = 0;
    params->color[0] = 1.5f;
    params->color[2] = 0.5f;
    params->tex_v = 0.25f;
    StripPtr strip = Updated(*params, P(0, 0, 0), P(2, 0, 0));
    ASSERT_NE(strip, nullptr);
    strip->FinalizeMeshes();
    const WiiMesh& mesh = *strip->GetMesh(0);
    ASSERT_EQ(mesh.GetStride(), c.stride) << c.material;
    const uint8_t* record = mesh.GetVertexBuffer() + mesh.GetStride();  // vertex 1: u = 1
    // Offset 8 is the z of vertex 1, which sits at +0.5.
    EXPECT_EQ(Bytes::LoadBEF32(record + 8), 0.5f);
    const uint32_t color = mesh.GetColorOffset();
    // Red 1.5 * 255 = 382 wraps to 382 - 256 = 126 (0x7E). Green defaults to 0xFF, blue 0.5 gives
    // 0x7F, and alpha is 0xFF.
    EXPECT_EQ(Bytes::LoadBE32(record + color), 0x7EFF7FFFu) << c.material;
    for (uint32_t at = 12; at < color; ++at) EXPECT_EQ(record[at], 0) << c.material;
    for (uint32_t at = color + 4; at < mesh.GetUVOffset(0); ++at) EXPECT_EQ(record[at], 0) << c.material;
    for (int set = 0; set < mesh.GetNumUVSets(); ++set) {
      EXPECT_EQ(Bytes::LoadBEF32(record + mesh.GetUVOffset(set)), 1.0f);
      EXPECT_EQ(Bytes::LoadBEF32(record + mesh.GetUVOffset(set) + 4), 0.25f);
    }
    // The newest store covers the two bones' four records.
    EXPECT_EQ(Plat::Test::GetStoredRanges().back().bytes, 4u * c.stride);
  }
}

TEST_F(StripMeshTest, ANewMeshBoxesItsPoints) {
  StripParamsPtr params = NewParams();
  StripPtr strip = NewStrip(*params, P(1, 1, 1), P(3, 1, 1));
  ASSERT_NE(strip, nullptr);
  const Gfx::Bbox& box = strip->GetMesh(0)->GetBBox();
  // Before any update the box spans A to B, padded by 0.0254 on every side except the maximum x,
  // which stays at B's 3.
  Support::ExpectNear3(box.min, P(1 - 0.0254f, 1 - 0.0254f, 1 - 0.0254f));
  Support::ExpectNear3(box.max, P(3, 1 + 0.0254f, 1 + 0.0254f));
  EXPECT_EQ(strip->GetMesh(0)->GetImmediateKind(), Gfx::Mesh::kTriangleStrip);
}

}  // namespace
