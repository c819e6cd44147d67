#pragma once
// Blob shadows: quads on the ground under characters and objects, drawn with the shared
// material "BlobShadow" in one call after the opaque meshes. One manager owns a fixed pool
// of shadow records and one mesh. Each logic frame the shadow casters reset the pool
// (ResetShadows), take records with GetBlobShadow and describe their shadow; the render
// task turns every record handed out into two triangles, rebuilding the buffer only after
// such a change, so later passes of a frame and paused frames draw the last shadows
// again. Without the material the manager hands out records and draws nothing. Main
// thread only. The platform part lives in x_blob_shadow.cpp.

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "core/task.h"
#include "gfx/color.h"
#include "gfx/material.h"

namespace Gfx {

class WiiMesh;

struct BlobShadow {
  Math::Vector start;  // one end of the ground segment covered, world space
  Math::Vector end;    // the other; equal to start for a single point
  Math::Vector3 normal;
  float size;          // half the quad's width and its reach past both ends
  Color color{0.0f, 0.0f, 0.0f, 1.0f};
};

class BlobShadowManager : public Mem::Allocated {
 public:
  // After the opaque meshes (0x7FFFFFFF), before the first alpha pass (0x7FFFFFF5).
  static constexpr unsigned int kRenderPriority = 0x7FFFFFFDu;
  static constexpr checksum32 kMaterialName = 0xA266FD21u;  // "BlobShadow"
  // Set on the material: effect geometry, both faces, translucent.
  static constexpr uint32_t kMaterialFlags = 0x40u | Material::kFlagNoCull | 0x400u;
  static constexpr int kVerticesPerShadow = 6;

  // Makes the one manager (g_BlobShadowManager) with room for `capacity` shadows and lists
  // its render task; nothing when there is one already.
  static void Setup(unsigned int capacity);
  // Destroys the manager; nothing without one.
  static void Shutdown();
  static void s_render_task_code(Tsk::Task<BlobShadowManager>& task);

  BlobShadowManager(const BlobShadowManager&) = delete;
  BlobShadowManager& operator=(const BlobShadowManager&) = delete;
  ~BlobShadowManager();

  // The start of a logic frame: every record free again, the buffer to be rebuilt.
  void ResetShadows() {
    handed_out_ = 0;
    rewrite_ = true;
  }
  // The next free record, or null when all are taken this frame.
  BlobShadow* GetBlobShadow();
  // Rebuilds the buffer when needed, then draws every shadow handed out.
  void Render();

  bool AllocateMeshes();
  void FreeMeshes();
  // The next vertex buffer's start.
  uint8_t* PreWrite();
  // One vertex at `at` with the shadow's colour; the address after it.
  uint8_t* WriteToVertexBuffer(uint8_t* at, const BlobShadow* shadow, const Math::Vector* position, float u,
                               float v) const;
  // The counts for the shadows handed out, and the data-cache flush of their vertices.
  void PostWrite();

  uint32_t GetNumHandedOut() const { return handed_out_; }
  uint32_t GetCapacity() const { return capacity_; }
  bool NeedsRewrite() const { return rewrite_; }
  WiiMesh* GetMesh() const { return mesh_; }
  Material* GetMaterial() const { return material_.Get(); }
  Tsk::Task<BlobShadowManager>* GetTask() const { return task_; }

 private:
  BlobShadowManager() = default;
  void take_material();
  // The shadow's two triangles at `at`; the address after them.
  uint8_t* write_shadow(uint8_t* at, const BlobShadow& shadow) const;
  void apply_draw_state() const;

  Tsk::Task<BlobShadowManager>* task_ = nullptr;
  BlobShadow* shadows_ = nullptr;
  Spt::Ref<Material> material_;
  WiiMesh* mesh_ = nullptr;
  uint32_t handed_out_ = 0;
  uint32_t capacity_ = 0;
  bool rewrite_ = true;
};

extern BlobShadowManager* g_BlobShadowManager;

}  // namespace Gfx
