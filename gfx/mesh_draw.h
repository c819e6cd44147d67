#pragma once
// One queued draw of a mesh, and the fixed pool the draws of a render pass come from.

#include <cstdint>

#include "core/math.h"
#include "core/ordering_table.h"

namespace Gfx {

class Mesh;
class Instance;

// A plain record: the pool hands it out unset.
struct MeshDraw {
  Mesh* mesh;
  const Instance* instance;  // world matrix, skeleton, lights and flags of the draw
  float alpha;               // 0.02 to 1
  uint32_t color;            // packed RGBA colour override, red in the top byte; 0 = none

  // Draws the mesh now, in the instance's placement (its skeleton's when it has one, a
  // camera-facing one for a billboard mesh) with the draw's alpha and the lights the 3D
  // manager gives it; the colour override is cleared after.
  void Render();
  // The instance's translation, turned about the vertical axis toward the current camera
  // and leaned toward it; the instance's own rotation and scale are not used.
  Math::Matrix GetCameraFacingMatrix() const;
};

// Draws every record of the table in its order.
void mesh_render_loop(OT::OrderingTable<MeshDraw>& table);

// Records handed out in order and given back all at once; when they run out, further draws
// of the pass are dropped.
class MeshDrawPool {
 public:
  explicit MeshDrawPool(int count);
  ~MeshDrawPool();
  MeshDrawPool(const MeshDrawPool&) = delete;
  MeshDrawPool& operator=(const MeshDrawPool&) = delete;

  // The next free record, or null when the pool is used up.
  MeshDraw* Take();
  // Back to the first record.
  void Rewind() { next_ = first_; }

  int GetUsed() const { return static_cast<int>(next_ - first_); }
  int GetCount() const { return static_cast<int>(last_ - first_); }

 private:
  MeshDraw* first_;
  MeshDraw* next_;
  MeshDraw* last_;  // one past the last record
};

}  // namespace Gfx
