/*
 * Writes an 8-bit RGB picture to a PNG file. WritePng checks the buffer size, builds one row
 * pointer per line and opens the file, then write_rows drives libpng, whose errors jump back to
 * its setjmp.
 */
#include "platform/png_writer.h"

#include <png.h>

#include <cstdio>

namespace Plat::Test {

namespace {

// libpng reports its errors by a long jump back here; nothing with a destructor lives in
// this frame.
bool write_rows(std::FILE* file, uint32_t width, uint32_t height, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first; a later libpng error long-jumps back here with a non-zero value,
  // and the structures are freed before returning false.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint8_t>& rgb) {
  // The expected size is computed in size_t rather than in uint32_t.
  if (width == 0 || height == 0 || rgb.size() != size_t{width} * height * 3) return false;
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(rgb.data() + size_t{y} * width * 3);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = write_rows(file, width, height, rows.data());
  // fclose runs before written is tested, so the file is closed even after a failed write, and a
  // failed close also gives false.
  return std::fclose(file) == 0 && written;
}

}  // namespace Plat::Test
