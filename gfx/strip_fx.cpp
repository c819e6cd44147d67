/*
 * Builds and runs strip effects. CreateNewStripFX picks one of three kinds from the parameter
 * block. Setup finds the material and allocates bones, positions and a render instance. Each
 * kind's Update fills its bones, colours them through bone_look, then lets StripFX::Update move
 * the state on and call ConstructMeshes for positions and bounds. Trails keep a ring of past
 * samples indexed from head_, which each update steps backwards, so the newest sample is pair or
 * bone 0 and t runs from 0 at the newest to 1 at the oldest. Modulated values read two shared user
 * parameters, so each GetValue must come after the matching set_age_param and set_t_param calls.
 */
#include "gfx/strip_fx.h"

#include <cfloat>

#include "core/modulator.h"
#include "gfx/camera.h"
#include "gfx/effect_instance.h"
#include "gfx/gfx3d.h"
#include "gfx/object_instance.h"
#include "gfx/shapes.h"
#include "gfx/strip_params.h"
#include "gfx/x_mesh.h"

namespace Gfx {

namespace {

// Set by the owner through SetCurrentCamera. While it is null, camera-facing strips build nothing.
Camera* s_current_camera = nullptr;

// The first bone's x while a trail has no history.
constexpr float kNoHistory = FLT_MAX;
// Spines this short (squared) give a camera-facing trail no direction.
constexpr float kShortSpine = 0.000001f;
// A spine this close to the view direction cannot give a side.
constexpr float kAlongView = 0.999f;

constexpr Math::Vector kZero(0.0f, 0.0f, 0.0f, 1.0f);

// User parameter 0 holds the age in seconds, for example 1500 ms gives 1.5.
void set_age_param(uint32_t ms) { Spt::Modulator::s_user_param[0] = static_cast<float>(ms) * 0.001f; }
void set_t_param(float t) { Spt::Modulator::s_user_param[1] = t; }

Math::Vector normalized(Math::Vector v) {
  v.Normalize();
  return v;
}

void copy_look(StripBone& bone, const StripBone& look) {
  bone.color = look.color;
  bone.width = look.width;
  bone.tex_v = look.tex_v;
}

// offset_x moves the point along side, and offset_y moves it against up. For example, offset_y 2
// with up (0, 1, 0) lowers the point by 2.
Math::Vector offset_point(const Math::Vector& at, const Math::Vector& side, const Math::Vector& up,
                          const StripFXParams& params) {
  return at + side * params.offset_x.GetValue() - up * params.offset_y.GetValue();
}

// The pre-render callback of a strip's instance: a finished strip is not drawn.
bool pre_render_cb(void* data) {
  // Returning false keeps the instance from drawing. Otherwise the positions built in
  // ConstructMeshes are written out just before the draw.
  auto* strip = static_cast<StripFX*>(data);
  if (strip->GetState() == StripState::Finished || strip->GetMesh(0) == nullptr) return false;
  strip->FinalizeMeshes();
  return true;
}

}  // namespace

// ---- Creation ----

StripFX* CreateNewStripFX(const StripFXParams* params, const Math::Vector& a, const Math::Vector& b) {
  // No bones would leave a trail's head before its first bone.
  if (params == nullptr || params->num_bones == 0) return nullptr;
  StripFX* strip = nullptr;
  // A trail value of 1 picks a camera-facing trail when camera_facing is set, and a plain trail
  // otherwise. A value of 0 always picks point to point, which reads camera_facing later when it
  // is built. Any other value gives null.
  if (params->trail == 1 && params->camera_facing != 0) {
    strip = new StripTrailCamFacing;
  } else if (params->trail == 1) {
    strip = new StripTrail;
  } else if (params->trail == 0) {
    strip = new StripPointToPoint;
  }
  if (strip == nullptr) return nullptr;
  // Clone passes the source strip's current points here, and the history is not carried over.
  strip->PointA() = a;
  strip->PointB() = b;
  if (!strip->Setup(params)) {
    delete strip;
    return nullptr;
  }
  return strip;
}

// The clone shares the parameter block, so the block must outlive both strips.
StripFX* StripFX::Clone() const { return CreateNewStripFX(params_, point_a_, point_b_); }

StripFX::~StripFX() {
  // The instance was created with this strip as its pre-render data, so it goes before the arrays.
  free_render_objects();
  Mem::DeleteArray(bones_);
  Mem::DeleteArray(positions_);
  // Assigning null releases the material reference taken in Setup.
  material_ = nullptr;
}

bool StripFX::Setup(const StripFXParams* params) {
  params_ = params;
  // Without g_Manager3D, or with an unknown checksum, the material is null and Setup fails before
  // anything is allocated.
  material_ = g_Manager3D != nullptr ? g_Manager3D->GetMaterialByNameChecksum(params->material) : nullptr;
  if (material_.Get() == nullptr) return false;
  // The flags are added to what the material already has, and none are cleared.
  material_->SetFlags(material_->GetFlags() | kMaterialFlags);
  material_->MarkDirty();
  return true;
}

// Bones and vertex pairs are counted separately because a trail needs two bones per pair. The
// counts are stored only after both arrays exist.
bool StripFX::allocate(uint32_t bones, uint32_t pairs) {
  bones_ = Mem::NewArray<StripBone>(bones);
  positions_ = Mem::NewArray<Math::Vector>(2 * pairs);
  if (bones_ == nullptr || positions_ == nullptr) return false;
  bone_count_ = bones;
  vertex_count_ = 2 * pairs;
  for (uint32_t i = 0; i < bones; ++i) bones_[i] = StripBone();
  // Positions start as (0, 0, 0, 1) until the first ConstructMeshes.
  for (uint32_t i = 0; i < 2 * pairs; ++i) positions_[i] = kZero;
  return allocate_render_objects();
}

bool StripFX::allocate_render_objects() {
  if (!AllocateMeshes(material_.Get())) return false;
  instance_ = NewEffectInstance(mesh_, pre_render_cb, this);
  return instance_ != nullptr;
}

void StripFX::free_render_objects() {
  FreeMeshes();
  DeleteEffectInstance(instance_);
}

bool StripPointToPoint::Setup(const StripFXParams* params) {
  // One bone per vertex pair, for example num_bones 4 gives 4 bones and 8 vertices.
  return StripFX::Setup(params) && allocate(params->num_bones, params->num_bones);
}

bool StripTrail::Setup(const StripFXParams* params) {
  // An A bone and a B bone per pair, for example num_bones 3 gives 6 bones and 6 vertices.
  // GetNumVertices therefore equals bone_count_, which the head stepping in Update relies on.
  if (!StripFX::Setup(params) || !allocate(2u * params->num_bones, params->num_bones)) return false;
  ResetBones();
  return true;
}

bool StripTrailCamFacing::Setup(const StripFXParams* params) {
  // One bone per pair, each bone widened into two vertices.
  if (!StripFX::Setup(params) || !allocate(params->num_bones, params->num_bones)) return false;
  ResetBones();
  return true;
}

void StripTrail::ResetBones() {
  // The next Update fills every pair with the current points, so the trail starts with no length.
  for (uint32_t i = 0; i < bone_count_; ++i) bones_[i].position.x = kNoHistory;
  head_ = 0;
}

void StripTrailCamFacing::ResetBones() {
  for (uint32_t i = 0; i < bone_count_; ++i) bones_[i].position.x = kNoHistory;
  head_ = 0;
}

// ---- Camera ----

void StripFX::SetCurrentCamera(Camera* camera) { s_current_camera = camera; }
Camera* StripFX::GetCurrentCamera() { return s_current_camera; }

// ---- State ----

void StripFX::change_state(StripState state) {
  // The state sits above bit 0, and the stop bit is kept. For example, Operation with a stop
  // requested is 3; changing to TransitionOut gives (3 & 1) | (2 << 1) = 5.
  state_word_ = static_cast<uint16_t>((state_word_ & kStopBit) | static_cast<uint16_t>(state) << 1);
  time_in_state_ = 0;
}

void StripFX::Start() {
  // A strip in TransitionIn or Operation carries on where it is, with only the stop request
  // cleared.
  state_word_ = static_cast<uint16_t>(state_word_ & ~kStopBit);
  const StripState state = GetState();
  if (state == StripState::TransitionOut || state == StripState::Finished) change_state(StripState::TransitionIn);
}

// Every limit is a strict greater-than on the time already advanced by Update. With in_time 0, a
// 16 ms update leaves TransitionIn at once. A lifetime of kEndless can never be exceeded, so only
// a stop ends operation. A stop requested during TransitionIn stays set until Operation is
// reached.
bool StripFX::advance_state() {
  switch (GetState()) {
    case StripState::TransitionIn:
      if (time_in_state_ > params_->in_time) change_state(StripState::Operation);
      return false;
    case StripState::Operation:
      if (time_in_state_ > params_->lifetime || IsStopRequested()) change_state(StripState::TransitionOut);
      return false;
    case StripState::TransitionOut:
      if (time_in_state_ <= params_->out_time) return false;
      change_state(StripState::Finished);
      return true;
    case StripState::Finished:
      return true;
  }
  return true;
}

void StripFX::Update(unsigned int ms) {
  // Times advance before advance_state so that it sees this update's time.
  age_ += ms;
  time_in_state_ += ms;
  Spt::Modulator::ResetRandom();
  // On finishing, the trail history is dropped and nothing is built. Kind updates return early
  // from then on, until Start.
  if (advance_state()) {
    ResetBones();
    return;
  }
  ConstructMeshes();
}

// ---- Bone values ----

float StripFX::t_step() const {
  const uint32_t pairs = num_pairs();
  // For example, 5 pairs give a step of 0.25 and t = 0, 0.25, 0.5, 0.75, 1. A single pair gives 0,
  // so its t stays 0 without dividing by zero.
  return pairs > 1 ? 1.0f / static_cast<float>(pairs - 1) : 0.0f;
}

StripBone StripFX::bone_look(float t) const {
  const StripFXParams& p = *params_;
  // Base values are read with the strip's age, and fade factors below with the time in the current
  // state. Fades therefore restart at each state change.
  set_age_param(age_);
  set_t_param(t);
  StripBone look;
  look.color = {p.color[0].GetValue(), p.color[1].GetValue(), p.color[2].GetValue(), p.color[3].GetValue()};
  look.width = p.width.GetValue();
  look.tex_v = p.tex_v.GetValue();
  set_age_param(time_in_state_);
  const StripState state = GetState();
  if (state == StripState::TransitionIn || state == StripState::TransitionOut) {
    const bool in = state == StripState::TransitionIn;
    const Spt::ModulatableValue* factor = in ? p.in_color : p.out_color;
    // The factors multiply the base. For example, alpha 0.8 with an in_color alpha of 0.5 gives
    // 0.4.
    look.color.r *= factor[0].GetValue();
    look.color.g *= factor[1].GetValue();
    look.color.b *= factor[2].GetValue();
    look.color.a *= factor[3].GetValue();
    look.width *= (in ? p.in_width : p.out_width).GetValue();
  }
  return look;
}

// ---- Kind updates ----

void StripPointToPoint::Update(unsigned int ms) {
  if (is_finished()) return;
  const Math::Vector span = point_b_ - point_a_;
  const Math::Vector d = normalized(span);
  // Within about 8 degrees of vertical, crossing with Y would give a near-zero side, so Z is used
  // instead.
  const bool vertical = d.y > 0.99f || d.y < -0.99f;
  const Math::Vector side = Math::CrossProduct(d, vertical ? Math::g_vUnitZ : Math::g_vUnitY);
  const Math::Vector up = Math::CrossProduct(d, side);
  const float step = t_step();
  float t = 0.0f;
  // Bones are spread evenly over the span. For example, 3 bones from (0, 0, 0) to (2, 0, 0) sit at
  // x 0, 1 and 2 before offsets.
  for (uint32_t i = 0; i < bone_count_; ++i, t += step) {
    // Set here so the offsets read inside offset_point see this bone's t.
    set_age_param(GetAge());
    set_t_param(t);
    bones_[i].position = offset_point(point_a_ + span * t, side, up, *params_);
    copy_look(bones_[i], bone_look(t));
  }
  StripFX::Update(ms);
}

void StripTrail::Update(unsigned int ms) {
  if (is_finished()) return;
  // On the first update after a reset, every pair collapses onto the current A and B.
  if (bones_[0].position.x == kNoHistory) {
    for (uint32_t i = 0; i < bone_count_; i += 2) {
      bones_[i].position = point_a_;
      bones_[i + 1].position = point_b_;
    }
  }
  // The head steps back one pair with wrap-around. With 6 bones, head 0 becomes 4 and 4 becomes 2,
  // so pair k sits at head + 2k modulo the bone count.
  head_ = head_ < 2 ? GetNumVertices() - 2 : head_ - 2;
  bones_[head_].position = point_a_;
  bones_[head_ + 1].position = point_b_;
  const float step = t_step();
  float t = 0.0f;
  // Looks follow each pair's place from newest (t = 0) to oldest (t = 1) and are recomputed every
  // update. They do not stay with the sample.
  for (uint32_t k = 0; k < num_pairs(); ++k, t += step) {
    const StripBone look = bone_look(t);
    copy_look(bones_[pair_bone(k)], look);
    copy_look(bones_[pair_bone(k) + 1], look);
  }
  StripFX::Update(ms);
}

void StripTrailCamFacing::Update(unsigned int ms) {
  if (is_finished()) return;
  if (bones_[0].position.x == kNoHistory) {
    for (uint32_t i = 0; i < bone_count_; ++i) bones_[i].position = point_a_;
  }
  // The head steps back one bone, so 0 wraps to bone_count_ - 1.
  head_ = head_ < 1 ? bone_count_ - 1 : head_ - 1;
  bones_[head_].position = point_a_;
  const float step = t_step();
  float t = 0.0f;
  for (uint32_t k = 0; k < bone_count_; ++k, t += step) copy_look(bones_[ring(k)], bone_look(t));
  StripFX::Update(ms);
}

// ---- Ribbon construction ----

void get_spine_vec(Math::Vector& direction, float& length_squared, const StripBone& a, const StripBone& b) {
  direction = b.position - a.position;
  length_squared = direction.LengthSquared();
  // A zero direction is left as it is, and the zero length_squared lets callers reject it.
  if (length_squared > 0.0f) direction.Normalize();
}

void StripFX::store_bounds(const Bbox& box) {
  // With no mesh nothing is stored. The object's bounds are set only when the mesh has an object.
  if (mesh_ == nullptr) return;
  mesh_->SetBBox(box);
  if (mesh_->GetObject() != nullptr) mesh_->GetObject()->SetBounds(box);
}

void StripPointToPoint::ConstructMeshes() {
  const bool facing = params_->camera_facing != 0;
  Camera* camera = GetCurrentCamera();
  // A facing strip builds nothing without a camera, and the positions from the last build stay.
  if (facing && camera == nullptr) return;
  const Math::Vector eye = facing ? *camera->GetPosition() : kZero;
  // Without facing, the view is world Y and the starting side is world X.
  Math::Vector side = facing ? (*camera->GetMatrix())[0] : Math::g_vUnitX;
  Bbox box = Bbox::Empty();
  const uint32_t n = bone_count_;
  for (uint32_t i = 0; i < n; ++i) {
    const StripBone& bone = bones_[i];
    Math::Vector spine = kZero;
    if (n > 1) {
      // End bones use their single neighbour and inner bones use both. For example, with 3 bones,
      // bone 0 uses 0→1, bone 1 uses 0→2 and bone 2 uses 1→2.
      const uint32_t from = i == 0 ? 0 : (i == n - 1 ? n - 2 : i - 1);
      const uint32_t to = i == 0 ? 1 : (i == n - 1 ? n - 1 : i + 1);
      spine = normalized(bones_[to].position - bones_[from].position);
    }
    const Math::Vector view = facing ? normalized(bone.position - eye) : Math::g_vUnitY;
    // When the spine nearly lines up with the view, the side from the previous bone, or the
    // starting side, is reused.
    if (Math::DotProduct(spine, view) < kAlongView) side = Math::CrossProduct(view, spine);
    const float half = 0.5f * bone.width;
    positions_[2 * i] = bone.position + side * half;
    positions_[2 * i + 1] = bone.position - side * half;
    box.Enclose(positions_[2 * i]);
    box.Enclose(positions_[2 * i + 1]);
  }
  store_bounds(box);
}

void StripTrail::ConstructMeshes() {
  set_age_param(GetAge());
  Bbox box = Bbox::Empty();
  const uint32_t n = num_pairs();
  const float step = t_step();
  // The age parameter is set once here, and t is set per pair before the offsets are read.
  Math::Vector spine = kZero;
  float t = 0.0f;
  for (uint32_t k = 0; k < n; ++k, t += step) {
    const StripBone& a = bones_[pair_bone(k)];
    const StripBone& b = bones_[pair_bone(k) + 1];
    // The oldest pair keeps the spine of the pair before it.
    if (k + 1 < n) spine = normalized(bones_[pair_bone(k + 1)].position - a.position);
    Math::Vector across = b.position - a.position;
    const float length = across.FastLength();
    across.Normalize();
    const Math::Vector normal = Math::CrossProduct(spine, across);
    set_t_param(t);
    const Math::Vector middle = (a.position + b.position) * 0.5f;
    // The midpoint is offset along across for x and against the normal for y.
    const Math::Vector centre = offset_point(middle, across, normal, *params_);
    // The width scales the A–B distance. For example, A and B 2 apart with width 0.5 give half =
    // 0.5, so the two vertices are 1 apart.
    const float half = length * 0.5f * a.width;
    positions_[2 * k] = centre + across * half;
    positions_[2 * k + 1] = centre - across * half;
    box.Enclose(positions_[2 * k]);
    box.Enclose(positions_[2 * k + 1]);
  }
  store_bounds(box);
}

void StripTrailCamFacing::ConstructMeshes() {
  Camera* camera = GetCurrentCamera();
  // Without a camera the positions from the last build stay.
  if (camera == nullptr) return;
  const Math::Vector eye = *camera->GetPosition();
  set_age_param(GetAge());
  Math::Vector side = kZero;
  Math::Vector up = kZero;
  Bbox box = Bbox::Empty();
  const uint32_t n = bone_count_;
  const float step = t_step();
  float t = 0.0f;
  for (uint32_t k = 0; k < n; ++k, t += step) {
    const StripBone& bone = bones_[ring(k)];
    const StripBone& previous = bones_[ring(k + n - 1)];
    const StripBone& next = bones_[ring(k + 1)];
    Math::Vector spine;
    float length_squared;
    // The first bone uses bone→next, the last uses previous→bone, and inner bones use
    // previous→next.
    if (k == 0) {
      get_spine_vec(spine, length_squared, bone, next);
    } else if (k == n - 1) {
      get_spine_vec(spine, length_squared, previous, bone);
    } else {
      get_spine_vec(spine, length_squared, previous, next);
    }
    // A spine shorter than 0.001 (squared 1e-6) falls back to the one-sided differences in turn.
    if (length_squared <= kShortSpine) get_spine_vec(spine, length_squared, previous, bone);
    if (length_squared <= kShortSpine) get_spine_vec(spine, length_squared, bone, next);
    const Math::Vector to_camera = normalized(bone.position - eye);
    // Side and up carry over from the last bone that gave a usable spine. Before any such bone
    // they stay zero, so those bones collapse to a single point.
    if (length_squared > kShortSpine && Math::DotProduct(spine, to_camera) < kAlongView) {
      side = Math::CrossProduct(to_camera, spine);
      up = Math::CrossProduct(spine, side);
    }
    set_t_param(t);
    const Math::Vector at = offset_point(bone.position, side, up, *params_);
    const float half = 0.5f * bone.width;
    positions_[2 * k] = at + side * half;
    positions_[2 * k + 1] = at - side * half;
    // Side is a cross of two unit vectors, so its length is at most 1. A cube of half the width
    // around the point therefore holds both vertices.
    const Math::Vector reach(half, half, half, 0.0f);
    box.Enclose(at + reach);
    box.Enclose(at - reach);
  }
  store_bounds(box);
}

// ---- Drawing ----

void StripFX::RenderImmediate(unsigned int, RenderImmediateMode mode) {
  if (instance_ == nullptr) return;
  const bool alpha = material_->UsesAlpha();
  // Opaque mode skips materials that use alpha and Alpha mode skips those that don't. Any other
  // mode draws either.
  if (mode == RenderImmediateMode::Opaque && alpha) return;
  if (mode == RenderImmediateMode::Alpha && !alpha) return;
  if (pre_render_cb(this)) instance_->RenderImmediate(mode);
}

}  // namespace Gfx
