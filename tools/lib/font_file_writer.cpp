/*
 * Serialises FontMetrics field by field with BeWriter and returns the bytes. With no tail the
 * output stops after the glyphs. Ver1 and Ver2 prepend a four-byte tag, and Ver2 adds the button
 * offset byte.
 */
#include "tools/lib/font_file_writer.h"

#include "tools/lib/be_writer.h"

namespace GfxTool {

std::vector<uint8_t> WriteFontMetrics(const FontMetrics& metrics) {
  std::vector<uint8_t> out;
  BeWriter w(out);
  w.U32(metrics.header).U32(metrics.height);
  for (const FontGlyph& glyph : metrics.glyphs) {
    w.F32(glyph.start_u).F32(glyph.end_u).F32(glyph.start_v).F32(glyph.end_v).U32(static_cast<uint32_t>(glyph.width));
  }
  if (metrics.tail == FontMetrics::Tail::None) return out;
  if (metrics.tail != FontMetrics::Tail::Plain) {
    w.U8('V').U8('E').U8('R').U8(metrics.tail == FontMetrics::Tail::Ver2 ? '2' : '1');
    if (metrics.tail == FontMetrics::Tail::Ver2) w.U8(static_cast<uint8_t>(metrics.button_offset));
  }
  // left and right are written at whatever length they hold; nothing checks them against first and
  // last.
  w.U32(metrics.first).U32(metrics.last);
  for (int8_t v : metrics.left) w.U8(static_cast<uint8_t>(v));
  for (int8_t v : metrics.right) w.U8(static_cast<uint8_t>(v));
  // When pair_count is set it replaces the true count, so a count that disagrees with the pairs
  // written can be produced.
  w.U32(metrics.pair_count.value_or(static_cast<uint32_t>(metrics.pairs.size())));
  for (const FontPair& pair : metrics.pairs) w.U16(pair.left).U16(pair.right).U8(static_cast<uint8_t>(pair.offset));
  return out;
}

}  // namespace GfxTool
