/*
 * Lays out a model file in this order: the caller's material block, an object count, three zero
 * words and every fixed-size object record. Then, for each object, come its mesh records with
 * vertex data, bone palettes and display lists, followed by its volume record if it has one.
 * Vertex contents are synthetic: the described position, a fixed normal, colour bytes counting
 * down from 0xF0 and UVs holding the vertex and set numbers. ModelLayout, when given, collects the
 * byte offset of each part as written. The optional overrides write the given count or size
 * instead of the real one.
 */
#include "tools/lib/model_writer.h"

#include "platform/gx_fifo.h"
#include "tools/lib/be_writer.h"

namespace GfxTool {

namespace {

constexpr size_t kObjectRecordSize = 96;
constexpr size_t kMeshRecordSize = 240;
constexpr size_t kVolumeRecordSize = 76;

// Appends zero bytes; a size that is already aligned gets none.
void pad_to(std::vector<uint8_t>& out, size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

void store_f32s(uint8_t* at, const std::array<float, 4>& values) {
  for (size_t i = 0; i < 4; ++i) Bytes::StoreBEF32(at + 4 * i, values[i]);
}

// Colour bytes per vertex: 2 for 565, otherwise 4, doubled for a second colour. For example, 565
// with a second colour gives 4.
uint32_t color_size(const ModelMeshDesc& mesh) {
  if ((mesh.flags & kModelMeshFlagColor) == 0) return 0;
  const uint32_t one = (mesh.flags & kModelMeshFlagColor565) != 0 ? 2 : 4;
  return mesh.second_color ? 2 * one : one;
}

// One 16-bit index per attribute: position always, then normal, each colour and each UV set. For
// example, normal, colour and two UV sets give 5.
uint32_t index_count(const ModelMeshDesc& mesh) {
  const bool colors = (mesh.flags & kModelMeshFlagColor) != 0;
  return 1 + ((mesh.flags & kModelMeshFlagNormal) != 0 ? 1 : 0) + (colors ? 1 : 0) +
         (colors && mesh.second_color ? 1 : 0) + mesh.uv_sets;
}

void write_vertex(BeWriter& out, const ModelMeshDesc& mesh, size_t index) {
  const auto& p = mesh.positions[index];
  out.F32(p[0]).F32(p[1]).F32(p[2]);
  // A skinned vertex carries one byte after its position, matching the +1 in ModelVertexStride, so
  // the bytes written per vertex equal the stride.
  if (mesh.skinning > 0) out.U8(0);
  if ((mesh.flags & kModelMeshFlagNormal) != 0) out.F32(0.0f).F32(0.0f).F32(1.0f);
  const uint32_t colors = color_size(mesh);
  for (uint32_t i = 0; i < colors; ++i) out.U8(static_cast<uint8_t>(0xF0 - i));
  for (uint32_t set = 0; set < mesh.uv_sets; ++set) out.F32(static_cast<float>(index)).F32(static_cast<float>(set));
  if ((mesh.flags & kModelMeshFlagExtra) != 0) {
    for (int i = 0; i < 12; ++i) out.U8(0);
  }
}

// A zeroed 240-byte record with fields at fixed offsets. The list size is the override if given,
// otherwise list_size.
std::vector<uint8_t> mesh_record(const ModelMeshDesc& mesh, uint32_t list_size) {
  std::vector<uint8_t> record(kMeshRecordSize, 0);
  Bytes::StoreBE32(&record[16], mesh.material_checksum);
  Bytes::StoreBE32(&record[68], mesh.flags);
  Bytes::StoreBE32(&record[72], static_cast<uint32_t>(mesh.primitive_count));
  const int32_t vertices = mesh.vertex_count.value_or(static_cast<int32_t>(mesh.positions.size()));
  Bytes::StoreBE32(&record[76], static_cast<uint32_t>(vertices));
  Bytes::StoreBE16(&record[96], static_cast<uint16_t>(mesh.skinning));
  record[98] = mesh.uv_sets;
  Bytes::StoreBE16(&record[200], mesh.palette_count.value_or(static_cast<uint16_t>(mesh.palette.size())));
  Bytes::StoreBE32(&record[236], mesh.display_list_size.value_or(list_size));
  return record;
}

void write_mesh(std::vector<uint8_t>& out, const ModelMeshDesc& mesh, ModelLayout* layout) {
  // A supplied display list is written as given. A generated one is padded to 32 bytes, and that
  // padded length is what the record stores.
  std::vector<uint8_t> list = mesh.display_list.value_or(ModelDisplayList(mesh));
  if (!mesh.display_list) pad_to(list, 32);
  ModelMeshLayout where;
  where.record = out.size();
  BeWriter writer(out);
  writer.Raw(mesh_record(mesh, static_cast<uint32_t>(list.size())));
  where.vertices = out.size();
  for (size_t i = 0; i < mesh.positions.size(); ++i) write_vertex(writer, mesh, i);
  if (!mesh.palette.empty()) {
    // Palette entries start on a 4-byte boundary. Each is an influence count and four bone/weight
    // pairs: 4 + 4*8 = 36 bytes.
    pad_to(out, 4);
    where.palette = out.size();
    for (const ModelPaletteEntry& entry : mesh.palette) {
      writer.U32(entry.influences);
      for (size_t i = 0; i < 4; ++i) writer.U32(entry.bones[i]).F32(entry.weights[i]);
    }
  }
  // The display list starts on a 32-byte boundary, and the mesh ends 4-aligned so the next record
  // follows aligned.
  pad_to(out, 32);
  where.display_list = out.size();
  writer.Raw(list);
  pad_to(out, 4);
  where.end = out.size();
  if (layout != nullptr) layout->meshes.push_back(where);
}

void write_volume(std::vector<uint8_t>& out, const ModelVolumeDesc& volume, ModelLayout* layout) {
  if (layout != nullptr) layout->volumes.push_back(out.size());
  std::vector<uint8_t> record(kVolumeRecordSize, 0);
  Bytes::StoreBE32(&record[20], volume.kind);
  Bytes::StoreBE32(&record[28], volume.cap_faces);
  Bytes::StoreBE32(&record[32], volume.vertex_count);
  BeWriter(out).Raw(record);
}

std::vector<uint8_t> object_record(const ModelObjectDesc& object) {
  std::vector<uint8_t> record(kObjectRecordSize, 0);
  store_f32s(&record[0], object.box_min);
  store_f32s(&record[16], object.box_max);
  Bytes::StoreBE32(&record[52], object.checksum);
  Bytes::StoreBE16(&record[60], object.mesh_count.value_or(static_cast<uint16_t>(object.meshes.size())));
  record[62] = object.type;
  Bytes::StoreBE32(&record[76], object.merge_target);
  // The volume flag is added to the given flags whenever a volume is present.
  Bytes::StoreBE32(&record[80], object.flags | (object.volume ? kModelObjectFlagVolume : 0));
  return record;
}

}  // namespace

uint32_t ModelVertexStride(const ModelMeshDesc& mesh) {
  // For example, two UV sets, a 4-byte colour and a normal give 12 + 16 + 4 + 12 = 44 bytes.
  uint32_t stride = 12 + 8u * mesh.uv_sets + color_size(mesh);
  if ((mesh.flags & kModelMeshFlagNormal) != 0) stride += 12;
  if ((mesh.flags & kModelMeshFlagExtra) != 0) stride += 12;
  if (mesh.skinning > 0) stride += 1;
  return stride;
}

std::vector<uint8_t> ModelDisplayList(const ModelMeshDesc& mesh) {
  std::vector<uint8_t> list;
  BeWriter out(list);
  const uint32_t indices = index_count(mesh);
  for (const ModelDraw& draw : mesh.draws) {
    out.U8(static_cast<uint8_t>(Plat::Gx::Fifo::Op::Draw));
    // Command byte: primitive in the high nibble, vertex format in the low four bits.
    out.U8(static_cast<uint8_t>(static_cast<uint8_t>(draw.primitive) << 4 | (draw.vtx_format & 15u)));
    out.U16(static_cast<uint16_t>(draw.vertices.size()));
    for (size_t v = 0; v < draw.vertices.size(); ++v) {
      // Skinned vertices are prefixed by a palette byte, 0 when the draw lists fewer entries than
      // it has vertices. Every attribute index repeats the same vertex number.
      if (mesh.skinning > 0) out.U8(v < draw.palette_entries.size() ? draw.palette_entries[v] : 0);
      for (uint32_t i = 0; i < indices; ++i) out.U16(draw.vertices[v]);
    }
  }
  return list;
}

std::vector<uint8_t> WriteModel(const ModelDesc& model, ModelLayout* layout) {
  // Copying the material block first puts the object section right after it.
  std::vector<uint8_t> out = model.material_block;
  BeWriter writer(out);
  writer.U32(model.object_count.value_or(static_cast<uint32_t>(model.objects.size())));
  for (int i = 0; i < 3; ++i) writer.U32(0);
  if (layout != nullptr) layout->objects = out.size();
  // Every object record is written before any mesh data, so the first object's meshes follow the
  // last record.
  for (const ModelObjectDesc& object : model.objects) writer.Raw(object_record(object));
  for (const ModelObjectDesc& object : model.objects) {
    // An empty-mesh object gets one record with list size 0, built from its first mesh or a
    // default one. A no-mesh object gets no mesh data; any other object writes all its meshes.
    if (object.type == kModelObjectTypeEmptyMesh) {
      // One record and no data.
      writer.Raw(mesh_record(object.meshes.empty() ? ModelMeshDesc{} : object.meshes[0], 0));
    } else if (object.type != kModelObjectTypeNoMeshes) {
      for (const ModelMeshDesc& mesh : object.meshes) write_mesh(out, mesh, layout);
    }
    // The volume record follows its own object's meshes.
    if (object.volume) write_volume(out, *object.volume, layout);
  }
  return out;
}

}  // namespace GfxTool
