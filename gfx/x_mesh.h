#pragma once
// The console mesh: the vertex data in the graphics processor's indexed format, the
// skinning palette and the prebuilt display list of a model-file mesh, or double-buffered
// vertex buffers of its own for geometry written at run time.
//
// Mesh data in a model file, right after the 240-byte record:
//   the vertex array: vertex count x stride bytes, each vertex in this order: position
//     (3 f32); matrix index (u8) when skinned; normal (3 f32) with flag 0x008; colour 0
//     (RGBA8, or RGB565 with flag 0x800) with flag 0x040; colour 1 of the same format when
//     the material asks for a second colour; the texture-coordinate sets (2 f32 each); 12
//     bytes not read with flag 0x002
//   with a palette: padding to 4 bytes, then the entries of 36 bytes: u32 n (1 to 4), then
//     four {u32 bone index, f32 weight}, of which the first n count
//   padding to 32 bytes, then the display list (its size is in the record), in the
//     graphics stand-in's command encoding (platform/gx_fifo.h): draws of quads, triangles
//     or triangle strips in vertex format 0, each vertex as a direct matrix-index byte
//     (skinned meshes: the palette entry, whose matrices sit in the matrix slot of its
//     number) and one 16-bit index per attribute; zero bytes pad the list's end
//   the next record begins at the next 4-byte boundary.
// Everything the hardware cannot take is refused: a stride of 256 or more, more than 8
// texture-coordinate sets, more than 10 palette entries, an entry of other than 1 to 4
// influences, and a list command other than such a draw, or one that indexes past the
// vertices or the palette.

#include <cstdint>

#include "gfx/mesh.h"

namespace Gfx {

class WiiMesh : public Mesh {
 public:
  static constexpr uint32_t kPaletteEntrySize = 36;
  static constexpr uint32_t kMaxPaletteEntries = 10;
  static constexpr uint32_t kMaxUVSets = 8;
  static constexpr uint32_t kMaxStride = 255;
  static constexpr uint32_t kDisplayListAlignment = 32;

  WiiMesh() = default;
  explicit WiiMesh(const uint8_t* record);
  ~WiiMesh() override;

  // Takes up the mesh data at `p`, reading nothing at or past `end`: the position where the
  // next record begins, or null when the data does not fit or the hardware cannot take it.
  const uint8_t* Pip(const uint8_t* p, const uint8_t* end) override;
  // Draws the mesh with the world matrix already set: restores what the previous mesh
  // changed, applies the material unless the same state is in place, loads a skinned
  // mesh's palette from the skeleton (a skinned mesh without one is not drawn), describes
  // the vertex arrays and calls the display list, or emits run-time geometry index by
  // index. `light_count` is the number of hardware lights loaded for the mesh.
  void Render(Skeleton* skeleton, int light_count) override;
  // Emits the primitives of the immediate kind one index at a time: a strip of n
  // primitives takes n + 2 vertices, triangles 3n, quads 4n. The skeleton is not consulted.
  void render_immediate(Skeleton* skeleton);

  // Vertex buffers of the mesh's own for `vertices` vertices laid out for the material:
  // always a colour, a normal when the material is lit. `buffers` is 1 or 2. False (and no
  // buffer) for a skinned mesh, a material-less one or when memory runs out.
  bool AllocateCustomVertexBuffer(int vertices, int buffers);
  // The buffer the owner writes this frame's vertices into.
  uint8_t* GetVertexBuffer() const { return custom_current_; }
  // Buffer 0 when none or buffer 1 is current, else buffer 1.
  void AdvanceVertexBuffer();
  void DuplicateVertexBuffer() {}

  // The vertex array the graphics processor reads: the file's, or the current custom one.
  const uint8_t* GetVertexArray() const { return custom_current_ != nullptr ? custom_current_ : vertices_; }
  uint32_t GetStride() const { return stride_; }
  uint8_t GetMatrixIndexOffset() const { return matrix_index_offset_; }
  uint8_t GetColorOffset() const { return color_offset_; }
  uint8_t GetNormalOffset() const { return normal_offset_; }
  uint8_t GetUVEndOffset() const { return uv_end_offset_; }
  uint8_t GetUVOffset(int set) const { return uv_offsets_[set]; }
  uint16_t GetNumPaletteEntries() const { return palette_count_; }
  const uint8_t* GetPalette() const { return palette_; }
  const uint8_t* GetDisplayList() const { return display_list_; }
  uint32_t GetDisplayListSize() const { return display_list_size_; }

 private:
  // The stride of a custom layout.
  uint32_t calculate_vertex_stride() const;
  // The stride and offsets of the file layout; false when the hardware cannot take it.
  bool lay_out_file_vertex();
  bool palette_usable(const uint8_t* palette) const;
  bool display_list_usable(const uint8_t* list) const;
  void release_custom_buffers();

  // Drawing, in its order.
  bool is_skinned() const { return matrix_index_offset_ != 0; }
  void restore_previous_mesh_state() const;
  void apply_material(int light_count, bool tinted) const;
  void load_skinning_palette(const Skeleton& skeleton) const;
  void describe_vertex() const;
  void restore_after_draw(bool tinted) const;

  const uint8_t* vertices_ = nullptr;
  uint8_t* custom_buffers_[2] = {};
  uint8_t* custom_current_ = nullptr;
  const uint8_t* palette_ = nullptr;
  const uint8_t* display_list_ = nullptr;
  Mem::RangeRef vertices_reference_;
  Mem::RangeRef palette_reference_;
  Mem::RangeRef display_list_reference_;
  uint32_t display_list_size_ = 0;
  uint16_t palette_count_ = 0;
  uint16_t stride_ = 0;
  uint8_t matrix_index_offset_ = 0;
  uint8_t color_offset_ = 0;
  uint8_t normal_offset_ = 0;
  uint8_t uv_end_offset_ = 0;
  uint8_t uv_offsets_[kMaxUVSets] = {};
};

}  // namespace Gfx
