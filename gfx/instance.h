#pragma once
// A render instance: one placed use of drawable geometry, listed in the 3D manager's current
// instance list and asked by the render stages to queue its meshes or draw its volumes. It
// holds the world matrix and the world-space bounds derived from it (recomputed when read
// after a move), tint and opacity, the lights chosen for it and the skeleton that skins it,
// and answers collision queries against its geometry. An instance owns neither its
// geometry nor its skeleton. ObjectInstance and ModelInstance show one model object and a
// whole model.
//
// The queries move the query shape into the geometry's own space with the inverse world
// matrix and answer there: points, faces and distances come back in that space, with a
// scale factor that turns distances back into world units. Result codes are those of the
// collision objects: 0 a hit, 5 none, 6 none with the query point behind what was missed.

#include <cstdint>

#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "gfx/object.h"
#include "gfx/shapes.h"

namespace Gfx {

class Manager3D;
class Skeleton;
struct Color;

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

  static constexpr int kMaxLights = 4;
  static constexpr uint16_t kNoLight = 0xFFFF;
  // Objects past this index cannot be hidden one by one.
  static constexpr unsigned int kHideableObjects = 32;

  // Decides before each pass whether the instance shows: true shows it, false hides it.
  using PreRenderCallback = bool (*)(void* data);

  Instance() = default;
  // Leaves the list it is in.
  virtual ~Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // A new instance of the same geometry with this one's flags, light mask, tint, bounds,
  // matrices and hidden objects, in no list; it starts with alpha 1 and no skeleton,
  // callback or lights. Null without memory.
  virtual Instance* Clone() = 0;
  // Queues the instance's meshes for the sorted stages.
  virtual void Render() = 0;
  // Draws the selected meshes now.
  virtual void RenderImmediate(RenderImmediateMode mode) = 0;
  // Draws the instance's volumes of the type for the viewport.
  virtual void RenderVolumes(int viewport, int type) = 0;
  virtual int LineIntersects(const Line& line, float& t, Math::Vector& point, ColFace& face, float& scale,
                             bool any_hit, float& facing, short filter) = 0;
  virtual int SphereIntersects(const Sphere& sphere, Math::Vector& point, float& depth, ColFace& face,
                               float& scale, float& facing, short filter) = 0;
  // `count` is the arrays' capacity on entry and the contacts found on return.
  virtual int SphereIntersects(const Sphere& sphere, Math::Vector* points, float* depths, ColFace* faces,
                               int& count, float& scale, float* facings, short filter) = 0;
  // The axis argument is not read: the capsule's own axis in local space is used.
  virtual int CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance,
                                       ColFace& face, float& scale, short filter, const Math::Vector* axis,
                                       const float* extra, bool flag) = 0;
  virtual bool CastsVolume() = 0;
  virtual void HideObject(unsigned int checksum) = 0;
  // 0xFFFFFFFF shows every object.
  virtual void UnhideObject(unsigned int checksum) = 0;
  virtual bool IsLightable() const = 0;

  // Runs the pre-render callback, when there is one, which shows or hides the instance.
  void PreRender();
  void SetPreRenderCallback(PreRenderCallback callback, void* data) {
    pre_render_ = callback;
    pre_render_data_ = data;
  }
  PreRenderCallback GetPreRenderCallback() const { return pre_render_; }

  uint16_t GetFlags() const { return flags_; }
  void SetFlags(uint16_t flags) { flags_ |= flags; }
  void ClearFlags(uint16_t flags) { flags_ &= static_cast<uint16_t>(~flags); }
  bool IsHidden() const { return (flags_ & kHidden) != 0; }
  void SetAlwaysVisible(bool on) { on ? SetFlags(kAlwaysVisible) : ClearFlags(kAlwaysVisible); }
  void SetAllowResizingBox(bool on) { on ? SetFlags(kAllowResizingBox) : ClearFlags(kAllowResizingBox); }
  void SetCollidable(bool on) { on ? ClearFlags(kNotCollidable) : SetFlags(kNotCollidable); }

  // Copies the world matrix and marks everything derived from it out of date.
  void SetMatrix(const Math::Matrix& world);
  const Math::Matrix& GetMatrix() const { return world_; }
  const Math::Matrix& GetInverseMatrix();
  const Bbox& GetBoundingBox();
  // A box the owner computed (run-time geometry in world space); the sphere follows the
  // object's again.
  void SetBoundingBox(const Bbox& box) {
    box_ = box;
    ClearFlags(kBoxOutOfDate);
    SetFlags(kSphereOutOfDate);
  }
  const Sphere& GetBoundingSphere();

  // Packs the colour with alpha always 0xFF; a colour of all 0xFE bytes counts as white.
  void SetTint(const Color& color);
  uint32_t GetTint() const { return tint_; }
  float GetAlpha() const { return alpha_; }
  void SetAlpha(float alpha) { alpha_ = alpha; }
  uint32_t GetColorOverride() const { return color_override_; }
  void SetColorOverride(uint32_t color) { color_override_ = color; }
  uint8_t GetLightAffectMask() const { return light_affect_mask_; }
  void SetLightAffectMask(uint8_t mask) { light_affect_mask_ = mask; }
  uint32_t GetAmbientColor() const { return ambient_; }
  void SetAmbientColor(uint32_t color) { ambient_ = color; }
  uint16_t GetLight(int slot) const { return lights_[slot]; }
  void SetLight(int slot, uint16_t light) { lights_[slot] = light; }
  Skeleton* GetSkeleton() const { return skeleton_; }
  void SetSkeleton(Skeleton* skeleton) { skeleton_ = skeleton; }

  uint32_t GetHiddenObjectMask() const { return hidden_mask_; }
  bool IsIndexedObjectHidden(unsigned int index) const {
    return index < kHideableObjects && (hidden_mask_ & (1u << index)) != 0;
  }
  // Whether the instance is in a list (the 3D manager's).
  bool IsListed() const { return link_.IsLinked(); }

  // Copies what Clone keeps to the destination.
  void BaseCopy(Instance& destination) const;

 protected:
  virtual void recalculate_bounding_box() = 0;
  virtual void recalculate_bounding_sphere() = 0;

  bool is_no_cull() const { return (flags_ & kAlwaysVisible) != 0; }
  void set_box(const Bbox& box) { box_ = box; }
  void set_sphere(const Sphere& sphere) { sphere_ = sphere; }
  void set_hidden_mask(uint32_t mask) { hidden_mask_ = mask; }
  // The length of the world matrix's third row: the scale of sphere contacts.
  float z_axis_scale() const;
  // World length over local length: the scale of line contacts.
  static float line_scale(const Line& world, const Line& local);
  // The unit vector from the capsule's first end point to its second (as it is when of
  // length 0).
  static Math::Vector capsule_axis(const Capsule& capsule);

 private:
  friend class Manager3D;

  Link::Node<Instance> link_{this};
  uint16_t flags_ = kInitialFlags;
  uint8_t light_affect_mask_ = 1;
  PreRenderCallback pre_render_ = nullptr;
  void* pre_render_data_ = nullptr;
  uint32_t ambient_ = 0;
  uint16_t lights_[kMaxLights] = {kNoLight, kNoLight, kNoLight, kNoLight};
  float alpha_ = 1.0f;
  uint32_t tint_ = 0xFFFFFFFF;
  Bbox box_ = Bbox::Empty();
  Sphere sphere_ = {Math::Vector(0.0f, 0.0f, 0.0f, 1.0f)};
  Math::Matrix inverse_;
  Math::Matrix world_;
  Skeleton* skeleton_ = nullptr;
  uint32_t hidden_mask_ = 0;
  uint32_t color_override_ = 0;
};

}  // namespace Gfx
