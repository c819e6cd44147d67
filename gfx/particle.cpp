/*
 * Runs particle systems from a ParticleParams block. CreateNewSystem sets one up inside the
 * allocator bracket, and Setup sizes the pool and picks the material. Each Update ages the live
 * particles, launches new ones along the emitter's path since the last step and ends in the mesh
 * step. The mesh step builds a quad per particle, the bounds and, for a depth-sorted system, a
 * reordered active list through the 3D manager's ordering table. Every system reads the one static
 * current camera, and ConstructMeshes does nothing without it. Visible or RenderImmediate make the
 * render objects on demand, and the instance's pre-render callback writes quads only when the last
 * mesh step left a non-empty box.
 */
#include "gfx/particle.h"

#include <algorithm>
#include <cfloat>

#include "core/convert.h"
#include "core/ordering_table.h"
#include "core/random.h"
#include "gfx/bone.h"
#include "gfx/camera.h"
#include "gfx/effect_instance.h"
#include "gfx/effect_vertex.h"
#include "gfx/gfx3d.h"
#include "gfx/object_instance.h"
#include "gfx/particle_params.h"
#include "gfx/x_mesh.h"

namespace Gfx {

namespace {

// Shared by every system; while it is null, ConstructMeshes returns at once and quads, keys and
// bounds keep their last values.
Camera* s_current_camera = nullptr;

// π/180, since particle rotation is kept in degrees.
constexpr float kDegreesToRadians = 0.017453292f;

// Every random launch value comes from the one global generator, so all systems draw from the same
// sequence.
float draw(float low, float high) { return Random::g_GlobalGenerator.GetFloat(low, high); }

float row_length(const Math::Vector& row) {
  const float squared = row.LengthSquared();
  // The square times its reciprocal root is the length; a zero row returns 0 instead of taking the
  // root of 0. E.g. a row (0, 3, 4) has squared 25 and length 5.
  return squared != 0.0f ? squared * Math::FastRSqRt(squared) : 0.0f;
}

Math::Vector to_vector(const Math::Vector3& v) { return Math::Vector(v.x, v.y, v.z, 1.0f); }
Math::Vector3 to_vector3(const Math::Vector& v) { return Math::Vector3(v.x, v.y, v.z); }

// Whether the mesh's box holds anything: an empty box has its minimum above its maximum.
bool box_empty(const Bbox& box) { return box.min.x > box.max.x; }

// The pre-render callback of a system's instance: writes the quads when there are any.
bool pre_render_cb(void* data) {
  auto* system = static_cast<ParticleSystem*>(data);
  WiiMesh* mesh = system->GetMesh(0);
  // Returns false without writing in three cases: no mesh exists, the last mesh step built no quad
  // (store_bounds then leaves the mesh box empty) or the pool is gone.
  if (mesh == nullptr || box_empty(mesh->GetBBox()) || system->GetPool() == nullptr) return false;
  system->FinalizeMeshes();
  return mesh->GetNumPrimitives() > 0;
}

}  // namespace

const checksum32* s_allocator_list = nullptr;

// ---- Creation ----

ParticleSystem* CreateNewSystem(const ParticleParams* params, const Math::Matrix& matrix) {
  // Setup makes the pool, so both the system and its particles come from the listed allocators;
  // ReleaseAllocators runs on success and failure alike.
  ParticleSystem::UseAllocators();
  auto* system = new ParticleSystem;
  if (system != nullptr) {
    system->SetMatrix(matrix);
    if (!system->Setup(params)) {
      delete system;
      system = nullptr;
    }
  }
  ParticleSystem::ReleaseAllocators();
  return system;
}

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem() {
  FreeRenderObjects();
  DestroyParticles();
  material_ = nullptr;
}

bool ParticleSystem::Setup(const ParticleParams* params) {
  // Every curve is read without further checks from here on.
  if (params == nullptr || !params->HasAllCurves()) return false;
  // Only the local and camera-facing bits are copied, and they have the same values in both
  // classes. The block's cylindrical bit shares kDepthSorted's value and is masked out here; the
  // sorting bit is set below from the blend mode.
  flags_ = (flags_ & ~(kLocalSystem | kCameraFacing)) |
           (params->flags & (ParticleParams::kLocalSystem | ParticleParams::kCameraFacing));
  params_ = params;

  uint32_t duration = params->lifetime;
  if (params->emit_period != 0) {
    emission_left_ = params->emit_period;
    duration = std::min(duration, params->emit_period);
  }
  // At most 65,535 particles; a pool that large is what any larger product asks for.
  const uint64_t launches = Convert::ToU32(params->emit_rate * (0.001f * static_cast<float>(duration)));
  capacity_ = static_cast<uint16_t>(std::min<uint64_t>(launches + 1, 0xFFFF));

  if (!CreateParticles()) return false;
  material_ = g_Manager3D != nullptr ? g_Manager3D->GetMaterialByNameChecksum(params->material) : nullptr;
  if (material_.Get() == nullptr) return false;
  material_->SetFlags(material_->GetFlags() | kMaterialFlags);
  material_->MarkDirty();

  // Additive, subtractive and multiplying blends look the same in any order.
  const PerPassData* pass = material_->GetBasePass(0);
  const uint8_t blend = pass != nullptr ? pass->blend_mode : 0;
  if (blend == 2 || blend == 3 || blend == 4) {
    flags_ &= ~kDepthSorted;
  } else {
    flags_ |= kDepthSorted;
  }

  spawn_time_ = 0;
  age_ = 0;
  // E.g. a rate of 20 gives 50 ms between launches. A rate high enough that this converts to 0
  // makes launch_count use rate × seconds instead.
  spawn_interval_ = Convert::ToU32(1000.0f / params->emit_rate);
  // Starts the launch path at the current emitter point, so the first spawn is not spread from an
  // old position.
  emitter_pos_ = emitter_point();
  return true;
}

void ParticleSystem::ResetMatrix(const Math::Matrix& matrix) {
  matrix_ = matrix;
  emitter_pos_ = emitter_point();
}

// ---- The pool ----

bool ParticleSystem::CreateParticles() {
  // An existing pool is kept as it is, even if capacity_ has changed since it was made.
  if (pool_ != nullptr) return true;
  pool_ = Mem::NewArray<Particle>(capacity_);
  if (pool_ == nullptr) return false;
  // Slots join the free list in index order, so the first launches take pool_[0], pool_[1] and so
  // on.
  for (uint16_t i = 0; i < capacity_; ++i) free_.Append(&pool_[i].node);
  return true;
}

void ParticleSystem::DestroyParticles() {
  Mem::DeleteArray(pool_);
  pool_ = nullptr;
  live_ = 0;
}

Particle* ParticleSystem::ActivateNewParticle() {
  // launch_count caps each step's launches at capacity_ - live_, so this is reached only while a
  // free slot exists.
  Particle* particle = free_.GetFirst();
  active_.Prepend(&particle->node);
  ++live_;
  return particle;
}

void ParticleSystem::DeactivateParticle(Particle* particle) {
  free_.Append(&particle->node);
  --live_;
}

// ---- Allocators and the camera ----

void ParticleSystem::SetCurrentCamera(Camera* camera) { s_current_camera = camera; }
Camera* ParticleSystem::GetCurrentCamera() { return s_current_camera; }

void ParticleSystem::UseAllocators() {
  if (s_allocator_list == nullptr || s_allocator_list[0] == 0 || Mem::g_Manager == nullptr) return;
  // The first checksum becomes the allocator in use, and each later one is added up to the 0
  // terminator. ReleaseAllocators skips under the same conditions, so the two calls stay paired.
  Mem::g_Manager->UseAllocator(s_allocator_list[0], false);
  for (const checksum32* id = s_allocator_list + 1; *id != 0; ++id) Mem::g_Manager->AddAllocator(*id);
}

void ParticleSystem::ReleaseAllocators() {
  if (s_allocator_list == nullptr || s_allocator_list[0] == 0 || Mem::g_Manager == nullptr) return;
  Mem::g_Manager->ReleaseAllocator();
}

// ---- Simulation ----

Math::Vector ParticleSystem::emitter_point() const {
  // A local system simulates in the emitter's frame, so the offset stays as it is; otherwise the
  // matrix takes it to world space.
  if (is_local()) return params_->pos;
  return params_->pos * matrix_;
}

Math::Vector ParticleSystem::world_centre(const Math::Vector& origin, const Math::Vector& offset) const {
  // Local: origin and offset are both in the emitter frame, so their sum is transformed whole.
  // World: origin is already in world space, and only the offset's direction is turned, without
  // translation.
  if (is_local()) return (origin + offset) * matrix_;
  return origin + Math::TransformDirection(offset, matrix_);
}

Math::Vector ParticleSystem::polar_offset(const Math::Vector3& base, const Math::Vector& add) const {
  const Math::Vector q(base.x + add.x, base.y + add.y, base.z + add.z, 1.0f);
  return (params_->flags & ParticleParams::kCylindricalCoords) != 0 ? CylindricalToCartesian(q)
                                                                    : SphericalToCartesian(q);
}

void ParticleSystem::Update(unsigned int dt) {
  age_ += dt;
  const float seconds = 0.001f * static_cast<float>(dt);
  // Existing particles move first, so ones launched this step are not moved twice; launch already
  // ages them by their share of dt.
  update_existing(dt, seconds);
  if (emission_left_ != 0) {
    // An endless emitter never runs out; a finite period counts down and still spawns in
    // the update that ends it.
    if (emission_left_ != kEndless) emission_left_ = emission_left_ > dt ? emission_left_ - dt : 0;
    spawn(dt, seconds);
  }
  // The mesh step runs on every update, even one with no launches, so quads and bounds follow the
  // moved particles.
  ConstructMeshes();
}

void ParticleSystem::update_existing(unsigned int dt, float seconds) {
  const ParticleParams& params = *params_;
  for (Particle* p : active_) {
    // Summed in 64 bits so an age near the top of uint32 cannot wrap below the lifetime. An age
    // equal to the lifetime still lives for this step.
    const uint64_t age = uint64_t{p->age} + dt;
    if (age > params.lifetime) {
      DeactivateParticle(p);
      continue;
    }
    p->age = static_cast<uint32_t>(age);
    // Velocity changes before position, so this step's acceleration already moves the particle.
    p->velocity += SampleCurve(*params.acc, p->age) * seconds;
    p->origin += p->velocity * seconds;
    // The polar curve is sampled at the particle's age and added to the base drawn at launch.
    const Math::Vector offset = polar_offset(p->polar_base, SampleCurve(*params.polar_pos, p->age));
    p->corners[0] = to_vector3(world_centre(p->origin, offset));
    p->rotation += SampleCurve(*params.rotation_vel, p->age) * seconds;
    p->color = PackEffectColor(SampleCurve(*params.color, p->age));
    p->size = SampleCurve(*params.scale, p->age);
    // The scale curve is resampled each step, so the launch deviation kept as a half float is
    // added back.
    if (p->size_dev != 0) p->size += Convert::HalfToFloat(p->size_dev);
  }
}

uint32_t ParticleSystem::launch_count(unsigned int dt, float seconds) {
  const uint32_t free_slots = capacity_ - live_;
  if (spawn_interval_ == 0) {
    return std::min(Convert::ToU32(params_->emit_rate * seconds), free_slots);
  }
  spawn_time_ += dt;
  // E.g. interval 50, 30 ms carried and dt 33: spawn_time becomes 63, giving 1 launch and 13 ms
  // carried to the next step.
  uint32_t count = spawn_time_ / spawn_interval_;
  if (count > free_slots) {
    count = free_slots;
    spawn_time_ = 0;  // the backlog is dropped
  } else {
    spawn_time_ -= count * spawn_interval_;
  }
  return count;
}

void ParticleSystem::refresh_extent() {
  const Math::Vector& size = params_->size;
  // The lengths of the emitter's first three rows scale the block's size. E.g. an X row of length
  // 2 and size.x 3 give extent.x 6; w is 0.
  extent_ = Math::Vector(size.x * row_length(matrix_[0]), size.y * row_length(matrix_[1]),
                         size.z * row_length(matrix_[2]), 0.0f);
}

void ParticleSystem::spawn(unsigned int dt, float seconds) {
  const uint32_t count = launch_count(dt, seconds);
  const Math::Vector to = emitter_point();
  Math::Vector from;
  float t;
  // With a bone, launches start from the bone's world position and land at random points between
  // it and the emitter point. For a local system that position is first brought into the emitter
  // frame.
  if (bone_ != nullptr) {
    from = bone_->GetWorldMatrix()[3];
    if (is_local()) {
      Math::Matrix inverse = matrix_;
      inverse.Invert();
      from = from * inverse;
    }
    t = draw(0.0f, 1.0f);
  } else {
    from = emitter_pos_;
    emitter_pos_ = to;
    // Without a bone, launches are spread evenly from last step's emitter point to this one: count
    // 4 gives t of 0.25, 0.5, 0.75 and 1.
    t = count > 1 ? 1.0f / static_cast<float>(count) : 1.0f;
  }
  const float step = t;
  // Extent follows the matrix only in updates that still emit, while build_quad reads it in every
  // mesh step.
  refresh_extent();
  for (uint32_t i = 0; i < count; ++i) {
    launch(dt, t, from, to);
    t = bone_ != nullptr ? draw(0.0f, 1.0f) : t + step;
  }
}

void ParticleSystem::launch(unsigned int dt, float t, const Math::Vector& from, const Math::Vector& to) {
  const ParticleParams& params = *params_;
  Particle* p = ActivateNewParticle();
  p->visible = 0;  // no quad until a mesh step gives it one (not the slot's last one)
  // The launch at t 1 is the newest, at age 0 on the emitter point. With t 0.25 and dt 40 the age
  // is 30, as if launched 30 ms ago near the old point.
  p->age = Convert::ToU32(static_cast<float>(dt) * (1.0f - t));

  float speed = params.speed;
  if (params.speed_dev != 0.0f) speed += draw(-0.5f, 0.5f) * params.speed_dev;
  // Local: the emitter frame's own Y axis; world: row 1 of the matrix, the emitter's Y axis in
  // world space.
  const Math::Vector direction = is_local() ? Math::g_vUnitY : matrix_[1];
  p->velocity = direction * speed;
  if (params.initial_vel_dev > 0.0f) {
    const float x = draw(-1.0f, 1.0f);
    const float y = draw(-1.0f, 1.0f);
    const float z = draw(-1.0f, 1.0f);
    Math::Vector r(x, y, z, 0.0f);
    // A random point in the cube is scaled to unit length; an all-zero draw stays zero instead of
    // being divided by zero.
    const float squared = r.LengthSquared();
    if (squared > 0.0f) r *= Math::FastRSqRt(squared);
    p->velocity += r * params.initial_vel_dev;
  }
  p->origin = from + (to - from) * t;

  // The launch range is sampled at the system's age, not the particle's, so the spread can change
  // over the emitter's run.
  const Math::Vector low = SampleCurve(*params.polar_min, age_);
  const Math::Vector high = SampleCurve(*params.polar_max, age_);
  const float a = draw(low.x, high.x);
  const float b = draw(low.y, high.y);
  const float c = draw(low.z, high.z);
  p->polar_base = Math::Vector3(a, b, c);
  // Takes the first key's value directly instead of sampling at the launch age; update_existing
  // samples by age from the next step on. The same holds for colour and scale below.
  const Math::Vector offset = polar_offset(p->polar_base, params.polar_pos->items[0].value);
  p->corners[0] = to_vector3(world_centre(p->origin, offset));

  p->color = PackEffectColor(params.color->items[0].value);
  p->size = params.scale->items[0].value;
  p->rotation = params.initial_rot;
  if (params.rotation_dev != 0.0f) p->rotation += draw(-0.5f, 0.5f) * params.rotation_dev;
  p->size_dev = 0;
  if (params.scale_dev != 0.0f) {
    const float deviation = draw(-0.5f, 0.5f) * params.scale_dev;
    p->size += deviation;
    // Kept as a half float so update_existing can add the deviation back after each resampling of
    // scale.
    p->size_dev = Convert::FloatToHalf(deviation);
  }
}

// ---- The mesh step ----

void ParticleSystem::ConstructMeshes() {
  if (s_current_camera == nullptr || g_Manager3D == nullptr) return;
  const Math::Matrix& camera = *s_current_camera->GetMatrix();
  const float near_clip = s_current_camera->GetNearClip();
  const bool facing = (flags_ & kCameraFacing) != 0;
  const bool sorted = (flags_ & kDepthSorted) != 0;
  // Camera-facing quads take the camera's rows 0 and 1 and turn about Z. The others take the
  // emitter's rows 0 and 2, lying in its X-Z plane, and turn about Y.
  const Math::Matrix& base = facing ? camera : matrix_;
  const int up_row = facing ? 1 : 2;
  const Math::Vector& axis = facing ? Math::g_vUnitZ : Math::g_vUnitY;
  const Math::Matrix& view = g_Manager3D->GetMatrix(MatrixType::View);

  Bbox box = Bbox::Empty();
  uint32_t smallest = 0xFFFFFFFFu;
  uint32_t largest = 0;
  for (Particle* p : active_) {
    if (sorted) {
      const Math::Vector3& c = p->corners[0];
      const float depth = -(c.x * view[0][2] + c.y * view[1][2] + c.z * view[2][2] + view[3][2]);
      // A particle nearer than the near clip gets no quad and no new key this step and adds
      // nothing to the box.
      if (depth < near_clip) {
        p->visible = 0;
        continue;
      }
      // Keys are whole units of depth; smallest and largest bound the range that sort_far_to_near
      // spreads over its buckets.
      const uint32_t key = Convert::ToU32(depth);
      p->node.SetKey(key);
      smallest = std::min(smallest, key);
      largest = std::max(largest, key);
    }
    build_quad(*p, base, up_row, axis, box);
  }
  store_bounds(box);
  // An empty box means no quad was built, so there is nothing to sort.
  if (sorted && !box_empty(box)) sort_far_to_near(smallest, largest);
}

void ParticleSystem::build_quad(Particle& p, const Math::Matrix& base, int up_row, const Math::Vector& axis,
                                Bbox& box) const {
  Math::Vector a = base[0];
  Math::Vector b = base[up_row];
  if (p.rotation != 0.0f) {
    // Rows 0 and up_row of R x base, R the turn by the rotation about the axis.
    const float theta = p.rotation * kDegreesToRadians;
    const float c = Math::Cos(theta);
    const float s = Math::Sin(theta);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // The standard matrix for a turn by theta about a unit axis; both axes passed in are unit
    // vectors.
    const float r[3][3] = {{c + x * x * t, x * y * t - z * s, x * z * t + y * s},
                           {x * y * t + z * s, c + y * y * t, y * z * t - x * s},
                           {x * z * t - y * s, y * z * t + x * s, c + z * z * t}};
    const auto row = [&](int i) { return base[0] * r[i][0] + base[1] * r[i][1] + base[2] * r[i][2]; };
    a = row(0);
    b = row(up_row);
  }
  // E.g. size 2 and extent.x 4 give hx 4, so across is a × 2 and the quad spans 4 times the row's
  // length, centred on the particle.
  const float hx = 0.5f * p.size * extent_.x;
  const float hy = 0.5f * p.size * extent_.y;
  const Math::Vector centre = to_vector(p.corners[0]);
  const Math::Vector across = a * (0.5f * hx);
  const Math::Vector up = b * (0.5f * hy);
  // The corners run around the quad, and writing them replaces the centre held in corners[0] until
  // the next update sets it again.
  const Math::Vector corners[4] = {centre - across + up, centre + across + up, centre + across - up,
                                   centre - across - up};
  for (int i = 0; i < 4; ++i) {
    p.corners[i] = to_vector3(corners[i]);
    box.Enclose(corners[i]);
  }
  p.visible = 1;
}

void ParticleSystem::store_bounds(Bbox box) {
  if (mesh_ == nullptr) return;
  const bool empty = box_empty(box);
  // The mesh box is reset first and gets the new box only when quads exist, which is what
  // pre_render_cb checks before writing.
  mesh_->SetBBox(Bbox::Empty());
  if (empty) {
    // Nothing to draw: bounds of 1 around the emitter keep the instance placeable.
    const Math::Vector& at = matrix_[3];
    box.min = Math::Vector(at.x - 1.0f, at.y - 1.0f, at.z - 1.0f, 1.0f);
    box.max = Math::Vector(at.x + 1.0f, at.y + 1.0f, at.z + 1.0f, 1.0f);
  } else {
    // Each bound is widened by 1 on every axis.
    box.min = Math::Vector(box.min.x - 1.0f, box.min.y - 1.0f, box.min.z - 1.0f, 1.0f);
    box.max = Math::Vector(box.max.x + 1.0f, box.max.y + 1.0f, box.max.z + 1.0f, 1.0f);
    mesh_->SetBBox(box);
  }
  if (instance_ != nullptr) {
    // Both the instance's object and the instance take the box, including the fallback box around
    // the emitter.
    instance_->GetObject()->SetBounds(box);
    instance_->SetBoundingBox(box);
  }
}

// A bucket sort far to near through the particle table for the live count. Above the
// largest table the system is drawn in list order.
void ParticleSystem::sort_far_to_near(uint32_t smallest, uint32_t largest) {
  OT::OrderingTable<MeshDraw>* ordering = g_Manager3D->GetParticleOT(live_);
  if (ordering == nullptr) return;
  OT::Table& table = ordering->GetTable();
  const uint64_t buckets = table.GetBucketCount();
  // In 64 bits: the range of keys 0 and 0xFFFFFFFF is 2^32, and (key - smallest) x buckets
  // does not fit 32 bits. Culled particles keep an older key; a key below the smallest
  // wraps far past the last bucket, which the table ignores.
  const uint64_t range = uint64_t{largest} - smallest + 1;
  for (Particle* p : active_) {
    // E.g. smallest 10, largest 109 (range 100) and 64 buckets: key 60 goes to bucket 50 × 64 /
    // 100 = 32, and key 109 to bucket 63.
    const uint64_t bucket = uint64_t{p->node.GetKey() - smallest} * buckets / range;
    table.Insert(p, static_cast<unsigned int>(std::min<uint64_t>(bucket, 0xFFFFFFFFu)));
  }
  OT::Iterator walk;
  // Each item walked is put at the front of the list, so the list ends in the reverse of the
  // table's walk order.
  for (void* item = walk.GetFirst(&table); item != nullptr; item = walk.GetNext()) {
    active_.Prepend(&static_cast<Particle*>(item)->node);
  }
  table.Reset();
}

// ---- Render objects ----

bool ParticleSystem::AllocateRenderObjects() {
  // An existing mesh means the objects were already made; the allocator bracket covers both the
  // mesh and the instance.
  if (mesh_ != nullptr) return true;
  UseAllocators();
  AllocateMeshes(material_.Get());
  // The instance's pre-render callback receives this system as its data.
  if (mesh_ != nullptr) instance_ = NewEffectInstance(mesh_, pre_render_cb, this);
  const bool made = instance_ != nullptr;
  // A mesh without an instance is freed again, so this path leaves both objects or neither.
  if (!made) FreeRenderObjects();
  ReleaseAllocators();
  return made;
}

void ParticleSystem::FreeRenderObjects() {
  FreeMeshes();
  DeleteEffectInstance(instance_);
}

void ParticleSystem::FreeMeshes() {
  delete mesh_;
  mesh_ = nullptr;
}

bool ParticleSystem::Visible() {
  const bool made = AllocateRenderObjects();
  // The instance is listed with the 3D manager only when both objects exist.
  if (made) g_Manager3D->AddInstance(instance_);
  return made;
}

void ParticleSystem::NotVisible(bool free) {
  // Unlisting without `free` keeps the objects, so a later Visible can list the same instance
  // again.
  if (instance_ != nullptr) g_Manager3D->RemoveInstance(instance_);
  if (free) FreeRenderObjects();
}

void ParticleSystem::RenderImmediate(unsigned int, RenderImmediateMode mode) {
  if (!AllocateRenderObjects()) return;
  const bool alpha = material_->UsesAlpha();
  // Opaque mode skips a material that uses alpha and Alpha mode skips one that doesn't; any other
  // mode draws either.
  if (mode == RenderImmediateMode::Opaque && alpha) return;
  if (mode == RenderImmediateMode::Alpha && !alpha) return;
  // The callback is called directly so the quads are written before drawing, and nothing is drawn
  // when it finds no quads.
  if (pre_render_cb(this)) instance_->RenderImmediate(mode);
}

}  // namespace Gfx
