// Dynamic and grid meshes: the grid's records and index strip, bounds, and the copy of the
// indexed records into the vertex buffer.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/bytes.h"
#include "core/crc.h"
#include "core/mem.h"
#include "gfx/dynamic_mesh.h"
#include "gfx/object_instance.h"
#include "gfx/x_mesh.h"
#include "platform/os_cache.h"
#include "tests/support/effect_vertices.h"
#include "tests/support/math_expect.h"
#include "tests/support/particle_fixture.h"

namespace {

using Gfx::DynamicMesh;
using Gfx::GridMesh;
using Support::P;

// Tests the vertex records, index lists and draw output of the dynamic mesh and the grid mesh
// built on it. Records are filled directly through GetVertices or GetVertex, and the counts in use
// are set before calling Update. Update takes the instance matrix and sets the bounds. The
// instance's PreRender then copies the indexed records into the vertex buffer and hides the mesh
// when no index is in use. Stored cache ranges are read back to check what reached memory.
class DynamicMeshTest : public Support::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // Stored ranges from earlier tests are cleared, so a test that counts them sees only its own
    // writes.
    Plat::Test::ClearStoredRanges();
  }

  // Runs the instance's pre-render step; whether it is to be drawn.
  static bool PreRender(DynamicMesh& mesh) {
    mesh.GetInstance()->PreRender();
    return !mesh.GetInstance()->IsHidden();
  }

  static std::vector<uint16_t> Indices(const DynamicMesh& mesh) {
    // Only the indices in use are copied, not the whole index capacity.
    return std::vector<uint16_t>(mesh.GetIndices(), mesh.GetIndices() + mesh.GetNumIndicesInUse());
  }
};

TEST_F(DynamicMeshTest, ATwoByTwoGridIsOneQuadOfTwoTriangles) {
  GridMesh grid;
  ASSERT_TRUE(grid.Setup(1.0f, 1.0f, 2, 2, kAlpha));
  struct Record {
    Math::Vector position;
    float u, v;
  };
  // Records run down each column before moving to the next, so record = column * rows + row. X
  // grows with the column and z grows with the row, both centred on the origin. U and v go from 0
  // to 1 across the grid.
  const Record expected[] = {
      {P(-0.5f, 0, -0.5f), 0, 0}, {P(-0.5f, 0, 0.5f), 0, 1}, {P(0.5f, 0, -0.5f), 1, 0}, {P(0.5f, 0, 0.5f), 1, 1}};
  for (int i = 0; i < 4; ++i) {
    const DynamicMesh::Vertex& vertex = grid.GetVertices()[i];
    Support::ExpectNear3(vertex.position, expected[i].position);
    Support::ExpectNear3(vertex.normal, P(0, 1, 0));
    EXPECT_EQ(vertex.u, expected[i].u) << i;
    EXPECT_EQ(vertex.v, expected[i].v) << i;
    EXPECT_EQ(vertex.color.a, 1.0f);
  }
  // One strip alternates between column 0 (records 0, 1) and column 1 (records 2, 3), row by row.
  EXPECT_EQ(Indices(grid), (std::vector<uint16_t>{0, 2, 1, 3}));
  EXPECT_EQ(grid.GetNumVerticesInUse(), 4);
  EXPECT_NE(grid.GetMaterial()->GetFlags() & Gfx::Material::kFlagNoCull, 0u);
}

TEST_F(DynamicMeshTest, GridColumnsAreJoinedIntoOneStrip) {
  GridMesh grid;
  ASSERT_TRUE(grid.Setup(2.0f, 1.0f, 3, 2, kAlpha));
  // Strips for columns 0–1 (0,2,1,3) and 1–2 (2,4,3,5) are joined by repeating 3 and 2. The
  // repeats form degenerate triangles, so the whole grid stays one strip.
  EXPECT_EQ(Indices(grid), (std::vector<uint16_t>{0, 2, 1, 3, 3, 2, 2, 4, 3, 5}));
  grid.Update(Math::Matrix());
  ASSERT_TRUE(PreRender(grid));
  // One vertex is written per index, so 10 vertices. A strip of 10 gives 10 − 2 = 8 triangles,
  // including the degenerate ones.
  EXPECT_EQ(grid.GetMesh()->GetNumVertices(), 10);
  EXPECT_EQ(grid.GetMesh()->GetNumPrimitives(), 8);
}

TEST_F(DynamicMeshTest, GetVertexAnswersInsideTheGridOnly) {
  GridMesh grid;
  ASSERT_TRUE(grid.Setup(1.0f, 1.0f, 3, 4, kAlpha));
  // Column 2, row 3 of a grid with 4 rows is record 2 * 4 + 3 = 11.
  EXPECT_EQ(grid.GetVertex(2, 3), grid.GetVertices() + 11);
  EXPECT_EQ(grid.GetVertex(1, 2), grid.GetVertices() + 1 * 4 + 2);
  // A column or row equal to the count, or below zero, gives null rather than a neighbouring
  // record.
  EXPECT_EQ(grid.GetVertex(3, 0), nullptr);
  EXPECT_EQ(grid.GetVertex(0, 4), nullptr);
  EXPECT_EQ(grid.GetVertex(-1, 0), nullptr);
  EXPECT_EQ(grid.GetVertex(0, -1), nullptr);
}

// A refused grid hands out no record: there is nothing behind one.
TEST_F(DynamicMeshTest, GridsThatCannotBeMadeAreRefused) {
  struct Case {
    const char* what;
    int columns, rows;
    checksum32 material;
    bool out_of_memory = false;
  };
  // 200 by 200 needs 199 column pairs of 400 indices plus 198 joins of 2, which is 79,996 indices.
  // 70000 by 70000 is 4.9 billion records, past 2^32.
  const Case cases[] = {
      {"one column", 1, 5, kAlpha},
      {"one row", 5, 1, kAlpha},
      {"79,996 indices", 200, 200, kAlpha},
      {"a product past 32 bits", 70000, 70000, kAlpha},
      {"a material that is not loaded", 2, 2, 77},
      {"no memory", 3, 3, kAlpha, true},
  };
  for (const Case& c : cases) {
    GridMesh grid;
    if (c.out_of_memory) {
      // With allocation switched to this allocator, Setup's allocation fails. The allocator is
      // released before the checks and the retry.
      ASSERT_TRUE(Mem::UseAllocator(Crc::GenerateCRCFromString("no such allocator")));
    }
    EXPECT_FALSE(grid.Setup(1.0f, 1.0f, c.columns, c.rows, c.material)) << c.what;
    if (c.out_of_memory) Mem::ReleaseAllocator();
    EXPECT_EQ(grid.GetMesh(), nullptr) << c.what;
    EXPECT_EQ(grid.GetVertex(1, 0), nullptr) << c.what;
    EXPECT_EQ(grid.GetVertex(0, 0), nullptr) << c.what;
    // After any refusal, no column count and no record capacity are kept.
    EXPECT_EQ(grid.GetNumColumns(), 0) << c.what;
    EXPECT_EQ(grid.GetVertexCapacity(), 0) << c.what;
    // Refused for its memory only, the grid can still be made.
    if (c.out_of_memory) {
      // This retry succeeds, so a refusal leaves nothing behind that blocks a later Setup.
      EXPECT_TRUE(grid.Setup(1.0f, 1.0f, c.columns, c.rows, c.material));
    }
  }
  DynamicMesh mesh;
  // 65536 vertices or indices is one more than a 16-bit index can hold, and either is refused.
  EXPECT_FALSE(mesh.Setup(65536, 4, Gfx::Mesh::kTriangles, kAlpha));
  EXPECT_FALSE(mesh.Setup(4, 65536, Gfx::Mesh::kTriangles, kAlpha));
}

// The records keep their addresses for the mesh's life, so a mesh is set up once.
TEST_F(DynamicMeshTest, ASecondSetupIsRefusedAndChangesNothing) {
  GridMesh grid;
  ASSERT_TRUE(grid.Setup(1.0f, 1.0f, 3, 4, kAlpha));
  DynamicMesh::Vertex* corner = grid.GetVertex(2, 3);
  const Gfx::WiiMesh* mesh = grid.GetMesh();
  EXPECT_FALSE(grid.Setup(1.0f, 1.0f, 5, 5, kAlpha));
  EXPECT_EQ(grid.GetVertex(2, 3), corner);
  EXPECT_EQ(grid.GetVertex(4, 4), nullptr);
  EXPECT_EQ(grid.GetMesh(), mesh);
  // A 3 by 4 grid keeps 2 column pairs of 2 * 4 indices plus one join of 2, which is 18.
  EXPECT_EQ(grid.GetNumIndicesInUse(), 2 * 1 + 2 * 4 * 2);

  DynamicMesh plain;
  ASSERT_TRUE(plain.Setup(4, 6, Gfx::Mesh::kTriangles, kAlpha));
  EXPECT_FALSE(plain.Setup(400, 600, Gfx::Mesh::kTriangles, kAlpha));
  EXPECT_EQ(plain.GetVertexCapacity(), 4);
  EXPECT_EQ(plain.GetIndexCapacity(), 6);
}

TEST_F(DynamicMeshTest, RecordsAreCopiedByIndexWithTheirNormals) {
  DynamicMesh mesh;
  ASSERT_TRUE(mesh.Setup(2, 4, Gfx::Mesh::kTriangles, kTwoChannels));
  DynamicMesh::Vertex* vertices = mesh.GetVertices();
  vertices[0] = {P(1, 2, 3), P(0, 0, 1), {1.5f, 0.0f, 1.0f, 0.5f}, 0.25f, 0.75f};
  vertices[1] = {P(4, 5, 6), P(1, 0, 0), {0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0.0f};
  const uint16_t indices[] = {1, 0, 9, 1};  // 9 is past the records: skipped
  std::copy(std::begin(indices), std::end(indices), mesh.GetIndices());
  mesh.SetNumVerticesInUse(2);
  mesh.SetNumIndicesInUse(4);
  mesh.Update(Math::Matrix());
  ASSERT_TRUE(PreRender(mesh));
  const Gfx::WiiMesh& wii = *mesh.GetMesh();
  // 28 bytes cover position, normal and colour, plus 8 bytes of u and v for each of the two
  // channels.
  EXPECT_EQ(wii.GetStride(), 28u + 2u * 8u);
  // Index 9 is dropped, so the records written are 1, 0, 1. Three vertices make one triangle.
  ASSERT_EQ(wii.GetNumVertices(), 3);
  EXPECT_EQ(wii.GetNumPrimitives(), 1);
  const std::vector<Support::EffectVertex> written = Support::WrittenVertices(wii);
  Support::ExpectNear3(written[0].position, P(4, 5, 6));
  // Written vertex 1 comes from index 0, so it carries record 0's normal.
  Support::ExpectNear3(written[1].normal, P(0, 0, 1));
  EXPECT_EQ(Bytes::LoadBE32(written[1].color), 0x7E00FF7Fu);
  // The second channel repeats the record's single u and v.
  EXPECT_EQ(written[1].uvs[1], (std::pair<float, float>{0.25f, 0.75f}));
  Support::ExpectNear3(written[2].position, P(4, 5, 6));
  const std::vector<Plat::Test::StoredRange> stored = Plat::Test::GetStoredRanges();
  ASSERT_EQ(stored.size(), 1u);
  // The vertex buffer is stored to memory once, covering exactly the vertices written.
  EXPECT_EQ(stored[0].start, wii.GetVertexBuffer());
  EXPECT_EQ(stored[0].bytes, 3u * wii.GetStride());
}

TEST_F(DynamicMeshTest, BoundsComeFromTheRecordsInUse) {
  DynamicMesh mesh;
  ASSERT_TRUE(mesh.Setup(4, 4, Gfx::Mesh::kTriangleStrip, kAlpha));
  Math::Matrix placed;
  placed[3] = P(10, 0, 0);
  mesh.Update(placed);
  // With no records in use, the bounds are a small box around the origin. The translation goes
  // only to the instance matrix, not to the bounds.
  Support::ExpectNear3(mesh.GetMesh()->GetBBox().max, P(0.0254f, 0.0254f, 0.0254f));
  Support::ExpectNear3(mesh.GetMesh()->GetBBox().min, P(-0.0254f, -0.0254f, -0.0254f));
  Support::ExpectNear3(mesh.GetInstance()->GetMatrix()[3], P(10, 0, 0));

  mesh.GetVertices()[0].position = P(-1, 2, 0);
  mesh.GetVertices()[1].position = P(3, 0, -4);
  mesh.SetNumVerticesInUse(2);
  mesh.Update(placed);
  // The bounds take each axis's minimum and maximum over the two records in use, and the object's
  // box matches them.
  Support::ExpectNear3(mesh.GetMesh()->GetBBox().min, P(-1, 0, -4));
  Support::ExpectNear3(mesh.GetMesh()->GetObject()->GetBBox().max, P(3, 2, 0));
}

TEST_F(DynamicMeshTest, WithoutIndicesInUseNothingIsDrawnOrWritten) {
  DynamicMesh mesh;
  ASSERT_TRUE(mesh.Setup(4, 4, Gfx::Mesh::kTriangleStrip, kAlpha));
  mesh.Update(Math::Matrix());
  const uint8_t* buffer = mesh.GetMesh()->GetVertexBuffer();
  EXPECT_FALSE(PreRender(mesh));
  // A hidden mesh keeps its buffer and stores nothing.
  EXPECT_EQ(mesh.GetMesh()->GetVertexBuffer(), buffer);
  EXPECT_TRUE(Plat::Test::GetStoredRanges().empty());
}

TEST_F(DynamicMeshTest, AnEditedRecordShowsAtTheNextDraw) {
  GridMesh grid;
  ASSERT_TRUE(grid.Setup(1.0f, 1.0f, 2, 2, kAlpha));
  grid.Update(Math::Matrix());
  DynamicMesh::Vertex* vertex = grid.GetVertex(1, 1);
  ASSERT_TRUE(PreRender(grid));
  const uint8_t* first = grid.GetMesh()->GetVertexBuffer();
  vertex->position.y = 0.5f;
  vertex->color.a = 0.0f;
  ASSERT_TRUE(PreRender(grid));
  // Each draw writes into a different buffer from the one before.
  EXPECT_NE(grid.GetMesh()->GetVertexBuffer(), first);
  const std::vector<Support::EffectVertex> written = Support::WrittenVertices(*grid.GetMesh());
  EXPECT_EQ(written[3].position.y, 0.5f);  // index 3 is record 3
  EXPECT_EQ(written[3].color[3], 0);
  // The record keeps its address across draws, so a pointer taken before drawing stays valid.
  EXPECT_EQ(grid.GetVertex(1, 1), vertex);
}

}  // namespace
