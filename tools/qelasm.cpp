// qelasm: assembles a script source into a compiled image.
//
//   qelasm [--little] [--listing] SOURCE -o IMAGE
//
// The image is big-endian (the console's order) unless --little is given; --listing
// prints every function's code as the disassembler shows it. The source format is in the
// README.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/lib/qel_assembler.h"
#include "tools/lib/qel_image_writer.h"

namespace {

int usage() {
  std::cerr << "usage: qelasm [--little] [--listing] SOURCE -o IMAGE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes::Order order = Bytes::Order::Big;
  bool listing = false;
  std::string source_name;
  std::string image_name;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--little") {
      order = Bytes::Order::Little;
    } else if (argument == "--listing") {
      listing = true;
    } else if (argument == "-o" && i + 1 < argc) {
      image_name = argv[++i];
    } else if (!argument.empty() && argument[0] != '-' && source_name.empty()) {
      source_name = argument;
    } else {
      return usage();
    }
  }
  if (source_name.empty() || image_name.empty()) return usage();

  std::ifstream in(source_name, std::ios::binary);
  if (!in) {
    std::cerr << "qelasm: cannot read " << source_name << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();

  QelTool::Assembler assembler;
  if (!assembler.Assemble(text.str())) {
    for (const std::string& error : assembler.Errors()) {
      std::cerr << source_name << ": " << error << "\n";
    }
    return 1;
  }
  if (listing) std::cout << assembler.Listing();

  const std::vector<uint8_t> image = QelTool::WriteImage(assembler.Result(), order);
  std::ofstream out(image_name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  if (!out) {
    std::cerr << "qelasm: cannot write " << image_name << "\n";
    return 1;
  }
  return 0;
}
