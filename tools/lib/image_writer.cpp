/*
 * Builds image headers, texel data, texture records and texture files as big-endian byte vectors
 * via BeWriter. TrueColorImage and PaletteImage encode texels through the texel encoder and fill
 * an ImageHeader whose data_size equals the texel byte count; WriteImageHeader then serialises
 * that header. WriteTextureRecord embeds already serialised image headers, and WriteTextureFile
 * wraps serialised records with their checksums and sizes.
 */
#include "tools/lib/image_writer.h"

#include <cstdio>

#include "platform/gx_texel_layout.h"
#include "tools/lib/be_writer.h"

namespace GfxTool {

std::vector<uint8_t> WriteImageHeader(const ImageHeader& header) {
  std::vector<uint8_t> out;
  BeWriter w(out);
  w.U32(header.word0).U32(header.checksum).U32(header.width).U32(header.height).U32(header.format);
  w.U8(header.compressed);
  // Formats below 24 are palette formats and only they carry the palette block. True-colour
  // headers go straight from the compressed byte to the mip count.
  if (header.format < kFirstTrueColorFormat) {
    w.U32(header.palette_entries).U32(header.palette_format);
    // palette_size, when set, replaces the encoded palette's real byte length.
    w.U32(header.palette_size.value_or(static_cast<uint32_t>(header.palette.size()))).Raw(header.palette);
  }
  w.U32(header.mip_levels).U32(header.data_size);
  return out;
}

std::string TexelFileName(uint32_t checksum) {
  // %08x of a 32-bit value is exactly eight digits, so the 33-character path plus its terminator
  // fits in 48 bytes.
  char name[48];
  std::snprintf(name, sizeof name, "images/imgdat/%08x.imgdat.wii", checksum);
  return name;
}

ImageFiles TrueColorImage(uint32_t checksum, const ColorLevel& top, uint32_t mip_levels, bool compressed) {
  // header.format keeps its default of 24 in both cases; only the compressed byte tells block
  // compression apart.
  const auto format = compressed ? Plat::Gx::TexFormat::Cmpr : Plat::Gx::TexFormat::Rgba8;
  // Each further level halves the previous one until mip_levels levels exist. A mip_levels of 0 or
  // 1 leaves just the top level.
  std::vector<ColorLevel> levels{top};
  while (levels.size() < mip_levels) levels.push_back(HalfLevel(levels.back()));
  ImageFiles files;
  files.texels = EncodeColorChain(format, levels);
  files.header.checksum = checksum;
  files.header.width = top.width;
  files.header.height = top.height;
  files.header.compressed = compressed ? 1 : 0;
  files.header.mip_levels = mip_levels;
  files.header.data_size = static_cast<uint32_t>(files.texels.size());
  return files;
}

ImageFiles PaletteImage(uint32_t checksum, uint32_t format, uint32_t palette_format, const IndexLevel& texels,
                        const std::vector<Plat::Gx::Color>& palette) {
  // Any format other than 4 is encoded as 8-bit indices, and any palette format other than 15 as
  // RGB565.
  const auto hardware = format == kFourBitPaletteFormat ? Plat::Gx::TexFormat::C4 : Plat::Gx::TexFormat::C8;
  const auto entries = palette_format == kRgb5a3Palette ? Plat::Gx::TlutFormat::Rgb5a3 : Plat::Gx::TlutFormat::Rgb565;
  ImageFiles files;
  files.texels = EncodeIndices(hardware, texels);
  files.header.checksum = checksum;
  files.header.width = texels.width;
  files.header.height = texels.height;
  files.header.format = format;
  files.header.palette_entries = static_cast<uint32_t>(palette.size());
  files.header.palette_format = palette_format;
  files.header.palette = EncodePalette(entries, palette);
  files.header.data_size = static_cast<uint32_t>(files.texels.size());
  return files;
}

std::vector<uint8_t> WriteTextureRecord(const TextureRecord& record) {
  std::vector<uint8_t> out;
  BeWriter w(out);
  w.U32(static_cast<uint32_t>(record.version)).U32(record.checksum).U32(record.flip_book ? 1 : 0);
  if (record.flip_book) {
    // A flip-book adds a zero word, then the key count and {time, index} pairs.
    w.U32(0).U32(record.key_count.value_or(static_cast<uint32_t>(record.keys.size())));
    for (const auto& [time, index] : record.keys) w.U32(time).U32(index);
  }
  w.U32(record.mapping).U32(record.min_filter).U32(record.mag_filter).U32(record.wrap_s).U32(record.wrap_t);
  w.F32(record.lod_bias).F32(record.env_scale_u).F32(record.env_scale_v);
  w.U32(record.image_count.value_or(static_cast<uint32_t>(record.images.size())));
  for (const TextureImage& image : record.images) {
    // A checksum and size precede each header only from version 3. Earlier versions write the
    // headers back to back.
    if (record.version >= 3) w.U32(image.checksum).U32(image.size.value_or(static_cast<uint32_t>(image.header.size())));
    w.Raw(image.header);
  }
  return out;
}

std::vector<uint8_t> WriteTextureFile(const std::vector<TextureEntry>& entries, std::optional<uint32_t> count) {
  std::vector<uint8_t> out;
  BeWriter w(out);
  // The file starts with a zero word, then the entry count; each entry is its checksum, the record
  // size and the record bytes.
  w.U32(0).U32(count.value_or(static_cast<uint32_t>(entries.size())));
  for (const TextureEntry& entry : entries) {
    w.U32(entry.checksum).U32(entry.size.value_or(static_cast<uint32_t>(entry.record.size()))).Raw(entry.record);
  }
  return out;
}

}  // namespace GfxTool
