/*
 * Tests how the Wii mesh reader turns mesh flags into a vertex stride and attribute offsets, where
 * it finds each mesh's vertices, palette and display list inside the model file, how it resolves
 * materials, which malformed meshes make it refuse the whole model, and how custom vertex buffers
 * alternate. MeshTest writes a file from mesh descriptions, with a layout recording where each
 * part went, and reads it with Pip. locate recovers the file's base address from a mesh record, so
 * offset_of can compare reader pointers with the layout. Two parameterised suites drive the layout
 * table and the refusal cases.
 */
#include "gfx/x_mesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gfx/material.h"
#include "gfx/model.h"
#include "gfx/object.h"
#include "platform/gx_fifo.h"
#include "tests/support/model_disc.h"

namespace {

using Gfx::Material;
using Gfx::WiiMesh;
using GfxTool::ModelMeshDesc;
using GfxTool::ModelObjectDesc;
using Support::MaterialDesc;

constexpr uint32_t kPlain = 100;         // no second colour
constexpr uint32_t kIntensity = 101;     // intensity map: a second colour
constexpr uint32_t kIntensitySpec = 102; // intensity map with specular: none

// Three materials that differ only in flags; each has its own name checksum so a by-name lookup
// can tell them apart.
std::vector<MaterialDesc> materials() {
  MaterialDesc plain;
  plain.checksum = kPlain;
  plain.name_checksum = 1100;
  MaterialDesc intensity = plain;
  intensity.checksum = kIntensity;
  intensity.name_checksum = 1101;
  intensity.flags = Material::kFlagIntensityMap;
  MaterialDesc both = plain;
  both.checksum = kIntensitySpec;
  both.name_checksum = 1102;
  both.flags = Material::kFlagIntensityMap | Material::kFlagSpecular;
  return {plain, intensity, both};
}

class MeshTest : public Support::ModelDiscTest {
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

  // Builds a model of one object holding the meshes; false when refused.
  bool Load(const std::vector<ModelMeshDesc>& meshes) {
    ModelObjectDesc object = Support::ModelObject(7);
    object.meshes = meshes;
    // The layout is filled while writing, giving the expected offsets of every mesh part.
    file = Support::ModelFile(materials(), {object}, &layout);
    model = std::make_unique<Gfx::Model>();
    return Pip(*model, file, &zone);
  }

  WiiMesh* mesh(int index = 0) {
    int i = 0;
    // Walks object 0's mesh list in order and returns null past the end. The cast assumes every
    // mesh this reader builds is a WiiMesh.
    for (Gfx::Mesh* m : model->GetObjectByIndex(0)->GetMeshes()) {
      if (i++ == index) return static_cast<WiiMesh*>(m);
    }
    return nullptr;
  }

  // Meaningful only after locate has set mesh_base_; otherwise the offset is from null.
  size_t offset_of(const uint8_t* p) const { return static_cast<size_t>(p - data()); }
  const uint8_t* data() const { return mesh_base_; }

  // Where the file lies: the mesh record's address less its offset.
  void locate(WiiMesh* m, size_t index) { mesh_base_ = m->GetRecord() - layout.meshes[index].record; }

  Gfx::MaterialLib zone;
  std::unique_ptr<Gfx::Model> model;
  std::vector<uint8_t> file;
  GfxTool::ModelLayout layout;
  const uint8_t* mesh_base_ = nullptr;
};

// ---- Layout ----

struct LayoutCase {
  // Inputs (flags, skinning, UV sets, material) and the stride, offsets and UV end expected from
  // them.
  uint32_t flags;
  int16_t skinning;
  uint8_t sets;
  uint32_t material;
  uint32_t stride;
  uint8_t matrix_index;
  uint8_t normal;
  uint8_t color;
  std::vector<uint8_t> uvs;
  uint8_t uv_end;
};

class MeshLayoutTest : public MeshTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(MeshLayoutTest, StrideAndOffsetsFollowTheFlags) {
  const LayoutCase& c = GetParam();
  ModelMeshDesc desc = Support::ModelMesh(c.material, c.flags);
  desc.skinning = c.skinning;
  desc.uv_sets = c.sets;
  // A second colour is written only for the intensity material when the colour flag is set,
  // matching the rows that expect it.
  desc.second_color = c.material == kIntensity && (c.flags & GfxTool::kModelMeshFlagColor) != 0;
  // A skinned mesh needs at least one palette entry.
  if (c.skinning > 0) desc.palette.push_back({});
  // The writer's own stride must agree before the reader is checked against the same figure.
  ASSERT_EQ(GfxTool::ModelVertexStride(desc), c.stride);
  ASSERT_TRUE(Load({desc}));
  WiiMesh* m = mesh();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetStride(), c.stride);
  EXPECT_EQ(m->GetMatrixIndexOffset(), c.matrix_index);
  EXPECT_EQ(m->GetNormalOffset(), c.normal);
  EXPECT_EQ(m->GetColorOffset(), c.color);
  for (size_t i = 0; i < c.uvs.size(); ++i) EXPECT_EQ(m->GetUVOffset(static_cast<int>(i)), c.uvs[i]) << i;
  EXPECT_EQ(m->GetUVEndOffset(), c.uv_end);
  locate(m, 0);
  EXPECT_EQ(offset_of(m->GetVertexArray()), layout.meshes[0].vertices);
  EXPECT_EQ(offset_of(m->GetDisplayList()), layout.meshes[0].display_list);
}

// Offsets add up field by field. For example, 0x048 with skinning and two sets gives position 12,
// matrix index 1 byte at 12, normal 12 bytes at 13, colour 4 bytes at 25, and UVs of 8 bytes at 29
// and 37, for a stride of 45. With 0x800 each colour takes 2 bytes. 0x002 adds 12 bytes after the
// UVs, so eight sets end at 32 + 64 = 96 and the stride is 108.
INSTANTIATE_TEST_SUITE_P(
    Flags, MeshLayoutTest,
    testing::Values(
        LayoutCase{0, 0, 0, kPlain, 12, 0, 0, 0, {}, 12},
        LayoutCase{0x008, 0, 1, kPlain, 32, 0, 12, 0, {24}, 32},                // after the normal
        LayoutCase{0, 1, 1, kPlain, 21, 12, 0, 0, {13}, 21},                    // after the matrix index
        LayoutCase{0x048, 1, 2, kPlain, 45, 12, 13, 25, {29, 37}, 45},
        LayoutCase{0x840, 0, 1, kPlain, 22, 0, 0, 12, {14}, 22},                // RGB565
        LayoutCase{0x840, 0, 1, kIntensity, 24, 0, 0, 12, {16}, 24},            // two RGB565
        LayoutCase{0x040, 0, 1, kIntensitySpec, 24, 0, 0, 12, {16}, 24},        // specular: one colour
        LayoutCase{0x04A, 0, 8, kIntensity, 108, 0, 12, 24, {32, 40, 48, 56, 64, 72, 80, 88}, 96},
        LayoutCase{0x008, 0, 0, kIntensity, 24, 0, 12, 0, {}, 24},              // no colour: no second
        LayoutCase{0x002, 0, 0, kPlain, 24, 0, 0, 0, {}, 12}));

TEST_F(MeshTest, WithoutAPaletteTheListFollowsTheVerticesAtTheNext32ByteBoundary) {
  // Five vertices of 12 bytes end 60 bytes after the record; two meshes, so the second's
  // record shows where the first one's data ends.
  ASSERT_TRUE(Load({Support::ModelMesh(kPlain, 0, 5), Support::ModelMesh(kPlain, 0, 1)}));
  WiiMesh* first = mesh(0);
  locate(first, 0);
  const size_t vertices = layout.meshes[0].vertices;
  const size_t list = offset_of(first->GetDisplayList());
  // The list must start on a 32-byte boundary and within 32 bytes after the 5 × 12 = 60 bytes of
  // vertices.
  EXPECT_EQ(list % 32, 0u);
  EXPECT_LT(list - (vertices + 60), 32u);
  EXPECT_EQ(first->GetPalette(), nullptr);
  // The second mesh's record begins where the first mesh's data ends, and that end is 4-aligned.
  EXPECT_EQ(offset_of(mesh(1)->GetRecord()), layout.meshes[0].end);
  EXPECT_EQ(layout.meshes[0].end % 4, 0u);
}

TEST_F(MeshTest, APaletteLiesAtThe4ByteBoundaryAfterTheVertices) {
  ModelMeshDesc skinned = Support::ModelMesh(kPlain, 0, 3);
  // Three 13-byte vertices take 39 bytes, so the palette is padded to vertices + 40.
  skinned.skinning = 1;  // 13-byte vertices: the palette needs padding
  // Two entries: the first splits two influences at 0.5 each, and the second is default.
  skinned.palette = {{2, {0, 1, 0, 0}, {0.5f, 0.5f, 0.0f, 0.0f}}, {}};
  skinned.draws[0].palette_entries = {0, 1, 1};
  ASSERT_TRUE(Load({skinned}));
  WiiMesh* m = mesh();
  locate(m, 0);
  EXPECT_EQ(offset_of(m->GetPalette()), layout.meshes[0].palette);
  EXPECT_EQ(layout.meshes[0].palette, layout.meshes[0].vertices + 40);
  EXPECT_EQ(m->GetNumPaletteEntries(), 2u);
  EXPECT_EQ(offset_of(m->GetDisplayList()), layout.meshes[0].display_list);
}

TEST_F(MeshTest, AMaterialIsFoundByIdOrByNameAndAnUnknownOneLeavesNone) {
  // 1101 is the name checksum of the intensity material, so the by-name flag must make the reader
  // match names rather than checksums.
  ModelMeshDesc by_name = Support::ModelMesh(1101, GfxTool::kModelMeshFlagByName);
  // 555 matches no checksum, so this mesh keeps no material.
  ModelMeshDesc unknown = Support::ModelMesh(555);
  ASSERT_TRUE(Load({Support::ModelMesh(kPlain), by_name, unknown}));
  EXPECT_EQ(mesh(0)->GetMaterial(), zone.GetMaterialByChecksum(kPlain));
  EXPECT_EQ(mesh(1)->GetMaterial(), zone.GetMaterialByChecksum(kIntensity));
  WiiMesh* lost = mesh(2);
  EXPECT_FALSE(lost->HasMaterial());
  // A mesh without a material still answers the material-dependent queries with the defaults
  // checked below.
  EXPECT_FALSE(lost->UsesAlpha());
  EXPECT_EQ(lost->GetNumLights(), 0);
  EXPECT_EQ(lost->GetZPush(), 0);
  // It stays in its object.
  EXPECT_EQ(lost->GetObject(), model->GetObjectByIndex(0));
}

// ---- What the hardware cannot take ----

struct RefusalCase {
  // what labels the failing case; damage edits an otherwise valid mesh of four vertices.
  const char* what;
  void (*damage)(ModelMeshDesc& mesh);
};

class MeshRefusalTest : public MeshTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MeshRefusalTest, TheModelIsRefusedAndLetsGoOfItsBytes) {
  ModelMeshDesc desc = Support::ModelMesh(kPlain, 0, 4);
  GetParam().damage(desc);
  EXPECT_FALSE(Load({desc})) << GetParam().what;
  // After refusal nothing is left: no objects, no materials, and the zone no longer knows kPlain.
  EXPECT_EQ(model->GetNumObjects(), 0);
  EXPECT_EQ(model->GetNumMaterials(), 0u);
  EXPECT_EQ(zone.GetMaterialByChecksum(kPlain), nullptr);
  // The model is released first so that any reference it held would already be gone before the
  // count is read.
  model.reset();
  // Only the test's own reference is left on the file's bytes.
  EXPECT_EQ(References(LastFile()), 1u);
}

void draw_op(ModelMeshDesc& m, uint8_t byte1) {
  // The generated list is materialised so that one byte can be overwritten. Byte 0 holds the
  // command, as the SetCullMode case shows.
  m.display_list = GfxTool::ModelDisplayList(m);
  (*m.display_list)[1] = byte1;
}

// The cases mark limits the layout tests stay inside. Eight UV sets load but nine do not. An entry
// must have one to four influences. Index 4 is past the four vertices 0 to 3. A 6-byte list cuts
// the draw short. Padding must be zero. A matrix index of 1 is past a one-entry palette.
INSTANTIATE_TEST_SUITE_P(
    Damage, MeshRefusalTest,
    testing::Values(
        RefusalCase{"nine sets", [](ModelMeshDesc& m) { m.uv_sets = 9; }},
        RefusalCase{"eleven palette entries", [](ModelMeshDesc& m) { m.palette.resize(11); }},
        RefusalCase{"an entry of no influence", [](ModelMeshDesc& m) { m.palette = {{0}}; }},
        RefusalCase{"an entry of five influences", [](ModelMeshDesc& m) { m.palette = {{5}}; }},
        RefusalCase{"vertices past the file", [](ModelMeshDesc& m) { m.vertex_count = 1 << 20; }},
        RefusalCase{"a negative vertex count", [](ModelMeshDesc& m) { m.vertex_count = -1; }},
        RefusalCase{"a list past the file", [](ModelMeshDesc& m) { m.display_list_size = 4096; }},
        RefusalCase{"a palette past the file", [](ModelMeshDesc& m) { m.palette_count = 10; }},
        RefusalCase{"an index past the vertices",
                    [](ModelMeshDesc& m) { m.draws[0].vertices = {0, 1, 4}; }},
        RefusalCase{"lines", [](ModelMeshDesc& m) {
                      m.draws[0].primitive = Plat::Gx::Primitive::Lines; }},
        RefusalCase{"vertex format 1", [](ModelMeshDesc& m) { m.draws[0].vtx_format = 1; }},
        RefusalCase{"an unknown primitive", [](ModelMeshDesc& m) { draw_op(m, 0xF0); }},
        RefusalCase{"a command other than a draw", [](ModelMeshDesc& m) {
                      m.display_list = GfxTool::ModelDisplayList(m);
                      (*m.display_list)[0] = static_cast<uint8_t>(Plat::Gx::Fifo::Op::SetCullMode); }},
        RefusalCase{"a draw cut short by the list's size", [](ModelMeshDesc& m) { m.display_list_size = 6; }},
        RefusalCase{"bytes after the padding", [](ModelMeshDesc& m) {
                      m.display_list = GfxTool::ModelDisplayList(m);
                      // The list is padded to 32 bytes with zeros, and then its last byte is set
                      // non-zero.
                      m.display_list->resize(32, 0);
                      m.display_list->back() = 1; }},
        RefusalCase{"a matrix index past the palette", [](ModelMeshDesc& m) {
                      m.skinning = 1;
                      m.palette = {{1}};
                      m.draws[0].palette_entries = {0, 1, 0}; }}));

TEST_F(MeshTest, PaddingAndAnEmptyListAreTaken) {
  ModelMeshDesc empty = Support::ModelMesh(kPlain, 0, 3);
  // A mesh with no draws and a zero-size list is still accepted.
  empty.draws.clear();
  empty.display_list_size = 0;
  ModelMeshDesc strip = Support::ModelMesh(kPlain, 0, 4);
  // A strip and a quad draw together fill one 32-byte padded list.
  strip.draws[0] = {Plat::Gx::Primitive::TriangleStrip, 0, {0, 1, 2, 3}, {}};
  strip.draws.push_back({Plat::Gx::Primitive::Quads, 0, {3, 2, 1, 0}, {}});
  ASSERT_TRUE(Load({empty, strip}));
  EXPECT_EQ(mesh(0)->GetDisplayListSize(), 0u);
  EXPECT_EQ(mesh(1)->GetDisplayListSize(), 32u);
}

// ---- Custom vertex buffers ----

TEST_F(MeshTest, CustomBuffersAlternateAndFollowTheMaterial) {
  MaterialDesc lit;
  lit.checksum = 300;
  lit.flags = Material::kFlagLit | Material::kFlagIntensityMap;
  // The lit and intensity flags and the two static UV channels are what the custom buffer layout
  // follows.
  lit.num_static_uv_channels = 2;
  Gfx::MaterialLib lib;
  const std::vector<uint8_t> block = Support::WriteMaterialBlock({lit});
  const uint8_t* bytes = CountedModel(block);
  ASSERT_NE(lib.Pip(bytes, bytes + block.size(), Textures(), nullptr), nullptr);

  WiiMesh m;
  // With no material there is nothing to derive the layout from, so allocation fails.
  EXPECT_FALSE(m.AllocateCustomVertexBuffer(4, 2));  // no material yet
  m.SetMaterial(lib.GetMaterial(0));
  ASSERT_TRUE(m.AllocateCustomVertexBuffer(4, 2));
  // Normal 12, colour 24 and a second colour, then two sets.
  EXPECT_EQ(m.GetFlags(), 0x048u);
  EXPECT_EQ(m.GetNormalOffset(), 12);
  EXPECT_EQ(m.GetColorOffset(), 24);
  EXPECT_EQ(m.GetUVOffset(0), 32);
  EXPECT_EQ(m.GetUVOffset(1), 40);
  EXPECT_EQ(m.GetStride(), 48u);
  EXPECT_EQ(m.GetNumVertices(), 4);

  uint8_t* first = m.GetVertexBuffer();
  ASSERT_NE(first, nullptr);
  // The two buffers alternate, going 0, 1, 0, 1 with each advance.
  m.AdvanceVertexBuffer();
  uint8_t* second = m.GetVertexBuffer();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  m.AdvanceVertexBuffer();
  EXPECT_EQ(m.GetVertexBuffer(), first);
  m.AdvanceVertexBuffer();
  EXPECT_EQ(m.GetVertexBuffer(), second);
  first[0] = 1;
  // Writing to the first byte of one buffer and byte 4 × 48 − 1 = 191 of the other touches both
  // ends of a four-vertex buffer.
  second[4 * 48 - 1] = 2;  // each holds every vertex
}

TEST_F(MeshTest, AdvancingFromNoBufferSelectsBufferZero) {
  WiiMesh m;
  m.AdvanceVertexBuffer();
  EXPECT_EQ(m.GetVertexBuffer(), nullptr);  // buffer 0, which a mesh without buffers lacks
}

}  // namespace
