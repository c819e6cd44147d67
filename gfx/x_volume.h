#pragma once
// The console volume. Model files for the console carry no volume vertices, so the vertex
// array stays null for every volume read from one; a back end that draws volumes supplies
// it: 24-byte vertices {position x, y, z; normal x, y, z}, the cap vertices (three per cap
// face) first, then the edge vertices in groups of three. The console draws no volume: its
// dynamic volumes and its extrusions render nothing.

#include <cstdint>

#include "gfx/volume.h"

namespace Gfx {

// An extrusion: the positions of its vertices, in model space.
class WiiVolumeInstance : public VolumeInstance {
 public:
  WiiVolumeInstance() = default;
  ~WiiVolumeInstance() override;

  void Render() override {}

  // Room for `count` positions (none for 0); false without memory.
  bool AllocatePositions(int count);
  const Math::Vector3* GetPositions() const { return positions_; }
  Math::Vector3* GetPositions() { return positions_; }

 private:
  Math::Vector3* positions_ = nullptr;
};

class WiiVolume : public Volume {
 public:
  // Offsets of a vertex's fields, in floats.
  static constexpr int kVertexFloats = 6;
  static constexpr int kNormalOffset = 3;
  // How far a vertex facing away from the light is pushed away from it, in model units.
  static const float kExtrusionDistance;

  explicit WiiVolume(const uint8_t* record) : Volume(record) {}
  ~WiiVolume() override;

  // Consumes nothing after the record.
  const uint8_t* Pip(const uint8_t* p, const uint8_t*) override { return p; }
  void RenderDynamic(int, Light*, const Math::Matrix&) override {}
  // Caps whole, with the vertices that face away from the light pushed away from it, then
  // the edge groups on the silhouette (whose vertices do not all face the same way).
  VolumeInstance* CreateInstance(Light* light, const Math::Matrix& world) override;

  const float* GetVertexArray() const { return vertices_; }
  // Takes the array (made with Mem::NewArray), of GetNumVerts() vertices.
  void SetVertexArray(float* vertices);

 private:
  float* vertices_ = nullptr;
};

}  // namespace Gfx
