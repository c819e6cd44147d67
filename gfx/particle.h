#pragma once
// Particle systems: one effect of a ParticleParams block played at an emitter. A system
// owns a fixed pool of particles, sized once from the block's rate and lifetime, kept in
// two intrusive lists (active and free) so that launching and expiring only moves nodes.
// Each update ages and moves the live particles, launches new ones at the block's rate and
// ends with the mesh step, which turns every live particle into a quad (facing the camera
// or flat in the emitter's X-Z plane), rebuilds the bounds and, for a depth-sorted system,
// orders the active list far to near. The quads reach a vertex buffer only when the
// system's instance is about to be drawn.
//
// The owner writes the emitter matrix (or calls ResetMatrix), attaches a bone, sets the
// current camera around its updates and treats a system with no live particle after
// spawning stopped as finished. Main thread only. The platform part (vertex buffers and
// their writing) lives in x_particle.cpp.

#include <cstdint>

#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/material.h"
#include "gfx/object.h"

namespace Gfx {

class Bone;
class Camera;
class EffectVertexWriter;
class ObjectInstance;
class ParticleParams;
class WiiMesh;

struct Particle {
  Particle() : node(this, 0) {}

  // Its key word holds the particle's depth key.
  Link::KeyedNode<Particle> node;
  Math::Vector origin;     // without the polar offset, in the simulation frame
  Math::Vector velocity;   // units per second, same frame
  // The simulation writes the world centre into the first; the mesh step all four corners.
  Math::Vector3 corners[4];
  Math::Vector3 polar_base;
  uint32_t color = 0;  // RGBA, red in the top byte
  uint32_t age = 0;    // ms
  float size = 0.0f;
  float rotation = 0.0f;   // degrees
  uint16_t size_dev = 0;   // a 16-bit float (Convert::FloatToHalf); 0 means none
  uint16_t visible = 0;    // 1 when the particle has a quad this step
};

class ParticleSystem : public Mem::Allocated {
 public:
  // Flag bits.
  static constexpr uint32_t kLocalSystem = 0x80000000u;
  static constexpr uint32_t kCameraFacing = 0x40000000u;
  static constexpr uint32_t kDepthSorted = 0x20000000u;
  // The emission time left of a system that emits without end; never counted down.
  static constexpr uint32_t kEndless = 0xFFFFFFFFu;
  // Material flags set on the particles' material: 0x40 marks effect geometry; the
  // other draws both faces.
  static constexpr uint32_t kMaterialFlags = 0x40u | Material::kFlagNoCull;

  ParticleSystem();
  // Render objects first, then the pool, then the material. The params are not touched.
  ~ParticleSystem();
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // Takes the block: flags, pool, material, timing and emitter position. False for a block
  // missing a curve or a key, without a pool or without its material.
  bool Setup(const ParticleParams* params);

  // One step of `dt` milliseconds: the live particles, then the launches, then the mesh
  // step.
  void Update(unsigned int dt);
  void update_existing(unsigned int dt, float seconds);

  void StartSpawning() { emission_left_ = kEndless; }
  void StopSpawning() { emission_left_ = 0; }
  // Moves the emitter without spreading the next launches along the jump.
  void ResetMatrix(const Math::Matrix& matrix);

  // The pool and its lists.
  bool CreateParticles();
  void DestroyParticles();
  // The first free particle, moved to the front of the active list. A free one must exist.
  Particle* ActivateNewParticle();
  // Back to the tail of the free list.
  void DeactivateParticle(Particle* particle);

  // The camera the mesh step orients and culls against; the owner sets it around updates.
  static void SetCurrentCamera(Camera* camera);
  static Camera* GetCurrentCamera();

  // Bracket the system's own allocations with the allocator list, when one is set.
  static void UseAllocators();
  static void ReleaseAllocators();

  // Render objects and drawing.
  void ConstructMeshes();
  bool AllocateRenderObjects();
  void FreeRenderObjects();
  bool AllocateMeshes(Material* material);
  void FreeMeshes();
  WiiMesh* GetMesh(int index) const { return index == 0 ? mesh_ : nullptr; }
  ObjectInstance* GetInstance() const { return instance_; }
  void FinalizeMeshes();
  // One particle's quad at `at` (second, third, fourth, first corner); the address after it.
  uint8_t* WriteToVertexBuffer(const Particle& particle, uint8_t* at, const EffectVertexWriter& writer) const;
  // Makes the render objects and lists the instance with the 3D manager.
  bool Visible();
  // Unlists the instance; with `free`, frees the render objects too.
  void NotVisible(bool free);
  // Draws now when the mode takes the material (1: translucent only, 2: opaque only).
  void RenderImmediate(unsigned int unused, RenderImmediateMode mode);

  Math::Matrix& GetMatrix() { return matrix_; }
  const Math::Matrix& GetMatrix() const { return matrix_; }
  void SetMatrix(const Math::Matrix& matrix) { matrix_ = matrix; }
  Bone* GetBone() const { return bone_; }
  void SetBone(Bone* bone) { bone_ = bone; }
  const ParticleParams* GetParams() const { return params_; }
  Material* GetMaterial() const { return material_.Get(); }
  const Math::Vector& GetEmitterPosition() const { return emitter_pos_; }
  const Math::Vector& GetExtent() const { return extent_; }
  const Link::List<Particle>& GetActiveList() const { return active_; }
  const Link::List<Particle>& GetFreeList() const { return free_; }
  const Particle* GetPool() const { return pool_; }
  uint32_t GetSpawnTime() const { return spawn_time_; }
  uint32_t GetSpawnInterval() const { return spawn_interval_; }
  uint32_t GetEmissionTimeLeft() const { return emission_left_; }
  uint32_t GetAge() const { return age_; }
  uint16_t GetNumLive() const { return live_; }
  uint16_t GetCapacity() const { return capacity_; }
  uint32_t GetFlags() const { return flags_; }

 private:
  bool is_local() const { return (flags_ & kLocalSystem) != 0; }
  // The params' offset point in the simulation frame.
  Math::Vector emitter_point() const;
  // The offset turned by the emitter: from the simulation frame to the world.
  Math::Vector world_centre(const Math::Vector& origin, const Math::Vector& offset) const;
  Math::Vector polar_offset(const Math::Vector3& base, const Math::Vector& add) const;
  uint32_t launch_count(unsigned int dt, float seconds);
  void spawn(unsigned int dt, float seconds);
  void launch(unsigned int dt, float t, const Math::Vector& from, const Math::Vector& to);
  void refresh_extent();
  // The mesh step's parts.
  void build_quad(Particle& particle, const Math::Matrix& base, int up_row, const Math::Vector& axis,
                  Bbox& box) const;
  void store_bounds(Bbox box);
  void sort_far_to_near(uint32_t smallest, uint32_t largest);

  Math::Matrix matrix_;
  Math::Vector emitter_pos_{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector extent_{0.0f, 0.0f, 0.0f, 1.0f};
  const ParticleParams* params_ = nullptr;
  Link::List<Particle> active_;
  Link::List<Particle> free_;
  Particle* pool_ = nullptr;
  Spt::Ref<Material> material_;
  Bone* bone_ = nullptr;
  WiiMesh* mesh_ = nullptr;
  ObjectInstance* instance_ = nullptr;
  uint32_t spawn_time_ = 0;
  uint32_t spawn_interval_ = 0;
  uint32_t emission_left_ = kEndless;
  uint32_t age_ = 0;
  uint16_t live_ = 0;
  uint16_t capacity_ = 0;
  uint32_t flags_ = kLocalSystem | kCameraFacing;
};

// The allocators particle memory comes from, a zero-terminated list of checksums; null (as
// nothing sets it) leaves the caller's allocator in use.
extern const checksum32* s_allocator_list;

// A new system for the block at the emitter matrix, or null when it cannot be made or set up.
ParticleSystem* CreateNewSystem(const ParticleParams* params, const Math::Matrix& matrix);

}  // namespace Gfx
