#pragma once
// A render instance: one placed use of drawable geometry, listed in the 3D manager's current
// instance list and asked by the render stages to queue its meshes or draw its volumes.
// Derived instances supply the drawing; the base holds the list node, the flags, the world
// matrix and the pre-render callback.

#include <cstdint>

#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"

namespace Gfx {

class Manager3D;

class Instance : public Mem::Allocated {
 public:
  // Flag bits.
  static constexpr uint16_t kHidden = 0x0001;
  static constexpr uint16_t kAlwaysVisible = 0x0002;
  static constexpr uint16_t kNotCollidable = 0x0004;
  static constexpr uint16_t kInverseOutOfDate = 0x0008;
  static constexpr uint16_t kBoxOutOfDate = 0x0010;
  static constexpr uint16_t kSphereOutOfDate = 0x0020;
  static constexpr uint16_t kAllowResizingBox = 0x0040;
  static constexpr uint16_t kLightsOutOfDate = 0x0080;
  static constexpr uint16_t kLocalAmbient = 0x0100;
  static constexpr uint16_t kInitialFlags = 0x00B8;

  // Decides before each pass whether the instance shows: true shows it, false hides it.
  using PreRenderCallback = bool (*)(void* data);

  Instance() = default;
  // Leaves the list it is in.
  virtual ~Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Queues the instance's meshes for the sorted stages.
  virtual void Render() = 0;
  // Draws the instance's volumes of the type for the viewport.
  virtual void RenderVolumes(int viewport, int type) = 0;
  virtual bool CastsVolume() = 0;

  // Runs the pre-render callback, when there is one, which shows or hides the instance.
  void PreRender();
  void SetPreRenderCallback(PreRenderCallback callback, void* data) {
    pre_render_ = callback;
    pre_render_data_ = data;
  }

  uint16_t GetFlags() const { return flags_; }
  void SetFlags(uint16_t flags) { flags_ |= flags; }
  void ClearFlags(uint16_t flags) { flags_ &= static_cast<uint16_t>(~flags); }
  bool IsHidden() const { return (flags_ & kHidden) != 0; }

  // Copies the world matrix and marks everything derived from it out of date.
  void SetMatrix(const Math::Matrix& world);
  const Math::Matrix& GetMatrix() const { return world_; }

 private:
  friend class Manager3D;

  Link::Node<Instance> link_{this};
  uint16_t flags_ = kInitialFlags;
  PreRenderCallback pre_render_ = nullptr;
  void* pre_render_data_ = nullptr;
  Math::Matrix world_;
};

}  // namespace Gfx
