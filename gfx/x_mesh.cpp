/*
 * Parses the console part of a mesh record: a vertex array, an optional matrix palette and a
 * display list. Each part is checked against the mesh's counts before the mesh keeps pointers into
 * the record. It also makes one or two run-time vertex buffers for unskinned meshes. Pip sets the
 * vertex layout from the mesh flags, then reads in order the vertices, a 4-aligned palette and an
 * aligned display list. The stride and attribute offsets are shared state: lay_out_file_vertex
 * sets them for file data, and AllocateCustomVertexBuffer sets them again for its own layout.
 */
#include "gfx/x_mesh.h"

#include <cstddef>

#include "core/bytes.h"
#include "platform/gx.h"
#include "platform/gx_fifo.h"

namespace Gfx {

namespace {

// Byte sizes of one vertex's attributes: three floats of position, three of normal, two per
// texture-coordinate set, and a trailing block the flags may add.
constexpr uint32_t kPositionSize = 12;
constexpr uint32_t kNormalSize = 12;
constexpr uint32_t kUVSetSize = 8;
constexpr uint32_t kExtraSize = 12;
// A palette entry may name one to four matrices; palette_usable rejects counts outside this range.
constexpr uint32_t kMaxInfluences = 4;

// Alignments are of the file offset; the file lies at a 32-byte boundary, so they are
// alignments of the address too.
// Moves p to the next multiple of the alignment; false when that lies past `end`.
bool align_up(const uint8_t*& p, const uint8_t* end, size_t alignment) {
  // Bytes up to the next multiple; for example, an address ending 0x1E with alignment 4 gives
  // padding 2, and an aligned address gives 0, so p stays where it is.
  const size_t padding = (alignment - reinterpret_cast<uintptr_t>(p) % alignment) % alignment;
  if (padding > static_cast<size_t>(end - p)) return false;
  p += padding;
  return true;
}

// Only quads, triangle lists and triangle strips pass; display_list_usable rejects any other
// primitive.
bool known_primitive(uint8_t primitive) {
  using Plat::Gx::Primitive;
  return primitive == static_cast<uint8_t>(Primitive::Quads) ||
         primitive == static_cast<uint8_t>(Primitive::Triangles) ||
         primitive == static_cast<uint8_t>(Primitive::TriangleStrip);
}

}  // namespace

// The display-list size is read as a big-endian 32-bit word at record byte 236, and the palette
// count as a 16-bit word at byte 200.
WiiMesh::WiiMesh(const uint8_t* record)
    : Mesh(record),
      display_list_size_(Bytes::LoadBE32(record + 236)),
      palette_count_(Bytes::LoadBE16(record + 200)) {}

WiiMesh::~WiiMesh() { release_custom_buffers(); }

// Clearing custom_current_ as well makes AdvanceVertexBuffer start again at buffer 0 after a
// reallocation.
void WiiMesh::release_custom_buffers() {
  for (uint8_t*& buffer : custom_buffers_) {
    Mem::DeleteArray(buffer);
    buffer = nullptr;
  }
  custom_current_ = nullptr;
}

// Returns the position after this record, or nullptr if the layout, palette or display list is
// rejected.
const uint8_t* WiiMesh::Pip(const uint8_t* p, const uint8_t* end) {
  Mesh::Pip(p, end);
  if (!lay_out_file_vertex()) return nullptr;
  // The product is formed in 64 bits so that a huge vertex count cannot wrap round past the end
  // check.
  const uint64_t vertex_bytes = uint64_t{static_cast<uint32_t>(GetNumVertices())} * stride_;
  if (GetNumVertices() < 0 || vertex_bytes > static_cast<uint64_t>(end - p)) return nullptr;
  const uint8_t* vertices = p;
  p += vertex_bytes;

  const uint8_t* palette = nullptr;
  if (palette_count_ != 0) {
    if (palette_count_ > kMaxPaletteEntries) return nullptr;
    if (!align_up(p, end, 4)) return nullptr;
    if (uint64_t{palette_count_} * kPaletteEntrySize > static_cast<uint64_t>(end - p)) return nullptr;
    palette = p;
    if (!palette_usable(palette)) return nullptr;
    p += palette_count_ * kPaletteEntrySize;
  }

  if (!align_up(p, end, kDisplayListAlignment)) return nullptr;
  if (display_list_size_ > static_cast<uint64_t>(end - p)) return nullptr;
  const uint8_t* list = p;
  if (!display_list_usable(list)) return nullptr;
  p += display_list_size_;
  // The last record of a file may end unpadded.
  if (!align_up(p, end, 4)) p = end;

  // Pointers are stored only after every check has passed, so a rejected record leaves the mesh's
  // earlier pointers as they were.
  vertices_ = vertices;
  vertices_reference_.Reset(vertices);
  palette_ = palette;
  if (palette != nullptr) palette_reference_.Reset(palette);
  display_list_ = list;
  display_list_reference_.Reset(list);
  return p;
}

// For example, a skinned mesh with normals, a 4-byte colour and two sets puts the matrix index at
// 12, the normal at 13, the colour at 25, and sets at 29 and 37; uv_end_offset_ and stride_ are
// both 45.
bool WiiMesh::lay_out_file_vertex() {
  static_assert(kPositionSize + 1 + kNormalSize + 8 + kUVSetSize * kMaxUVSets + kExtraSize <= kMaxStride);
  const uint32_t sets = GetNumUVSets();
  if (sets > kMaxUVSets) return false;
  const uint32_t flags = GetFlags();
  uint32_t offset = kPositionSize;
  if (GetSkinning() > 0) matrix_index_offset_ = static_cast<uint8_t>(offset++);
  if ((flags & kFlagNormal) != 0) {
    normal_offset_ = static_cast<uint8_t>(offset);
    offset += kNormalSize;
  }
  if ((flags & kFlagColor) != 0) {
    // A 565 colour takes 2 bytes and any other takes 4. A material with a second colour doubles
    // this, so two 565 colours take 4 bytes.
    const uint32_t color_size = (flags & kFlagColor565) != 0 ? 2 : 4;
    color_offset_ = static_cast<uint8_t>(offset);
    offset += HasSecondColor(GetMaterial()) ? 2 * color_size : color_size;
  }
  for (uint32_t set = 0; set < sets; ++set) {
    uv_offsets_[set] = static_cast<uint8_t>(offset);
    offset += kUVSetSize;
  }
  uv_end_offset_ = static_cast<uint8_t>(offset);
  // With at most 8 sets a vertex takes at most 109 bytes, within the one-byte stride the
  // hardware takes.
  if ((flags & kFlagExtraBytes) != 0) offset += kExtraSize;
  stride_ = static_cast<uint16_t>(offset);
  return true;
}

// Every entry begins with a big-endian 32-bit count of influences.
bool WiiMesh::palette_usable(const uint8_t* palette) const {
  for (uint32_t i = 0; i < palette_count_; ++i) {
    const uint32_t influences = Bytes::LoadBE32(palette + i * kPaletteEntrySize);
    if (influences < 1 || influences > kMaxInfluences) return false;
  }
  return true;
}

// Walks the list as the graphics processor would, with the vertex description the mesh
// draws with.
bool WiiMesh::display_list_usable(const uint8_t* list) const {
  const uint32_t flags = GetFlags();
  const bool colors = (flags & kFlagColor) != 0;
  // One 16-bit index per attribute. For example, normals, one colour and two sets give 5 indices,
  // and skinning adds a leading matrix-index byte, so 11 bytes per vertex.
  const uint32_t indices = 1 + ((flags & kFlagNormal) != 0 ? 1 : 0) + (colors ? 1 : 0) +
                           (colors && HasSecondColor(GetMaterial()) ? 1 : 0) + GetNumUVSets();
  const bool skinned = GetSkinning() > 0;
  const uint32_t vertex_size = (skinned ? 1 : 0) + 2 * indices;
  const uint32_t vertex_count = static_cast<uint32_t>(GetNumVertices());

  uint32_t at = 0;
  while (at < display_list_size_) {
    const uint8_t code = list[at];
    if (code == 0) {
      // Padding: nothing but zeros to the end.
      for (; at < display_list_size_; ++at) {
        if (list[at] != 0) return false;
      }
      return true;
    }
    if (code != static_cast<uint8_t>(Plat::Gx::Fifo::Op::Draw)) return false;
    if (display_list_size_ - at < Plat::Gx::Fifo::kDrawHeaderBytes) return false;
    const uint8_t packed = list[at + 1];
    // The low four bits of the second byte must be zero, and the high four must name a known
    // primitive.
    if ((packed & 15u) != 0 || !known_primitive(static_cast<uint8_t>(packed >> 4))) return false;
    const uint32_t count = Bytes::LoadBE16(list + at + 2);
    at += Plat::Gx::Fifo::kDrawHeaderBytes;
    // The whole vertex block of this draw must fit before any of its bytes is read.
    if (uint64_t{count} * vertex_size > display_list_size_ - at) return false;
    for (uint32_t v = 0; v < count; ++v) {
      // A matrix index must name an existing palette entry, and each attribute index must name an
      // existing vertex.
      if (skinned && list[at++] >= palette_count_) return false;
      for (uint32_t i = 0; i < indices; ++i, at += 2) {
        if (Bytes::LoadBE16(list + at) >= vertex_count) return false;
      }
    }
  }
  return true;
}

uint32_t WiiMesh::calculate_vertex_stride() const {
  // This layout always has one 4-byte colour, and a second one when the material has it. It
  // matches the offsets AllocateCustomVertexBuffer sets, not the file layout.
  uint32_t stride = kPositionSize + kUVSetSize * GetNumUVSets() + 4;
  if (HasSecondColor(GetMaterial())) stride += 4;
  if ((GetFlags() & kFlagNormal) != 0) stride += kNormalSize;
  if (GetSkinning() > 0) stride += 1;
  return stride;
}

bool WiiMesh::AllocateCustomVertexBuffer(int vertices, int buffers) {
  release_custom_buffers();
  // Earlier buffers are released first, so on any failure the mesh has no custom buffer.
  if (!HasMaterial() || GetSkinning() > 0 || vertices < 0 || buffers < 1 || buffers > 2) return false;
  Material* material = GetMaterial();
  const int sets = material->GetNumStaticUVChannels();
  if (sets < 0 || sets > static_cast<int>(kMaxUVSets)) return false;
  set_vertex_count(vertices);
  set_num_uv_sets(static_cast<uint8_t>(sets));
  uint32_t flags = GetFlags() | kFlagColor;
  if ((material->GetFlags() & Material::kFlagLit) != 0) flags |= kFlagNormal;
  SetFlags(flags);

  const bool normal = (flags & kFlagNormal) != 0;
  normal_offset_ = normal ? static_cast<uint8_t>(kPositionSize) : 0;
  color_offset_ = static_cast<uint8_t>(normal ? kPositionSize + kNormalSize : kPositionSize);
  // For example, a lit material with two sets and one colour puts the normal at 12, the colour at
  // 24 and the sets at 28 and 36. uv_end_offset_ is 44 and the stride is 12 + 16 + 4 + 12 = 44.
  const uint32_t first_uv = color_offset_ + 4u + (HasSecondColor(material) ? 4u : 0u);
  // The second bound repeats the check above for the optimiser, which cannot see it.
  const auto set_count = static_cast<uint32_t>(sets);
  for (uint32_t set = 0; set < set_count && set < kMaxUVSets; ++set) {
    uv_offsets_[set] = static_cast<uint8_t>(first_uv + kUVSetSize * set);
  }
  uv_end_offset_ = static_cast<uint8_t>(first_uv + kUVSetSize * sets);
  stride_ = static_cast<uint16_t>(calculate_vertex_stride());

  const size_t bytes = static_cast<size_t>(vertices) * stride_;
  for (int i = 0; i < buffers; ++i) {
    // A request for zero vertices still allocates one byte, so a successful call always leaves a
    // non-null buffer.
    custom_buffers_[i] = Mem::NewArray<uint8_t>(bytes == 0 ? 1 : bytes);
    if (custom_buffers_[i] == nullptr) {
      release_custom_buffers();
      return false;
    }
  }
  custom_current_ = custom_buffers_[0];
  return true;
}

void WiiMesh::AdvanceVertexBuffer() {
  // Switches from buffer 0 to buffer 1; from any other state, null included, it goes back to
  // buffer 0.
  custom_current_ =
      custom_current_ == nullptr || custom_current_ != custom_buffers_[0] ? custom_buffers_[0] : custom_buffers_[1];
}

}  // namespace Gfx
