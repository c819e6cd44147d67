/*
 * Writes a terrain list through ByteBuilder: the header and tile-set count, then each set's three
 * strings and its tiles, then the geometry count and records.
 */
#include "tests/support/terrain_writer.h"

#include "tests/support/byte_builder.h"

namespace Support {

namespace {

void write_string(ByteBuilder& out, const std::string& text) {
  // The length byte is the size plus one, so "abc" writes 4 and then the text; the cast wraps for
  // strings of 255 or more characters.
  out.U8(static_cast<uint8_t>(text.size() + 1)).Text(text);
}

void write_placement(ByteBuilder& out, const TerrainPlacement& placement) {
  // Ten floats in order: position xyz, the four rotation values, then scale xyz; the defaults give
  // an identity placement.
  for (float value : placement.position) out.F32(value);
  for (float value : placement.rotation) out.F32(value);
  for (float value : placement.scale) out.F32(value);
}

}  // namespace

std::vector<uint8_t> TerrainFile(const TerrainList& list) {
  ByteBuilder out;
  out.U32(list.header).S32(static_cast<int32_t>(list.sets.size()));
  for (const TerrainTileSet& set : list.sets) {
    write_string(out, set.set);
    write_string(out, set.model);
    write_string(out, set.variation);
    out.S32(static_cast<int32_t>(set.tiles.size()));
    for (const TerrainTile& tile : set.tiles) {
      write_string(out, tile.name);
      write_placement(out, tile.placement);
      out.U32(tile.kind);
    }
  }
  out.S32(static_cast<int32_t>(list.geometry.size()));
  for (const TerrainGeometry& record : list.geometry) {
    write_string(out, record.node);
    write_placement(out, record.placement);
    out.U8(record.flags);
  }
  return out.Take();
}

}  // namespace Support
