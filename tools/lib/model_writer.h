#pragma once
// Writes model files (big-endian) as the model reader takes them: the material block it
// is given, the object header and records, then each object's meshes with their vertices,
// palettes and display lists, and its volume record. Every count and size is written as
// the parts given make it unless a field says otherwise, so damaged files are as easy to
// make as sound ones. Offsets assume the file is loaded at a 32-byte boundary.
//
// Vertices are laid out as the mesh's flags say: position; a matrix-index byte when
// skinned; normal (0, 0, 1); colour 0 (and colour 1 when the material asks for a second
// colour), RGBA8 or RGB565; the texture-coordinate sets (the vertex number and the set
// number); 12 zero bytes with flag 0x002. Display lists are in the graphics stand-in's
// command encoding (platform/gx_fifo.h), padded with zero bytes to a multiple of 32.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gx.h"

namespace GfxTool {

inline constexpr uint32_t kModelMeshFlagExtra = 0x002;
inline constexpr uint32_t kModelMeshFlagNormal = 0x008;
inline constexpr uint32_t kModelMeshFlagByName = 0x020;
inline constexpr uint32_t kModelMeshFlagColor = 0x040;
inline constexpr uint32_t kModelMeshFlagColor565 = 0x800;
inline constexpr uint32_t kModelObjectFlagVolume = 0x4;
// Objects of type 1 get one mesh record without data (the first mesh's, or a blank one),
// those of type 3 none.
inline constexpr uint8_t kModelObjectTypeEmptyMesh = 1;
inline constexpr uint8_t kModelObjectTypeNoMeshes = 3;

struct ModelPaletteEntry {
  uint32_t influences = 1;
  std::array<uint32_t, 4> bones = {};
  std::array<float, 4> weights = {1.0f, 0.0f, 0.0f, 0.0f};
};

struct ModelDraw {
  Plat::Gx::Primitive primitive = Plat::Gx::Primitive::Triangles;
  uint8_t vtx_format = 0;
  std::vector<uint16_t> vertices;
  // Skinned meshes: each vertex's palette entry (0 where not given).
  std::vector<uint8_t> palette_entries;
};

struct ModelMeshDesc {
  uint32_t material_checksum = 0;
  uint32_t flags = 0;
  int32_t primitive_count = 1;
  int16_t skinning = 0;
  uint8_t uv_sets = 0;
  // The material has the intensity-map effect without the specular one.
  bool second_color = false;
  std::vector<std::array<float, 3>> positions;
  std::optional<int32_t> vertex_count;  // written in place of the positions' count
  std::vector<ModelPaletteEntry> palette;
  std::optional<uint16_t> palette_count;
  std::vector<ModelDraw> draws;
  std::optional<std::vector<uint8_t>> display_list;  // written in place of the draws
  std::optional<uint32_t> display_list_size;         // written in place of the list's size
};

struct ModelVolumeDesc {
  uint32_t kind = 0;
  uint32_t cap_faces = 0;
  uint32_t vertex_count = 0;
};

struct ModelObjectDesc {
  std::array<float, 4> box_min = {0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> box_max = {0.0f, 0.0f, 0.0f, 1.0f};
  uint32_t checksum = 0;
  std::optional<uint16_t> mesh_count;  // written in place of the meshes' count
  uint8_t type = 0;
  uint32_t merge_target = 0;
  uint32_t flags = 0;  // 0x4 is added when there is a volume
  std::vector<ModelMeshDesc> meshes;
  std::optional<ModelVolumeDesc> volume;
};

struct ModelDesc {
  std::vector<uint8_t> material_block;
  std::vector<ModelObjectDesc> objects;
  std::optional<uint32_t> object_count;  // written in place of the objects' count
};

// Where the parts of one mesh lie in the file.
struct ModelMeshLayout {
  size_t record = 0;
  size_t vertices = 0;
  size_t palette = 0;  // 0 without a palette
  size_t display_list = 0;
  size_t end = 0;  // where the next record begins
};

struct ModelLayout {
  size_t objects = 0;  // the first object record
  std::vector<ModelMeshLayout> meshes;  // in file order
  std::vector<size_t> volumes;
};

uint32_t ModelVertexStride(const ModelMeshDesc& mesh);
// The draws as display-list commands, not padded.
std::vector<uint8_t> ModelDisplayList(const ModelMeshDesc& mesh);
std::vector<uint8_t> WriteModel(const ModelDesc& model, ModelLayout* layout = nullptr);

}  // namespace GfxTool
