#pragma once
// A scene light: its kind (ambient, point, spot or directional), position and direction,
// colour and intensity, range and distance attenuation, spot cone, the kinds of object it
// affects, and optionally a colour that changes over time. Lights are reference counted and
// come from the 64-light pool "Gfx::Light" that the 3D manager makes; the manager's light
// registry files them by id, chooses the strongest near each instance and hands them to the
// hardware per mesh.
//
// Other code refers to a light through a Handle, its 16-bit id resolved through the
// registry, so a handle never dangles: once its light is destroyed it resolves to null
// (until the id is given to a new light, which the handle then finds).

#include <cstdint>

#include "core/crc.h"
#include "core/keyframe_list.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/color.h"

namespace Gfx {

// A colour as an RGBA word, red in the top byte: each channel x 255, truncated and held at
// 0 to 255 (so a bright colour saturates at white instead of wrapping round to dark).
uint32_t PackColor(const Color& color);
// Each byte / 255.
Color UnpackColor(uint32_t packed);

class Light : public Spt::RefInterface<Light>, public Mem::Allocated {
 public:
  enum Type : uint16_t { kAmbient = 0, kPoint = 1, kSpot = 2, kDirectional = 3 };
  enum Attenuation : uint16_t { kNone = 0, kFarAttenuation = 1, kDecayInverse = 2, kDecayInverseSquare = 3 };

  // Flag bits.
  static constexpr uint16_t kAffectMask = 0x00FF;
  static constexpr uint16_t kAffectEnvironment = 0x01;
  static constexpr uint16_t kAffectCharacters = 0x02;
  static constexpr uint16_t kAlwaysUse = 0x0400;
  static constexpr uint16_t kGlobal = 0x0800;
  static constexpr int kAttenuationShift = 12;
  static constexpr int kTypeShift = 14;

  static constexpr uint16_t kNoId = 0xFFFF;

  // The pool every light is allocated from, made by the 3D manager.
  static constexpr checksum32 kPoolId = 0x12CB3289;
  static constexpr const char* kPoolName = "Gfx::Light";
  static constexpr uint32_t kPoolCount = 64;

  // A light's id, resolved through the 3D manager's registry.
  class Handle {
   public:
    Handle() = default;
    Handle(const Light* light) : id_(light == nullptr ? kNoId : light->GetId()) {}
    explicit Handle(uint16_t id) : id_(id) {}

    uint16_t GetId() const { return id_; }
    // The registered light with the id, or null (also without a 3D manager).
    operator Light*() const;

   private:
    uint16_t id_ = kNoId;
  };

  // Defaults, at the origin pointing up, with an id from the light id pool (none when it is
  // empty).
  Light();
  // Gives the id back, leaves the registry and frees the colour keys.
  ~Light() override;
  Light(const Light&) = delete;
  // Copies the light's settings but keeps this light's id, colour keys, registry node,
  // reference count, affect mask and flag bit 8.
  Light& operator=(const Light& other);

  // A copy from the light pool, or from the current allocator when the pool is full; null
  // when neither has room.
  Light* Clone() const;

  // Colour, intensity and range back to their defaults; position, direction, id and keys
  // are left.
  void SetDefaults();

  void SetColor(const Color& color);
  // These recompute the attenuated colour from the packed colour, so 8 bits a channel.
  void SetIntensity(float intensity);
  void SetIntensityModifier(float modifier);
  // The range, and the distance coefficients the attenuation type gives for it.
  void SetOuterRadius(float radius);

  // The colour keys, owned from now on: the list made with Mem::New, its keys with
  // Mem::NewArray. Null drops them.
  void SetColorKeys(Lerp::KeyframeList<Color>* keys);
  const Lerp::KeyframeList<Color>* GetColorKeys() const { return color_keys_; }
  // The colour at `time` milliseconds into the keys' repeating period; only for a light
  // with keys.
  void Update(uint32_t time);

  const Math::Vector& GetPosition() const { return position_; }
  void SetPosition(const Math::Vector& position) { position_ = position; }
  const Math::Vector& GetDirection() const { return direction_; }
  void SetDirection(const Math::Vector& direction) { direction_ = direction; }
  uint32_t GetColor() const { return color_; }
  uint32_t GetAttenuatedColor() const { return attenuated_color_; }
  float GetIntensity() const { return intensity_; }
  float GetIntensityModifier() const { return intensity_modifier_; }
  float GetOuterRadius() const { return outer_radius_; }
  float GetAttenK0() const { return atten_k0_; }
  float GetAttenK1() const { return atten_k1_; }
  float GetAttenK2() const { return atten_k2_; }
  void SetAttenuationCoefficients(float k0, float k1, float k2);

  // Kept as the system's 16-bit floats.
  float GetInnerRadius() const;
  void SetInnerRadius(float radius);
  float GetConeCos() const;
  void SetConeCos(float cosine);
  float GetSpotExponent() const;
  void SetSpotExponent(float exponent);

  uint16_t GetId() const { return id_; }
  uint16_t GetFlags() const { return flags_; }
  void SetFlags(uint16_t flags) { flags_ = flags; }
  Type GetType() const { return static_cast<Type>(flags_ >> kTypeShift); }
  void SetType(Type type);
  Attenuation GetAttenuationType() const { return static_cast<Attenuation>(flags_ >> kAttenuationShift & 3); }
  void SetAttenuationType(Attenuation type);
  uint8_t GetAffectMask() const { return static_cast<uint8_t>(flags_ & kAffectMask); }
  void SetAffectMask(uint8_t mask) { flags_ = static_cast<uint16_t>((flags_ & ~kAffectMask) | mask); }
  bool IsGlobal() const { return (flags_ & kGlobal) != 0; }
  bool IsAlwaysUsed() const { return (flags_ & kAlwaysUse) != 0; }

  Link::KeyedNode<Light>* GetNode() { return &node_; }

 private:
  void update_attenuated_color(const Color& color);
  void release_color_keys();

  Link::KeyedNode<Light> node_{this, 0};
  Math::Vector position_{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector direction_{0.0f, 1.0f, 0.0f, 1.0f};
  uint32_t color_ = 0xFFFFFFFF;
  uint32_t attenuated_color_ = 0xFFFFFFFF;
  float outer_radius_ = 0.0f;
  float intensity_ = 1.0f;
  float intensity_modifier_ = 1.0f;
  float atten_k0_ = 1.0f;
  float atten_k1_ = 0.0f;
  float atten_k2_ = 0.0f;
  uint16_t id_ = kNoId;
  uint16_t inner_radius_ = 0;
  uint16_t cone_cos_ = 0;
  uint16_t spot_exponent_ = 0;
  uint16_t flags_ = 0;
  Lerp::KeyframeList<Color>* color_keys_ = nullptr;
};

// The light ids 0 to 1,023.
extern Mem::IDPool<uint16_t> g_LightIDPool;

}  // namespace Gfx
