#include "gfx/dynamic_mesh.h"

#include "gfx/effect_instance.h"
#include "gfx/gfx3d.h"
#include "gfx/object_instance.h"
#include "gfx/shapes.h"
#include "gfx/x_mesh.h"

namespace Gfx {

namespace {

constexpr float kNewBoxReach = 0.0254f;

bool box_empty(const Bbox& box) { return box.min.x > box.max.x; }

void enclose_origin_reach(Bbox& box) {
  box.Enclose(Math::Vector(kNewBoxReach, kNewBoxReach, kNewBoxReach, 1.0f));
  box.Enclose(Math::Vector(-kNewBoxReach, -kNewBoxReach, -kNewBoxReach, 1.0f));
}

// The pre-render callback of a dynamic mesh's instance: writes the records when there is
// anything to draw.
bool pre_render_cb(void* data) {
  auto* mesh = static_cast<DynamicMesh*>(data);
  if (mesh->GetNumIndicesInUse() == 0 || mesh->GetMesh() == nullptr || box_empty(mesh->GetMesh()->GetBBox())) {
    return false;
  }
  mesh->FinalizeMeshes();
  return true;
}

}  // namespace

DynamicMesh::~DynamicMesh() { release(); }

bool DynamicMesh::Setup(int vertex_capacity, int index_capacity, int16_t primitive_type, checksum32 material) {
  // Once only: owners keep the records' addresses for the mesh's life.
  if (vertices_ != nullptr) return false;
  // The counts are 16-bit: anything larger would be cut and the arrays written past.
  if (vertex_capacity < 0 || vertex_capacity > kMaxCount || index_capacity < 0 || index_capacity > kMaxCount) {
    return false;
  }
  Material* found = g_Manager3D != nullptr ? g_Manager3D->GetMaterialByNameChecksum(material) : nullptr;
  if (found == nullptr) return false;
  vertex_capacity_ = static_cast<uint16_t>(vertex_capacity);
  index_capacity_ = static_cast<uint16_t>(index_capacity);
  material_ = found;
  // Shared: every mesh of the material draws both faces from now on.
  found->SetFlags(found->GetFlags() | Material::kFlagNoCull);
  found->MarkDirty();
  vertices_ = Mem::NewArray<Vertex>(vertex_capacity_ == 0 ? 1 : vertex_capacity_);
  indices_ = Mem::NewArray<uint16_t>(index_capacity_ == 0 ? 1 : index_capacity_);
  if (vertices_ != nullptr && indices_ != nullptr && AllocateMeshes(primitive_type) && allocate_render_objects()) {
    return true;
  }
  // A refused mesh holds nothing, as when it was made.
  release();
  return false;
}

void DynamicMesh::release() {
  free_render_objects();
  Mem::DeleteArray(vertices_);
  Mem::DeleteArray(indices_);
  vertices_ = nullptr;
  indices_ = nullptr;
  material_ = nullptr;
  vertex_capacity_ = index_capacity_ = vertices_in_use_ = indices_in_use_ = 0;
}

bool DynamicMesh::allocate_render_objects() {
  instance_ = NewEffectInstance(mesh_, pre_render_cb, this);
  return instance_ != nullptr;
}

void DynamicMesh::free_render_objects() {
  FreeMeshes();
  DeleteEffectInstance(instance_);
}

void DynamicMesh::Update(const Math::Matrix& matrix) {
  if (mesh_ != nullptr) {
    Bbox box = Bbox::Empty();
    for (uint16_t i = 0; i < vertices_in_use_ && i < vertex_capacity_; ++i) box.Enclose(vertices_[i].position);
    if (box_empty(box)) enclose_origin_reach(box);
    mesh_->SetBBox(box);
    if (mesh_->GetObject() != nullptr) mesh_->GetObject()->SetBounds(box);
  }
  if (instance_ != nullptr) instance_->SetMatrix(matrix);
}

// ---- Grid ----

bool GridMesh::Setup(float width, float depth, int columns, int rows, checksum32 material) {
  if (columns < 2 || rows < 2) return false;
  // In 64 bits: a grid far past the 16-bit limit must not wrap back under it.
  const int64_t vertices = static_cast<int64_t>(columns) * rows;
  const int64_t indices = 2 * static_cast<int64_t>(columns - 2) + 2 * static_cast<int64_t>(rows) * (columns - 1);
  if (vertices > kMaxCount || indices > kMaxCount) return false;
  if (!DynamicMesh::Setup(static_cast<int>(vertices), static_cast<int>(indices), Mesh::kTriangleStrip, material)) {
    return false;
  }
  // Only a grid that has its records has a size: GetVertex answers from it.
  columns_ = columns;
  rows_ = rows;
  fill_vertices(width, depth);
  fill_indices();
  SetNumVerticesInUse(static_cast<uint16_t>(vertices));
  SetNumIndicesInUse(static_cast<uint16_t>(indices));
  return true;
}

void GridMesh::fill_vertices(float width, float depth) {
  const float x_step = width / static_cast<float>(columns_ - 1);
  const float z_step = depth / static_cast<float>(rows_ - 1);
  const float u_step = 1.0f / static_cast<float>(columns_ - 1);
  const float v_step = 1.0f / static_cast<float>(rows_ - 1);
  Vertex* vertex = GetVertices();
  float x = -width / 2.0f;
  float u = 0.0f;
  for (int c = 0; c < columns_; ++c, x += x_step, u += u_step) {
    float z = -depth / 2.0f;
    float v = 0.0f;
    for (int r = 0; r < rows_; ++r, z += z_step, v += v_step, ++vertex) {
      vertex->position = Math::Vector(x, 0.0f, z, 1.0f);
      vertex->normal = Math::Vector(0.0f, 1.0f, 0.0f, 1.0f);
      vertex->color = g_White;
      vertex->u = u;
      vertex->v = v;
    }
  }
}

void GridMesh::fill_indices() {
  uint16_t* index = GetIndices();
  const auto record = [this](int c, int r) { return static_cast<uint16_t>(c * rows_ + r); };
  for (int c = 0; c + 1 < columns_; ++c) {
    for (int r = 0; r < rows_; ++r) {
      *index++ = record(c, r);
      *index++ = record(c + 1, r);
    }
    if (c + 2 < columns_) {
      // Repeating the last index and the next strip's first joins the strips with
      // degenerate triangles.
      *index = index[-1];
      ++index;
      *index++ = record(c + 1, 0);
    }
  }
}

DynamicMesh::Vertex* GridMesh::GetVertex(int column, int row) const {
  if (GetVertices() == nullptr || column < 0 || row < 0 || column >= columns_ || row >= rows_) return nullptr;
  return GetVertices() + column * rows_ + row;
}

}  // namespace Gfx
