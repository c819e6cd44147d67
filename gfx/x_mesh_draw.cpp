// Drawing a console mesh: the material cache, the skinning palette, the vertex description
// and the draw itself, and the state a mesh puts back for the next one.

#include "core/bytes.h"
#include "gfx/bone.h"
#include "gfx/skeleton.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_material.h"
#include "gfx/x_mesh.h"
#include "gfx/x_render_states.h"
#include "platform/gx.h"
#include "platform/mtx.h"

namespace Gfx {

namespace Gx = Plat::Gx;

namespace {

constexpr uint32_t kVertexFormat = 0;
constexpr uint32_t kNoTint = 0xFFFFFFFF;
constexpr uint32_t kMaxInfluences = 4;
constexpr uint32_t kInfluenceSize = 8;  // u32 bone index, f32 weight

bool has(uint32_t flags, uint32_t flag) { return (flags & flag) != 0; }

// The material's blocks are what the console back end makes; it makes no other kind.
WiiMaterial& wii_material(Material* material) { return *static_cast<WiiMaterial*>(material); }

Gx::Attr uv_attr(int set) { return static_cast<Gx::Attr>(static_cast<int>(Gx::Attr::Tex0) + set); }

// Colour attributes: RGB565 in two bytes, or RGBA8 in four.
void describe_color(Gx::Attr attr, bool rgb565) {
  if (rgb565) {
    Gx::SetVtxAttrFmt(kVertexFormat, attr, Gx::CompCount::Three, Gx::CompType::Rgb565, 0);
  } else {
    Gx::SetVtxAttrFmt(kVertexFormat, attr, Gx::CompCount::Four, Gx::CompType::Rgba8, 0);
  }
}

// The sum of the weighted skinning matrices of the entry's bones; a bone the skeleton lacks
// adds nothing.
Math::Matrix blend_influences(const uint8_t* entry, const Skeleton& skeleton) {
  const Math::Vector zero(0.0f, 0.0f, 0.0f, 0.0f);
  Math::Matrix blended(zero, zero, zero, zero);
  const uint32_t influences = Bytes::LoadBE32(entry);
  for (uint32_t k = 0; k < influences && k < kMaxInfluences; ++k) {
    const uint8_t* influence = entry + 4 + k * kInfluenceSize;
    const Bone* bone = skeleton.GetBone(static_cast<int>(Bytes::LoadBE32(influence)));
    if (bone == nullptr) continue;
    const float weight = Bytes::LoadBEF32(influence + 4);
    const Math::Matrix& m = bone->GetSkinningMatrix();
    for (int row = 0; row < 4; ++row) {
      const Math::Vector& r = m[row];
      blended[row] += Math::Vector(r.x * weight, r.y * weight, r.z * weight, r.w * weight);
    }
  }
  return blended;
}

}  // namespace

void WiiMesh::Render(Skeleton* skeleton, int light_count) {
  if (GetNumPrimitives() <= 0 || !HasMaterial()) return;
  restore_previous_mesh_state();
  const bool tinted = g_Manager3D->GetCurrentTint() != kNoTint;
  apply_material(light_count, tinted);
  Gx::ClearVtxDesc();
  if (is_skinned()) {
    if (skeleton == nullptr) return;
    Gx::SetVtxDesc(Gx::Attr::PnMtxIdx, Gx::AttrType::Direct);
    load_skinning_palette(*skeleton);
  }
  describe_vertex();
  if (GetDisplayList() != nullptr) {
    Gx::CallDisplayList(GetDisplayList(), GetDisplayListSize());
  } else {
    render_immediate(skeleton);
  }
  restore_after_draw(tinted);
}

// An intensity-map material reprograms light 0 and the ambient colour; a skinned mesh
// overwrites the hardware's matrices.
void WiiMesh::restore_previous_mesh_state() const {
  RenderStates& states = g_RenderStates;
  if (states.previous_mesh_flags[0] != 0 && !has(GetMaterial()->GetFlags(), Material::kFlagIntensityMap)) {
    g_Manager3D->UpdateAmbientLight();
    Gx::LightObj& light = g_WiiManager3D->GetLight(0);
    Gx::InitLightColor(light, states.light0_color);
    Gx::LoadLightObjImm(light, 1);
  }
  if (states.previous_mesh_flags[1] != 0 && !is_skinned()) {
    g_Manager3D->SetMatrix(MatrixType::World, states.world, true);
    g_Manager3D->SetMatrix(MatrixType::View, states.view, true);
  }
}

// Applying a material is a long run of commands: a run of meshes that shares material,
// light count and colour format applies it once, unless a tint or the material itself asks
// for it every time.
void WiiMesh::apply_material(int light_count, bool tinted) const {
  RenderStates& states = g_RenderStates;
  Material* material = GetMaterial();
  const uint32_t flags = GetFlags();
  const bool vertex_colors = has(flags, kFlagColor) && !has(flags, kFlagColor565);
  const bool forced = has(material->GetFlags(), Material::kFlagIntensityMap | Material::kFlagDepthOnly) ||
                      (material->GetAnimFlags() & Material::kAnimUV) != 0;
  const bool cached = !tinted && states.tinted == 0 && states.last_material == material &&
                      states.last_light_count == light_count && (states.vertex_color != 0) == vertex_colors;
  if (cached && !forced) return;
  wii_material(material).ApplyStateChanges(light_count, vertex_colors);
  states.last_material = material;
  states.last_light_count = light_count;
  states.vertex_color = vertex_colors ? 1 : 0;
  states.tinted = tinted ? 1 : 0;
}

// Palette entry i goes to matrix slot i, which is what the display list's matrix-index
// byte of a vertex names.
void WiiMesh::load_skinning_palette(const Skeleton& skeleton) const {
  const Math::Matrix model_view = g_RenderStates.world * g_RenderStates.view;
  for (uint32_t i = 0; i < GetNumPaletteEntries(); ++i) {
    const Math::Matrix placed = blend_influences(GetPalette() + i * kPaletteEntrySize, skeleton) * model_view;
    Plat::Mtx::Matrix34 position;
    ToColumnMatrix(placed, position);
    Plat::Mtx::Matrix34 normal;
    Plat::Mtx::InvXpose(position, normal);
    Gx::LoadPosMtxImm(position, Gx::kPnMtx0 + i);
    Gx::LoadNrmMtxImm(normal, Gx::kPnMtx0 + i);
  }
}

// Every attribute is indexed with 16 bits into the one interleaved array.
void WiiMesh::describe_vertex() const {
  const uint32_t flags = GetFlags();
  const uint8_t* base = GetVertexArray();
  const uint32_t bytes = static_cast<uint32_t>(GetNumVertices()) * GetStride();
  const auto indexed = [&](Gx::Attr attr, uint32_t offset) {
    Gx::SetVtxDesc(attr, Gx::AttrType::Index16);
    Gx::SetArray(attr, base + offset, static_cast<uint8_t>(GetStride()), bytes > offset ? bytes - offset : 0);
  };

  indexed(Gx::Attr::Position, 0);
  Gx::SetVtxAttrFmt(kVertexFormat, Gx::Attr::Position, Gx::CompCount::Three, Gx::CompType::F32, 0);
  if (has(flags, kFlagNormal)) {
    indexed(Gx::Attr::Normal, GetNormalOffset());
    if (has(flags, kFlagPackedNormal)) {
      Gx::SetVtxAttrFmt(kVertexFormat, Gx::Attr::Normal, Gx::CompCount::Three, Gx::CompType::S8, 6);
    } else {
      Gx::SetVtxAttrFmt(kVertexFormat, Gx::Attr::Normal, Gx::CompCount::Three, Gx::CompType::F32, 0);
    }
  }
  if (has(flags, kFlagColor)) {
    const bool rgb565 = has(flags, kFlagColor565);
    indexed(Gx::Attr::Color0, GetColorOffset());
    describe_color(Gx::Attr::Color0, rgb565);
    if (HasSecondColor(GetMaterial())) {
      indexed(Gx::Attr::Color1, GetColorOffset() + (rgb565 ? 2u : 4u));
      describe_color(Gx::Attr::Color1, rgb565);
    }
  }
  for (int set = 0; set < GetNumUVSets(); ++set) {
    indexed(uv_attr(set), GetUVOffset(set));
    Gx::SetVtxAttrFmt(kVertexFormat, uv_attr(set), Gx::CompCount::Two, Gx::CompType::F32, 0);
  }
}

void WiiMesh::restore_after_draw(bool tinted) const {
  RenderStates& states = g_RenderStates;
  const uint32_t material_flags = GetMaterial()->GetFlags();
  if (has(material_flags, Material::kFlagNoDepth)) {
    g_Manager3D->EnableZTest(true);
    g_Manager3D->EnableZWrite(true);
  }
  if (states.texture_matrix != 0) {
    for (uint8_t coord = 0; coord < Gx::kMaxTexCoords; ++coord) {
      Gx::SetTexCoordGen2(coord, Gx::TexGenType::Mtx2x4, Gx::TexGenSrc::Tex0, Gx::kIdentityTexMtx, false,
                          Gx::kIdentityPostTexMtx);
    }
    states.texture_matrix = 0;
  }
  states.previous_mesh_flags[0] = has(material_flags, Material::kFlagIntensityMap) ? 1 : 0;
  states.previous_mesh_flags[1] = is_skinned() ? 1 : 0;
  if (has(material_flags, Material::kFlagDepthOnly)) Gx::SetColorUpdate(true);
  if (tinted || has(material_flags, Material::kFlagIntensityMap)) {
    Gx::SetChanAmbColor(Gx::Channel::Color0A0, states.ambient_color);
  }
}

// Run-time geometry always carries a colour; every attribute of vertex v reads element v.
void WiiMesh::render_immediate(Skeleton*) {
  const int32_t primitives = GetNumPrimitives();
  Gx::Primitive primitive = Gx::Primitive::TriangleStrip;
  int64_t vertices = 0;
  switch (GetImmediateKind()) {
    case kTriangleStrip:
      vertices = int64_t{primitives} + 2;
      break;
    case kTriangles:
      primitive = Gx::Primitive::Triangles;
      vertices = int64_t{primitives} * 3;
      break;
    case kQuads:
      primitive = Gx::Primitive::Quads;
      vertices = int64_t{primitives} * 4;
      break;
    default:
      return;
  }
  // Indices past the buffer would read memory that is not the mesh's.
  if (primitives <= 0 || vertices > GetNumVertices() || vertices > 0xFFFF) return;
  const bool normal = has(GetFlags(), kFlagNormal);
  const bool second_color = HasSecondColor(GetMaterial());
  Gx::Begin(primitive, kVertexFormat, static_cast<uint16_t>(vertices));
  for (uint16_t v = 0; v < vertices; ++v) {
    Gx::Position1x16(v);
    if (normal) Gx::Normal1x16(v);
    Gx::Color1x16(v);
    if (second_color) Gx::Color1x16(v);
    for (int set = 0; set < GetNumUVSets(); ++set) Gx::TexCoord1x16(v);
  }
  Gx::End();
}

}  // namespace Gfx
