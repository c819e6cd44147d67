#pragma once
// Meshes whose vertices live in main memory as editable records and are copied, through an
// index list, into the mesh's vertex buffer every time the mesh is drawn; the grid mesh is
// a flat, regular grid of them in the X-Z plane that game code deforms vertex by vertex.
// A record keeps its address for the mesh's life, and an edit shows at the next draw;
// edits that move vertices need an Update to correct the bounds. Counts are 16-bit: at
// most 65,535 vertices and indices. The platform part lives in x_dynamic_mesh.cpp.

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/color.h"
#include "gfx/material.h"

namespace Gfx {

class EffectVertexWriter;
class ObjectInstance;
class WiiMesh;

class DynamicMesh : public Mem::Allocated {
 public:
  static constexpr int kMaxCount = 0xFFFF;

  struct Vertex {
    Math::Vector position;
    Math::Vector normal;
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    float u;
    float v;
  };

  DynamicMesh() = default;
  // Render objects, the records and the index list; lets go of the material.
  virtual ~DynamicMesh();
  DynamicMesh(const DynamicMesh&) = delete;
  DynamicMesh& operator=(const DynamicMesh&) = delete;

  // Room for the records and indices, drawn as `primitive_type` (a Mesh immediate kind)
  // with the named material. False, holding nothing, for a count outside 0 to 65,535,
  // without the material or when memory runs out; false, changing nothing, on a mesh that
  // is set up already.
  bool Setup(int vertex_capacity, int index_capacity, int16_t primitive_type, checksum32 material);
  bool AllocateMeshes(int16_t primitive_type);
  void FreeMeshes();
  // The bounds from the records in use, in the mesh's own space; the instance placed at
  // `matrix`.
  void Update(const Math::Matrix& matrix);
  // Copies the records the indices in use name into the next vertex buffer. An index past
  // the records is skipped.
  void FinalizeMeshes();
  uint8_t* WriteToVertexBuffer(uint8_t* at, const Vertex* vertex, const EffectVertexWriter& writer) const;

  Vertex* GetVertices() const { return vertices_; }
  uint16_t* GetIndices() const { return indices_; }
  uint16_t GetVertexCapacity() const { return vertex_capacity_; }
  uint16_t GetIndexCapacity() const { return index_capacity_; }
  uint16_t GetNumVerticesInUse() const { return vertices_in_use_; }
  uint16_t GetNumIndicesInUse() const { return indices_in_use_; }
  // The owner's counts: records that count for the bounds, indices drawn.
  void SetNumVerticesInUse(uint16_t count) { vertices_in_use_ = count; }
  void SetNumIndicesInUse(uint16_t count) { indices_in_use_ = count; }
  WiiMesh* GetMesh() const { return mesh_; }
  ObjectInstance* GetInstance() const { return instance_; }
  Material* GetMaterial() const { return material_.Get(); }

 private:
  bool allocate_render_objects();
  void free_render_objects();
  // Frees everything and lets go of the material: the mesh as constructed.
  void release();

  Spt::Ref<Material> material_;
  Vertex* vertices_ = nullptr;
  uint16_t* indices_ = nullptr;
  WiiMesh* mesh_ = nullptr;
  ObjectInstance* instance_ = nullptr;
  uint16_t vertex_capacity_ = 0;
  uint16_t vertices_in_use_ = 0;
  uint16_t index_capacity_ = 0;  // also the records of each vertex buffer
  uint16_t indices_in_use_ = 0;
};

// Columns run along X and rows along Z; the record of (column c, row r) is c x rows + r.
// The whole grid is one triangle strip, its column strips joined by degenerate triangles.
class GridMesh final : public DynamicMesh {
 public:
  // A grid of `width` by `depth` centred on the origin, u and v from 0 to 1 across it. False
  // (nothing changed) below 2 x 2, and when the mesh cannot be set up.
  bool Setup(float width, float depth, int columns, int rows, checksum32 material);
  // Null outside the grid, and always for a grid that was never set up.
  Vertex* GetVertex(int column, int row) const;
  int GetNumColumns() const { return columns_; }
  int GetNumRows() const { return rows_; }

 private:
  void fill_vertices(float width, float depth);
  void fill_indices();

  int columns_ = 0;
  int rows_ = 0;
};

}  // namespace Gfx
