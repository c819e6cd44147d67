#include "platform/thp.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "core/bytes.h"
#include "platform/gx_texel_layout.h"

namespace Plat::Thp {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps
// back to the decode call.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf back;
};

void error_exit(j_common_ptr info) {
  // err points at base, the first member of ErrorManager, so the cast reaches the jump buffer
  // beside it.
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

// libjpeg's messages are discarded rather than printed.
void no_output(j_common_ptr) {}

void put(uint8_t* plane, uint32_t width, uint32_t x, uint32_t y, uint8_t value) {
  const Gx::Texel::Location at = Gx::Texel::Locate(Gx::TexFormat::I8, width, x, y);
  // Locate maps a pixel to its tile and its place inside the tile in the I8 texture layout, so the
  // planes are laid out in that texture layout.
  plane[at.tile_offset + at.index] = value;
}

// One decoded line of Y, Cb, Cr triples into the planes; chroma is summed over line pairs.
void store_line(const uint8_t* line, uint32_t y, uint32_t width, const Planes& planes, uint32_t* u_sum,
                uint32_t* v_sum) {
  for (uint32_t x = 0; x < width; ++x) {
    put(planes.y, width, x, y, line[3 * x]);
    u_sum[x / 2] += line[3 * x + 1];
    v_sum[x / 2] += line[3 * x + 2];
  }
  if (y % 2 == 0) return;
  for (uint32_t x = 0; x < width / 2; ++x) {
    // Every odd line completes a 2 x 2 block: each sum holds two pixels from each of two lines,
    // rounded to nearest, so 100+101+102+103 gives (406+2)/4 = 102. Line y writes chroma row y/2
    // and clears the sums for the next pair.
    put(planes.u, width / 2, x, y / 2, static_cast<uint8_t>((u_sum[x] + 2) / 4));
    put(planes.v, width / 2, x, y / 2, static_cast<uint8_t>((v_sum[x] + 2) / 4));
    u_sum[x] = 0;
    v_sum[x] = 0;
  }
}

// Only plain values live in this frame: a long jump may leave it.
int32_t decode(jpeg_decompress_struct& info, ErrorManager& errors, const void* data, uint32_t size,
               uint32_t width, uint32_t height, const Planes& planes) {
  // A libjpeg fatal error comes back here with 1 and ends the decode as bad data.
  if (setjmp(errors.back) != 0) return kDecodeBadData;
  jpeg_mem_src(&info, static_cast<const unsigned char*>(data), size);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return kDecodeBadData;
  if (info.image_width != width || info.image_height != height) return kDecodeWrongSize;
  info.out_color_space = JCS_YCbCr;
  // Without fancy upsampling, subsampled chroma is repeated rather than interpolated before it is
  // averaged here.
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  if (info.output_components != 3) return kDecodeBadData;
  // Both buffers come from libjpeg's image pool, which libjpeg releases itself when the
  // decompressor finishes or is destroyed.
  JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, width * 3, 1);
  auto* sums = reinterpret_cast<uint32_t*>(
      (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, sizeof(uint32_t) * width));
  uint32_t* u_sum = sums;
  // One block of width words: the first half holds the U sums and the second the V sums, one sum
  // per column pair.
  uint32_t* v_sum = sums + width / 2;
  for (uint32_t x = 0; x < width; ++x) sums[x] = 0;
  while (info.output_scanline < info.output_height) {
    // Read before jpeg_read_scanlines, which advances output_scanline.
    const uint32_t y = info.output_scanline;
    jpeg_read_scanlines(&info, line, 1);
    store_line(line[0], y, width, planes, u_sum, v_sum);
  }
  jpeg_finish_decompress(&info);
  return kDecodeOk;
}

}  // namespace

uint32_t PlaneBytes(uint32_t width, uint32_t height) {
  return Gx::Texel::LevelSize(Gx::TexFormat::I8, width, height);
}

bool Init() { return true; }

int32_t VideoDecode(const void* data, uint32_t size, uint32_t width, uint32_t height, const Planes& planes,
                    void* /*work*/) {
  // The chroma planes are half size and pair both lines and columns, so odd sizes and sizes below
  // 2 are refused.
  if (data == nullptr || width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) return kDecodeBadData;
  if (planes.y == nullptr || planes.u == nullptr || planes.v == nullptr ||
      planes.y_capacity < PlaneBytes(width, height) || planes.uv_capacity < PlaneBytes(width / 2, height / 2)) {
    return kDecodeNoRoom;
  }
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = &error_exit;
  errors.base.output_message = &no_output;
  jpeg_create_decompress(&info);
  const int32_t result = decode(info, errors, data, size, width, height, planes);
  // Reached both on success and after a long jump, so the decompressor is destroyed either way.
  jpeg_destroy_decompress(&info);
  return result;
}

uint32_t AudioBlockBytes(uint32_t samples, uint32_t channels) {
  return 4 + samples * channels * 2;
}

uint32_t AudioDecode(int16_t* out, uint32_t capacity, const void* block, uint32_t size, uint32_t channels) {
  if (out == nullptr || block == nullptr || size < 4 || channels == 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(block);
  const uint32_t samples = Bytes::LoadBE32(bytes);
  // The size limit is worked in 64 bits so that 2 * channels cannot overflow: a 404-byte stereo
  // block holds at most 400 / 4 = 100 samples, which matches AudioBlockBytes(100, 2).
  if (samples > capacity || samples > (size - 4) / (uint64_t{2} * channels)) return 0;
  for (uint32_t i = 0; i < samples; ++i) {
    const uint8_t* frame = bytes + 4 + i * channels * 2;
    const auto left = static_cast<int16_t>(Bytes::LoadBE16(frame));
    // Each sample frame is channels * 2 bytes; only the first two channels are read, and for mono
    // the left value is repeated.
    const auto right = channels > 1 ? static_cast<int16_t>(Bytes::LoadBE16(frame + 2)) : left;
    out[2 * i] = left;
    out[2 * i + 1] = right;
  }
  return samples;
}

}  // namespace Plat::Thp
