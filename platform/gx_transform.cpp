/*
 * Carries one vertex from model space to clip space and computes its lit colours and texture
 * coordinates. TransformVertex picks a matrix slot and transforms the position through that slot's
 * position matrix and then the projection. It normalises the normal through the slot's normal
 * matrix and passes both to LightVertex. Each texture coordinate is then generated either from the
 * lit colours or through the texture and post matrices. A matrix slot outside kMatrixSlots panics
 * instead of being read.
 */
#include "platform/gx_transform.h"

#include <cmath>

#include "platform/gx_lighting.h"
#include "platform/os.h"

namespace Plat::Gx {

namespace {

bool described(const State& state, Attr attr) {
  return state.vtx_desc[static_cast<uint32_t>(attr)] != AttrType::None;
}

// Callers test the identity sentinels before calling this, so only real slots reach the check.
uint32_t checked_slot(uint32_t slot) {
  if (slot >= kMatrixSlots) Os::Panic(__FILE__, __LINE__, "Draw: matrix index %u names no matrix slot", slot);
  return slot;
}

// Uses only the 3x3 part and ignores the translation column, as normals need.
void rotate(const Mtx::Matrix34 m, const float v[3], float out[3]) {
  for (int row = 0; row < 3; ++row) out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
}

// The view position is taken with w = 1, so column 3 is added in.
void project(const Mtx::Matrix44 p, const float view[3], float clip[4]) {
  for (int row = 0; row < 4; ++row) {
    clip[row] = p[row][0] * view[0] + p[row][1] * view[1] + p[row][2] * view[2] + p[row][3];
  }
}

// A zero-length normal stays zero instead of being divided by zero.
void view_normal(const Mtx::Matrix34 m, const float normal[3], float out[3]) {
  rotate(m, normal, out);
  const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  if (length > 0.0f) {
    for (int i = 0; i < 3; ++i) out[i] /= length;
  }
}

// Position and normal sources give all three components, and texture sets give (s, t, 1). Because
// the subtraction is unsigned, any source that does not map to a set below kMaxTexCoords gives (0,
// 0, 1).
void source_of(const TexCoordGen& gen, const Vertex& vertex, float in[3]) {
  if (gen.source == TexGenSrc::Position || gen.source == TexGenSrc::Normal) {
    const float* v = gen.source == TexGenSrc::Position ? vertex.position : vertex.normal;
    for (int i = 0; i < 3; ++i) in[i] = v[i];
    return;
  }
  const auto set = static_cast<uint32_t>(gen.source) - static_cast<uint32_t>(TexGenSrc::Tex0);
  in[0] = set < kMaxTexCoords ? vertex.tex_coord[set][0] : 0.0f;
  in[1] = set < kMaxTexCoords ? vertex.tex_coord[set][1] : 0.0f;
  in[2] = 1.0f;
}

// (s, t, q) through the generation's matrix; identity leaves (s, t, 1).
void first_matrix(const State& state, const Vertex& vertex, uint32_t coord, float out[3]) {
  const TexCoordGen& gen = state.tex_gens[coord];
  float in[3];
  source_of(gen, vertex, in);
  const auto index_attr = static_cast<Attr>(static_cast<uint32_t>(Attr::Tex0MtxIdx) + coord);
  // A per-vertex texture matrix index, when the descriptor holds one, overrides the generation's
  // own matrix.
  const uint32_t slot = described(state, index_attr) ? vertex.tex_matrix_index[coord] : gen.matrix;
  out[0] = in[0];
  out[1] = in[1];
  // q starts at 1 even for position and normal sources, so a 2x4 generation rewrites only s and t,
  // while a 3x4 one also rewrites q.
  out[2] = 1.0f;
  if (slot == kIdentityTexMtx) return;
  const Mtx::Matrix34& m = state.tex_matrices[checked_slot(slot)];
  const int rows = gen.type == TexGenType::Mtx3x4 ? 3 : 2;
  for (int row = 0; row < rows; ++row) {
    out[row] = m[row][0] * in[0] + m[row][1] * in[1] + m[row][2] * in[2] + m[row][3];
  }
}

void post_matrix(const State& state, const TexCoordGen& gen, float st[3]) {
  if (gen.normalize) {
    const float length = std::sqrt(st[0] * st[0] + st[1] * st[1] + st[2] * st[2]);
    if (length > 0.0f) {
      for (int i = 0; i < 3; ++i) st[i] /= length;
    }
  }
  if (gen.post_matrix == kIdentityPostTexMtx) return;
  const Mtx::Matrix34& m = state.post_matrices[checked_slot(gen.post_matrix)];
  float out[3];
  for (int row = 0; row < 3; ++row) {
    out[row] = m[row][0] * st[0] + m[row][1] * st[1] + m[row][2] * st[2] + m[row][3];
  }
  for (int i = 0; i < 3; ++i) st[i] = out[i];
}

void generate(const State& state, const Vertex& vertex, const float colors[2][4],
              uint32_t coord, float out[3]) {
  const TexCoordGen& gen = state.tex_gens[coord];
  // Colour generation takes the first two parts of a lit colour as s and t (Color1 picks the
  // second colour, any other source the first) and skips both matrices.
  if (gen.type == TexGenType::FromColor) {
    const float* color = colors[gen.source == TexGenSrc::Color1 ? 1 : 0];
    out[0] = color[0];
    out[1] = color[1];
    out[2] = 1.0f;
    return;
  }
  first_matrix(state, vertex, coord, out);
  post_matrix(state, gen, out);
}

}  // namespace

void TransformVertex(const State& state, const Vertex& vertex, ClipVertex& out) {
  // The per-vertex index is used only when the descriptor includes PnMtxIdx; the same slot serves
  // both the position and the normal matrix.
  const uint32_t slot = checked_slot(described(state, Attr::PnMtxIdx) ? vertex.matrix_index : state.current_matrix);
  float view[3];
  Mtx::MultVec(state.pos_matrices[slot], vertex.position, view);
  project(state.projection, view, out.clip);
  float normal[3];
  view_normal(state.nrm_matrices[slot], vertex.normal, normal);
  // LightVertex fills out.color, which the coordinate generation below reads, so lighting has to
  // come first.
  LightVertex(state, view, normal, vertex.color, out.color);
  for (uint32_t coord = 0; coord < state.num_tex_gens && coord < kMaxTexCoords; ++coord) {
    generate(state, vertex, out.color, coord, out.tex[coord]);
  }
}

}  // namespace Plat::Gx
