// The 3D manager's lights: the light pool and the registry, the choice of the lights that
// matter most for an instance, and their loading for each mesh draw.

#include <algorithm>
#include <cmath>

#include "gfx/gfx3d.h"
#include "gfx/instance.h"
#include "gfx/mesh.h"

namespace Gfx {

namespace {

// Weights below this count as zero, and a candidate with such a weight is dropped. A sphere whose
// near side is within this distance of the light takes no distance falloff.
constexpr float kNegligible = 1e-6f;
// An always-used light is ranked with this weight, which is above every attenuated weight because
// those are capped at 1.
constexpr float kAlwaysUseWeight = 1000.0f;
constexpr float kInverseDecay = 0.05f;
// The square root of 0.05.
constexpr float kInverseSquareDecay = 0.22360680f;
// The choice keeps at most four lights, however many are wanted.
constexpr int kSortSlots = 4;

// The weight after the distance rule of the light's attenuation type, for a light e units
// from the near side of the sphere.
float distance_attenuated(const Light& light, float weight, float e) {
  const float outer = light.GetOuterRadius();
  // When e is negligible the kNone case leaves the weight whole. This also keeps a near-zero e out
  // of the divisors below.
  switch (e <= kNegligible ? Light::kNone : light.GetAttenuationType()) {
    case Light::kFarAttenuation: {
      const float inner = light.GetInnerRadius();
      // Far attenuation keeps the full weight up to the inner radius, then falls linearly to 0 at
      // the outer one. Example: inner 4, outer 10, e 7 gives weight·3/6, half the weight.
      if (e > inner && outer - inner > kNegligible) return weight * (outer - e) / (outer - inner);
      return weight;
    }
    case Light::kDecayInverse: return weight * kInverseDecay * outer / e;
    case Light::kDecayInverseSquare: return weight * kInverseSquareDecay * outer / (e * e);
    case Light::kNone: break;
  }
  return weight;
}

// The cone factor of a spot light for the sphere: 1 when its axis passes through the
// sphere, else that of the sphere's point nearest the axis, 0 outside the cone.
float cone_factor(const Light& light, const Math::Vector& center, float radius) {
  const Math::Vector& position = light.GetPosition();
  const Math::Vector& direction = light.GetDirection();
  // along is the centre's projection on the light direction, and to_axis runs from the centre to
  // the axis point at that projection.
  const float along = Math::DotProduct(center - position, direction);
  const Math::Vector to_axis = position + direction * along - center;
  const float miss = to_axis.Length();
  if (miss <= radius) return 1.0f;
  // This is the sphere's surface point nearest the axis, taken relative to the light. After
  // normalising, its dot with the direction is the cosine of its angle off the axis.
  Math::Vector nearest = center + to_axis * (radius / miss) - position;
  nearest.Normalize();
  const float cosine = Math::DotProduct(nearest, direction);
  if (cosine < light.GetConeCos()) return 0.0f;
  // Inside the cone the factor is that cosine raised to the spot exponent.
  return std::pow(cosine, light.GetSpotExponent());
}

}  // namespace

// Keeps the slots in descending weight. The new light goes into the first empty slot or the first
// slot weighing less than it, and the slots after it shift down one with the last dropped. A tie
// leaves the earlier light ahead. The result is false when all count slots hold weights no smaller
// than the new one, or when count is 0. Example: weights 0.9, 0.5, 0.2 with 0.6 give 0.9, 0.6,
// 0.5.
bool insertLight(LightSort* slots, int count, Light* light, float weight) {
  for (int i = 0; i < count; ++i) {
    if (slots[i].light != nullptr && !(slots[i].weight < weight)) continue;
    if (slots[i].light != nullptr) std::copy_backward(slots + i, slots + count - 1, slots + count);
    slots[i] = {light, weight};
    return true;
  }
  return false;
}

void Manager3D::create_light_pool() {
  // Nothing is made without a memory manager or when the pool already exists. owns_light_pool_
  // records whether this call created it.
  if (Mem::g_Manager == nullptr || Mem::g_Manager->GetAllocator(Light::kPoolId) != nullptr) return;
  Mem::Region* region = Mem::g_Manager->GetRegion(Mem::region_main);
  owns_light_pool_ = Mem::g_Manager->CreatePool(region, Light::kPoolId, sizeof(Light), Light::kPoolCount, false,
                                                Light::kPoolName, false) != nullptr;
}

// The registry. A light without an id is never filed: handles to it resolve to null.

void Manager3D::AddLight(Light* light) {
  if (light == nullptr || light->GetId() == Light::kNoId) return;
  Link::KeyedNode<Light>* node = light->GetNode();
  node->SetKey(light->GetId());
  // The node is taken out of any bucket before being appended, so adding a light again leaves it
  // filed once.
  node->Remove();
  light_buckets_[Link::FindHashIndex(kLightBucketBits, light->GetId())].Append(node);
}

void Manager3D::RemoveLight(Light* light) {
  if (light == nullptr || light->GetId() == Light::kNoId) return;
  const uint16_t id = light->GetId();
  // The node looked up by id is the one removed, which is whichever light is filed under that id.
  Link::KeyedNode<Light>* node = light_buckets_[Link::FindHashIndex(kLightBucketBits, id)].FindNode(id);
  if (node != nullptr) node->Remove();
}

Light* Manager3D::GetLight(const Light::Handle& handle) const {
  const uint16_t id = handle.GetId();
  if (id == Light::kNoId) return nullptr;
  return light_buckets_[Link::FindHashIndex(kLightBucketBits, id)].Find(id);
}

void Manager3D::SetGatherLightsCallback(GatherLightsCallback callback) {
  // The callback is stored only while settings flag 7 is set. Otherwise the call has no effect.
  if (settings_.flags[7] != 0) gather_lights_ = callback;
}

// A callback that claims more lights than it was given room for is held to the room.
int Manager3D::GatherLights(Light** lights, int capacity, const Bbox& box) {
  if (gather_lights_ == nullptr || lights == nullptr || capacity <= 0) return 0;
  // Example: with capacity 16, a claim of 20 gives 16 and a negative claim gives 0.
  return std::clamp(gather_lights_(lights, capacity, box), 0, capacity);
}

// The choice.

float Manager3D::ComputeLightAttenuation(const Light* light, const Math::Vector& center, float radius) {
  const float d = (center - light->GetPosition()).Length();
  // d is the distance to the sphere's centre, and e the distance to its near side.
  const float e = d - radius;
  // A sphere wholly beyond the outer radius gets 0 before any intensity is read.
  if (e >= light->GetOuterRadius()) return 0.0f;
  float weight = light->GetIntensity() * light->GetIntensityModifier();
  // When d is at most the radius the light lies inside the sphere and keeps its full weight.
  if (d > radius) weight = distance_attenuated(*light, weight, e);
  if (light->GetType() == Light::kSpot) weight *= cone_factor(*light, center, radius);
  return std::min(weight, 1.0f);
}

void Manager3D::ComputeAndAssignLights(Light** out, Color* ambient, Light** candidates, int count, int wanted,
                                       const Math::Vector& center, float radius, unsigned char affect_mask) {
  LightSort slots[kSortSlots];
  // wanted is held to 0..4, and out must have room for that many entries.
  wanted = std::clamp(wanted, 0, kSortSlots);
  for (int i = 0; i < count; ++i) {
    Light* light = candidates[i];
    if (light == nullptr) continue;
    const bool is_ambient = light->GetType() == Light::kAmbient;
    if (is_ambient && ambient == nullptr) continue;
    if ((light->GetAffectMask() & affect_mask) == 0) continue;
    float weight = light->GetIntensity() * light->GetIntensityModifier();
    // A global light keeps its raw intensity, with no cap and no negligible-weight drop.
    if (!light->IsGlobal()) {
      weight = ComputeLightAttenuation(light, center, radius);
      if (weight < kNegligible) continue;
    }
    // An ambient light adds its weighted colour, alpha included, to the accumulator and never
    // takes a slot.
    if (is_ambient) {
      const Color color = UnpackColor(light->GetColor());
      ambient->r += weight * color.r;
      ambient->g += weight * color.g;
      ambient->b += weight * color.b;
      ambient->a += weight * color.a;
      continue;
    }
    insertLight(slots, wanted, light, light->IsAlwaysUsed() ? kAlwaysUseWeight : weight);
  }
  // Only the first wanted entries of out are written.
  for (int n = 0; n < wanted; ++n) out[n] = slots[n].light;
}

void Manager3D::choose_instance_lights() {
  for (Instance* instance = GetFirstInstance(); instance != nullptr; instance = GetNextInstance()) {
    // Only lightable instances flagged out of date are handled. The flag is cleared first, so the
    // choice is not made again until the instance is flagged anew.
    if ((instance->GetFlags() & Instance::kLightsOutOfDate) == 0 || !instance->IsLightable()) continue;
    instance->ClearFlags(Instance::kLightsOutOfDate);
    choose_lights(*instance);
  }
}

void Manager3D::choose_lights(Instance& instance) {
  const Sphere sphere = instance.GetBoundingSphere();
  Bbox box;
  box.BoundSphere(sphere);
  Light* candidates[kGatheredLights];
  const int count = GatherLights(candidates, kGatheredLights, box);
  Math::Vector center = sphere.center;
  center.w = 1.0f;
  Color ambient{0.0f, 0.0f, 0.0f, 1.0f};
  const bool local_ambient = (instance.GetFlags() & Instance::kLocalAmbient) != 0;
  // Entries the choice does not write stay null.
  Light* chosen[Instance::kMaxLights] = {};
  // Without the local-ambient flag, ambient lights are skipped and the instance gets opaque black
  // ambient.
  ComputeAndAssignLights(chosen, local_ambient ? &ambient : nullptr, candidates, count, Instance::kMaxLights,
                         center, sphere.GetRadius(), instance.GetLightAffectMask());
  for (int n = 0; n < Instance::kMaxLights; ++n) instance.SetLight(n, Light::Handle(chosen[n]).GetId());
  instance.SetAmbientColor(PackColor(ambient));
}

// Per mesh.

int Manager3D::SetLightsForMesh(Mesh* mesh, const Instance* instance, unsigned int color) {
  Math::Vector center = mesh->GetBoundingSphere().center;
  center.w = 1.0f;
  // The mesh centre is moved into world space by the instance matrix.
  center = center * instance->GetMatrix();
  const int taken = std::clamp(mesh->GetNumLights(), 0, kHardwareLights);
  SetCurrentColorOverride(color);
  SetCurrentTint(instance->GetTint());
  int loaded = 0;
  // A nonzero colour override replaces the lights: every slot is cleared and the ambient becomes
  // the override colour.
  if (color != 0) {
    ClearLights();
    mesh_ambient_ = UnpackColor(color);
  } else {
    for (int n = 0; n < kHardwareLights; ++n) {
      // Slots at or past the mesh's light count load null with no centre. A stored id that no
      // longer resolves also loads null and is not counted.
      Light* light = n < taken ? GetLight(Light::Handle(instance->GetLight(n))) : nullptr;
      if (light != nullptr) ++loaded;
      SetNthLight(n, light, n < taken ? &center : nullptr);
    }
    mesh_ambient_ = UnpackColor(instance->GetAmbientColor());
  }
  UpdateAmbientLight();
  return loaded;
}

void Manager3D::SetNthLight(int slot, Light* light, const Math::Vector*) {
  if (slot < 0 || slot >= kHardwareLights) return;
  // A slot records only the light's id, or kNoId for none, and slots outside 0..kHardwareLights-1
  // are ignored.
  hardware_lights_[slot] = light == nullptr ? Light::kNoId : light->GetId();
}

void Manager3D::ClearLights() {
  for (int n = 0; n < kHardwareLights; ++n) SetNthLight(n, nullptr, nullptr);
  mesh_ambient_ = Color{0.0f, 0.0f, 0.0f, 1.0f};
}

}  // namespace Gfx
