#pragma once
// Strip effects: a textured ribbon drawn through a row of moving sample points (bones). A
// point-to-point strip spreads its bones from point A to point B every update; a trail
// records one (A, B) pair per update in a ring and a camera-facing trail one point (A),
// the newest sample first. Every update colours the bones for the strip's state
// (fading in, operating, fading out, finished), moves the state on and builds the
// ribbon's vertex positions and bounds; the positions reach a vertex buffer only when the
// strip's instance is about to be drawn.
//
// The owner writes points A and B before each update, sets the current camera around it
// and keeps a reference on the parameter block for the strip's life. Main thread only:
// the modulators' user parameters and the current camera are shared. The platform part
// (vertex buffers and their writing) lives in x_strip_fx.cpp.

#include <cstdint>

#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/color.h"
#include "gfx/material.h"
#include "gfx/object.h"

namespace Gfx {

struct Bbox;
class Camera;
class ObjectInstance;
class StripFXParams;
class WiiMesh;

// One sample of a strip.
struct StripBone {
  Math::Vector position{0.0f, 0.0f, 0.0f, 0.0f};
  Color color{0.0f, 0.0f, 0.0f, 0.0f};
  float width = 0.0f;
  float tex_v = 0.0f;
};

enum class StripState : uint16_t { TransitionIn = 0, Operation = 1, TransitionOut = 2, Finished = 3 };

class StripFX : public Mem::Allocated {
 public:
  // Set on the strip's material: 0x40 marks effect geometry; the other draws both faces.
  static constexpr uint32_t kMaterialFlags = 0x40u | Material::kFlagNoCull;

  StripFX(const StripFX&) = delete;
  StripFX& operator=(const StripFX&) = delete;
  // Render objects, bones and positions; lets go of the material. The params are not touched.
  virtual ~StripFX();

  // Takes the block and its material, then the kind's bones and the render objects. False
  // without the material (the vertex layout is the material's) or when memory runs out.
  virtual bool Setup(const StripFXParams* params);
  // The kind's bones, then the state machine and the ribbon's construction.
  virtual void Update(unsigned int ms);
  virtual void ConstructMeshes() = 0;
  // Forgets a trail's history.
  virtual void ResetBones() = 0;
  virtual void FinalizeMeshes() = 0;

  // Clears a stop request; fading out or finished, the strip starts again from fading in.
  void Start();
  // The strip leaves operation at its next update (once it has reached operation).
  void Stop() { state_word_ |= kStopBit; }
  // A new strip of the same block at the current points; the history is not copied.
  StripFX* Clone() const;

  // Render objects and drawing.
  bool AllocateMeshes(Material* material);
  void FreeMeshes();
  WiiMesh* GetMesh(int index) const { return index == 0 ? mesh_ : nullptr; }
  ObjectInstance* GetInstance() const { return instance_; }
  // One vertex record at `at` with the bone's colour and v; the address after it.
  uint8_t* WriteToVertexBuffer(uint8_t* at, const StripBone& bone, const Math::Vector& position, float u) const;
  // Draws now when the mode takes the material (1: translucent only, 2: opaque only).
  void RenderImmediate(unsigned int unused, RenderImmediateMode mode);

  // The camera camera-facing strips turn to; the owner sets it around updates.
  static void SetCurrentCamera(Camera* camera);
  static Camera* GetCurrentCamera();

  Math::Vector& PointA() { return point_a_; }
  Math::Vector& PointB() { return point_b_; }
  const StripFXParams* GetParams() const { return params_; }
  Material* GetMaterial() const { return material_.Get(); }
  StripState GetState() const { return static_cast<StripState>(state_word_ >> 1); }
  bool IsStopRequested() const { return (state_word_ & kStopBit) != 0; }
  uint32_t GetAge() const { return age_; }
  uint32_t GetTimeInState() const { return time_in_state_; }
  const StripBone* GetBones() const { return bones_; }
  // Two per vertex pair, in pair order.
  const Math::Vector* GetPositions() const { return positions_; }
  uint32_t GetNumVertices() const { return vertex_count_; }

 protected:
  static constexpr uint16_t kStopBit = 1;

  StripFX() = default;

  // The bones, the positions and the render objects for `bones` bones and `pairs` vertex
  // pairs.
  bool allocate(uint32_t bones, uint32_t pairs);
  uint32_t num_pairs() const { return vertex_count_ / 2; }
  // Colour, width and v of a bone at `t` along the strip (0 to 1) in the current state.
  StripBone bone_look(float t) const;
  // The step of t from one bone or pair to the next.
  float t_step() const;
  bool is_finished() const { return GetState() == StripState::Finished; }
  // Bounds of the vertices: the mesh's, its object's and both spheres.
  void store_bounds(const Bbox& box);
  // The vertex pairs in order, pair k taking its values from bones[first(k)] and
  // bones[second(k)], then the counts and the data-cache flush.
  template <class Pick>
  void write_pairs(Pick pick);

  Math::Vector point_a_{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector point_b_{0.0f, 0.0f, 0.0f, 1.0f};
  const StripFXParams* params_ = nullptr;
  StripBone* bones_ = nullptr;
  uint32_t bone_count_ = 0;
  Math::Vector* positions_ = nullptr;

 private:
  void change_state(StripState state);
  // Moves the state on; true when the strip has just finished.
  bool advance_state();
  bool allocate_render_objects();
  void free_render_objects();

  Spt::Ref<Material> material_;
  WiiMesh* mesh_ = nullptr;
  ObjectInstance* instance_ = nullptr;
  uint32_t age_ = 0;            // ms
  uint32_t time_in_state_ = 0;  // ms
  // Twice the number of vertex pairs; wider than the bone count so that it never wraps.
  uint32_t vertex_count_ = 0;
  uint16_t state_word_ = 0;     // bit 0: stop requested; above: the StripState
};

class StripPointToPoint final : public StripFX {
 public:
  bool Setup(const StripFXParams* params) override;
  void Update(unsigned int ms) override;
  void ConstructMeshes() override;
  void ResetBones() override {}
  void FinalizeMeshes() override;
};

// Bones in pairs (A side, B side); head is the bone of the newest A sample.
class StripTrail final : public StripFX {
 public:
  bool Setup(const StripFXParams* params) override;
  void Update(unsigned int ms) override;
  void ConstructMeshes() override;
  void ResetBones() override;
  void FinalizeMeshes() override;
  uint32_t GetHead() const { return head_; }

 private:
  // The bone index of the A side of pair k, counted from the newest.
  uint32_t pair_bone(uint32_t k) const { return (head_ + 2 * k) % bone_count_; }

  uint32_t head_ = 0;
};

class StripTrailCamFacing final : public StripFX {
 public:
  bool Setup(const StripFXParams* params) override;
  void Update(unsigned int ms) override;
  void ConstructMeshes() override;
  void ResetBones() override;
  void FinalizeMeshes() override;
  uint32_t GetHead() const { return head_; }

 private:
  uint32_t ring(uint32_t k) const { return (head_ + k) % bone_count_; }

  uint32_t head_ = 0;
};

// A new strip of the kind the block asks for, at the points, set up; null for an unknown
// kind, no bones, no material or no memory.
StripFX* CreateNewStripFX(const StripFXParams* params, const Math::Vector& a, const Math::Vector& b);

// The direction from bone a to bone b, normalised when not zero, and its squared length
// before that.
void get_spine_vec(Math::Vector& direction, float& length_squared, const StripBone& a, const StripBone& b);

}  // namespace Gfx
