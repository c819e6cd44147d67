#pragma once
// A volume: closed geometry of a model object from which a shadow volume, or a light
// volume, is extruded away from a light. Volume is the portable part; the console volume
// (WiiVolume, gfx/x_volume.h) carries the vertex array.
//
// Volume record (76 bytes, big-endian), stored in a model file right after its object's
// meshes:
//   0 .. 19   run-time (list node, table), 16 not read
//   20   kind (u32): 1 or 2 dynamic, 3 light volume, any other value a shadow volume
//   24   not read, 28 cap face count (u32), 32 vertex count: cap plus edge vertices (u32)
//   36 .. 75  run-time or not read
// A volume over a record holds a reference on the memory range of the record.

#include <cstdint>

#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "gfx/light.h"

namespace Gfx {

class Object;

// 0 shadow volumes, 1 light volumes.
enum class VolumeType : int { Shadow = 0, Light = 1 };

// One cached extrusion of a volume: built for one light and one model matrix, and drawn
// again for as long as the light and the object have moved too little to matter.
class VolumeInstance : public Mem::Allocated {
 public:
  VolumeInstance() = default;
  // Leaves its volume's list.
  virtual ~VolumeInstance() = default;
  VolumeInstance(const VolumeInstance&) = delete;
  VolumeInstance& operator=(const VolumeInstance&) = delete;

  virtual void Render() = 0;

  // Keeps the light's position, direction and type (as plain values: a light of its own
  // would hold one of the light ids for as long as the extrusion is cached).
  void SetLight(const Light* light);
  void SetModelMatrix(const Math::Matrix& matrix) { matrix_ = matrix; }
  void SetNumVerts(int count) { num_verts_ = count; }
  int GetNumVerts() const { return num_verts_; }
  // Whether the extrusion still serves the light and matrix: a light of the same type that
  // has moved relative to the object by at most about 1.02 units (a point light) or turned
  // by less than about 11.5 degrees (a directional light), with the object's third axis
  // turned by less than that. Ambient and spot lights are always served.
  bool Represents(const Light* light, const Math::Matrix& world) const;

  Link::Node<VolumeInstance>* GetNode() { return &link_; }

 private:
  Link::Node<VolumeInstance> link_{this};
  Math::Matrix matrix_;
  Math::Vector light_position_{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector light_direction_{0.0f, 1.0f, 0.0f, 1.0f};
  Light::Type light_type_ = Light::kPoint;
  int num_verts_ = 0;
};

class Volume : public Mem::Allocated {
 public:
  static constexpr uint32_t kRecordSize = 76;
  static constexpr uint32_t kLightVolume = 3;
  // Extrusions kept per volume: a light that keeps moving round an object would otherwise
  // add one every time it passes the reuse limit.
  static constexpr int kMaxCachedInstances = 16;

  // A volume over the record at `record`, whose 76 bytes the caller has checked: in no
  // list, with no object.
  explicit Volume(const uint8_t* record);
  // Destroys its cached extrusions and leaves its object's list.
  virtual ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // Takes up what follows the record at `p`: the position after it.
  virtual const uint8_t* Pip(const uint8_t* p, const uint8_t* end) = 0;
  // Draws a dynamic volume (kinds 1 and 2) for the light.
  virtual void RenderDynamic(int viewport, Light* light, const Math::Matrix& world) = 0;
  // A new extrusion away from the light for the model matrix, or null without memory.
  virtual VolumeInstance* CreateInstance(Light* light, const Math::Matrix& world) = 0;

  // Draws the volume for the light: a dynamic one directly, any other through the first
  // cached extrusion that still serves, or a new one kept at the end of the cache (the
  // oldest dropped when the cache is full).
  void Render(const Math::Matrix& world, int viewport, Light* light);

  uint32_t GetType() const { return kind_; }
  bool IsDynamic() const { return kind_ == 1 || kind_ == 2; }
  uint32_t GetNumCapFaces() const { return cap_faces_; }
  uint32_t GetNumVerts() const { return vertex_count_; }
  Object* GetObject() const { return object_; }
  void SetObject(Object* object) { object_ = object; }

  Link::Node<Volume>* GetNode() { return &link_; }
  const Link::List<VolumeInstance>& GetInstances() const { return instances_; }

 private:
  // Drops the oldest extrusions until there is room for one more.
  void make_room();

  Link::Node<Volume> link_{this};
  Link::List<VolumeInstance> instances_;
  Mem::RangeRef record_reference_;
  uint32_t kind_;
  uint32_t cap_faces_;
  uint32_t vertex_count_;
  Object* object_ = nullptr;
};

}  // namespace Gfx
