// imagegen: builds the sample disc's 2D images from text. An image source gives the size
// and the colour of a plain true-colour image, one statement a line (";" starts a comment):
//
//   size WIDTH HEIGHT    in texels, 1 to 1024 each
//   fill R G B A         the colour of every texel, 0..255 each (opaque white by default)
//
//   imagegen SOURCE OUTPUT
//
// OUTPUT is the image file, "FOLDER/NAME.img.wii"; the image is named by the checksum of
// NAME, and its texels go to "FOLDER/imgdat/%08x.imgdat.wii" beside it, as the game's image
// loader reads them.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "tools/lib/image_writer.h"

namespace {

constexpr uint32_t kMaxSide = 1024;

struct Source {
  uint32_t width = 0;
  uint32_t height = 0;
  Plat::Gx::Color color{255, 255, 255, 255};
};

bool channel(std::istream& in, uint8_t& out) {
  unsigned int value = 0;
  if (!(in >> value) || value > 255) return false;
  out = static_cast<uint8_t>(value);
  return true;
}

// False, with the line number in `error`, for a statement it does not know.
bool parse(std::istream& in, Source& source, std::string& error) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find(';'));
    std::istringstream words(line);
    words.imbue(std::locale::classic());
    std::string word;
    if (!(words >> word)) continue;
    Plat::Gx::Color& c = source.color;
    if (word == "size" && words >> source.width >> source.height && source.width - 1 < kMaxSide &&
        source.height - 1 < kMaxSide) {
    } else if (word == "fill" && channel(words, c.r) && channel(words, c.g) && channel(words, c.b) &&
               channel(words, c.a)) {
    } else {
      error = "line " + std::to_string(number) + ": not understood";
      return false;
    }
  }
  if (source.width == 0) error = "no size";
  return source.width != 0;
}

bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: imagegen SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "imagegen: cannot read %s\n", argv[1]);
    return 1;
  }
  Source source;
  std::string error;
  if (!parse(in, source, error)) {
    std::fprintf(stderr, "imagegen: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::filesystem::path output(argv[2]);
  const std::string file_name = output.filename().string();
  const std::string name = file_name.substr(0, file_name.find('.'));
  const GfxTool::ColorLevel level{source.width, source.height,
                                  std::vector<Plat::Gx::Color>(size_t{source.width} * source.height, source.color)};
  const GfxTool::ImageFiles image = GfxTool::TrueColorImage(Crc::GenerateCRCFromString(name.c_str()), level, 1, false);
  // The texel file's name is the archive path below the images folder.
  const std::filesystem::path texels =
      output.parent_path() /
      std::filesystem::path(GfxTool::TexelFileName(image.header.checksum)).lexically_relative("images");
  if (!write(texels, image.texels) || !write(output, GfxTool::WriteImageHeader(image.header))) {
    std::fprintf(stderr, "imagegen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
