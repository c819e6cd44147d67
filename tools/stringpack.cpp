// stringpack: builds a string file from a text source.
//
//   stringpack [--little-endian] SOURCE OUTPUT
//
// Each line of the source is "identifier = text"; the text runs from after the '=' (and the
// spaces that follow it) to the end of the line, with "\n" for a line break and "\\" for a
// backslash. Empty lines and lines starting with '#' are skipped. An identifier may appear
// only once (letter case does not tell identifiers apart).

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib/string_file_writer.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: stringpack [--little-endian] SOURCE OUTPUT\n");
  return 2;
}

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    if (text[i] == 'n') {
      out += '\n';
    } else if (text[i] == '\\') {
      out += '\\';
    } else {
      return false;
    }
  }
  return true;
}

// Adds one source line; false with a message for a line that is not an entry.
bool add_line(StringTool::StringFileWriter& writer, std::string_view line, int number) {
  const std::string_view content = trim(line);
  if (content.empty() || content.front() == '#') return true;
  const size_t equals = content.find('=');
  const std::string_view identifier = equals == std::string_view::npos ? "" : trim(content.substr(0, equals));
  std::string text;
  if (identifier.empty() || !unescape(trim(content.substr(equals + 1)), text)) {
    std::fprintf(stderr, "stringpack: line %d: not \"identifier = text\"\n", number);
    return false;
  }
  if (!writer.Add(identifier, text)) {
    std::fprintf(stderr, "stringpack: line %d: \"%.*s\" is given twice\n", number,
                 static_cast<int>(identifier.size()), identifier.data());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  StringTool::StringFileWriter::Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--little-endian") {
      options.order = Bytes::Order::Little;
    } else if (argument.starts_with("--")) {
      return usage();
    } else {
      positional.emplace_back(argument);
    }
  }
  if (positional.size() != 2) return usage();

  std::ifstream source(positional[0]);
  if (!source) {
    std::fprintf(stderr, "stringpack: %s: cannot be read\n", positional[0].c_str());
    return 1;
  }
  StringTool::StringFileWriter writer;
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    if (!add_line(writer, line, number)) return 1;
  }
  const std::vector<uint8_t> bytes = writer.Write(options);
  std::ofstream output(positional[1], std::ios::binary);
  output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!output) {
    std::fprintf(stderr, "stringpack: %s: cannot be written\n", positional[1].c_str());
    return 1;
  }
  std::printf("stringpack: %zu strings into %s\n", writer.Count(), positional[1].c_str());
  return 0;
}
