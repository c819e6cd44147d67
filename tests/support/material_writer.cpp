/*
 * Serialises material descriptions into the big-endian record layout through ByteBuilder.
 * WriteMaterial writes the fixed fields in record order, with marker bytes wherever the reader
 * keeps run-time data. It then writes a pass record for every element of passes, whatever
 * num_passes says. After the record come the key tracks of those of the first num_passes passes
 * that have UV animation. WriteMaterialBlock puts a 16-byte header in front and concatenates the
 * records.
 */
#include "tests/support/material_writer.h"

#include "tests/support/byte_builder.h"

namespace Support {

namespace {

void marker(ByteBuilder& out, size_t count) { out.Pad(count, kMaterialRunTimeMarker); }

void write_pass(ByteBuilder& out, const MaterialPassDesc& pass) {
  for (float channel : pass.color) out.F32(channel);
  out.U32(pass.texture_checksum)
      .U8(pass.blend_mode)
      .U8(pass.blend_factor_source)
      .U8(pass.has_uv_anim)
      .U8(pass.fixed_blend_factor)
      .F32(pass.base_offset_u)
      .F32(pass.base_offset_v);
  // The pass record holds only the key count of each of the six tracks; the keys themselves follow
  // the whole material record.
  for (const std::vector<MaterialKey>& track : pass.tracks) out.U32(static_cast<uint32_t>(track.size()));
  out.U32(0xDEADBEEF);  // the period: the reader takes it from the tracks
  out.F32(pass.offset_u).F32(pass.offset_v).F32(pass.scroll_pos_u).F32(pass.scroll_pos_v).U32(pass.uv_channel);
}

void write_tracks(ByteBuilder& out, const MaterialPassDesc& pass) {
  for (const std::vector<MaterialKey>& track : pass.tracks) {
    // An empty track writes nothing, matching the count of 0 in its pass record. A non-empty track
    // writes its count, a zero word, then time/value pairs, so two keys take 8 + 16 = 24 bytes.
    if (track.empty()) continue;
    out.U32(static_cast<uint32_t>(track.size())).U32(0);
    for (const MaterialKey& key : track) out.U32(key.time).F32(key.value);
  }
}

}  // namespace

std::vector<uint8_t> WriteMaterial(const MaterialDesc& material) {
  ByteBuilder out;
  // The lengths of the marker runs fix where each later field falls in the record.
  marker(out, 28);
  out.U32(material.checksum).U32(material.name_checksum).U32(material.flags);
  marker(out, 3);
  out.U8(material.alpha_cutoff).U8(static_cast<uint8_t>(material.z_push)).Pad(3);
  marker(out, 16);
  out.U16(material.num_static_uv_channels).U16(material.num_tex_gens).U32(material.num_passes);
  for (const MaterialPassDesc& pass : material.passes) write_pass(out, pass);
  out.U32(material.lightmap_checksum).U32(material.lightmap_uv_channel);
  out.U32(material.specular_checksum).U32(material.specular_uv_channel).F32(material.shininess);
  out.U32(material.intensity_map_checksum).Pad(8);
  marker(out, 28);
  // Bounded by both num_passes and the array size, so a count above 4 stops at the last pass.
  for (uint32_t i = 0; i < material.num_passes && i < material.passes.size(); ++i) {
    if (material.passes[i].has_uv_anim != 0) write_tracks(out, material.passes[i]);
  }
  return out.Take();
}

std::vector<uint8_t> WriteMaterialBlock(const std::vector<MaterialDesc>& materials, uint32_t first_word) {
  ByteBuilder out;
  // The header is the first word, the material count and 8 padding bytes.
  out.U32(first_word).U32(static_cast<uint32_t>(materials.size())).Pad(8);
  for (const MaterialDesc& material : materials) out.Raw(WriteMaterial(material));
  return out.Take();
}

}  // namespace Support
