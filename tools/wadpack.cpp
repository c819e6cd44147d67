// wadpack: packs every file under a folder into one archive. Each file is named in the
// archive by its path relative to the folder, with slashes.
//
//   wadpack [--little-endian] [--align N] [--compress] FOLDER OUTPUT
//
// --little-endian writes the other byte order (the console's is big-endian); --align N puts
// every entry at an offset that is a multiple of N and asks for the archive to be loaded at
// such an address; --compress stores the data area as one zlib stream when that makes it
// smaller (such archives are always loaded whole).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib/wad_writer.h"

namespace {

namespace fs = std::filesystem;

struct Arguments {
  WadTool::ArchiveWriter::Options options;
  fs::path folder;
  fs::path output;
};

int usage() {
  std::fprintf(stderr, "usage: wadpack [--little-endian] [--align N] [--compress] FOLDER OUTPUT\n");
  return 2;
}

bool parse_alignment(const char* text, uint32_t& alignment) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value > 0x10000) return false;
  alignment = static_cast<uint32_t>(value);
  return true;
}

bool parse(int argc, char** argv, Arguments& arguments) {
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--little-endian") {
      arguments.options.order = Bytes::Order::Little;
    } else if (argument == "--compress") {
      arguments.options.compression = WadTool::ArchiveWriter::Compression::kWhenSmaller;
    } else if (argument == "--align") {
      if (++i >= argc || !parse_alignment(argv[i], arguments.options.alignment)) return false;
    } else if (argument.starts_with("--")) {
      return false;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2) return false;
  arguments.folder = fs::path(positional[0]);
  arguments.output = fs::path(positional[1]);
  return true;
}

bool read_file(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The folder's files by their archive names, in name order so that packing is repeatable.
bool collect(const fs::path& folder, const fs::path& output, std::vector<fs::path>& files) {
  std::error_code error;
  const fs::path skipped = fs::weakly_canonical(output, error);
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    if (fs::weakly_canonical(it->path()) == skipped) continue;  // an earlier output
    files.push_back(it->path());
  }
  if (error) {
    std::fprintf(stderr, "wadpack: cannot read %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  std::sort(files.begin(), files.end());
  return true;
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parse(argc, argv, arguments)) return usage();
  if (!fs::is_directory(arguments.folder)) {
    std::fprintf(stderr, "wadpack: %s is not a folder\n", arguments.folder.c_str());
    return 1;
  }
  std::vector<fs::path> files;
  if (!collect(arguments.folder, arguments.output, files)) return 1;
  if (files.empty()) {
    std::fprintf(stderr, "wadpack: %s holds no files (an archive needs one)\n",
                 arguments.folder.c_str());
    return 1;
  }

  WadTool::ArchiveWriter writer;
  for (const fs::path& file : files) {
    const std::string name = file.lexically_relative(arguments.folder).generic_string();
    std::vector<uint8_t> bytes;
    if (!read_file(file, bytes)) {
      std::fprintf(stderr, "wadpack: cannot read %s\n", file.c_str());
      return 1;
    }
    if (!writer.Add(name, std::move(bytes))) {
      std::fprintf(stderr, "wadpack: %s cannot be added (too long, or its checksum is taken)\n",
                   name.c_str());
      return 1;
    }
  }
  const std::vector<uint8_t> archive = writer.Write(arguments.options);
  if (archive.empty()) {
    std::fprintf(stderr, "wadpack: the files do not fit in one archive\n");
    return 1;
  }
  if (!write_file(arguments.output, archive)) {
    std::fprintf(stderr, "wadpack: cannot write %s\n", arguments.output.c_str());
    return 1;
  }
  std::printf("wadpack: %zu files, %zu bytes: %s\n", writer.Count(), archive.size(),
              arguments.output.c_str());
  return 0;
}
