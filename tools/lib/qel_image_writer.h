#pragma once
// Writes compiled script images: every table and record of the format, in either byte
// order, with an optional image-info block after the image in its container. What is
// absent in the model (an empty optional) is written as an offset of 0; everything else
// is laid out after the headers in a fixed order and referred to by self-relative offsets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace QelTool {

// Texts of an identifier, string or source-line table; an empty entry is written as 0.
using TextTable = std::optional<std::vector<std::optional<std::string>>>;

struct Param {
  uint32_t name = 0;   // identifier index
  uint32_t flags = 0;  // bit 0: constant
};

struct Function {
  uint32_t flags = 0;            // bit 0 private, bit 1 native
  std::optional<int32_t> index;  // the table position when not given
  int32_t max_locals = 0;
  std::optional<int32_t> num_children;  // the functions naming this one as parent
  uint32_t name = 0;                    // identifier index
  int32_t start_line = 0;
  int32_t start_column = 0;
  int32_t end_line = 0;
  int32_t end_column = 0;
  int32_t max_stack = 0;
  std::optional<std::vector<Param>> params;
  int32_t parent = -1;  // table position of the parent; -1 for none
  std::optional<std::vector<uint8_t>> code;
};

struct Var {
  uint32_t word0 = 0;
  uint32_t word4 = 0;
  uint32_t name = 0;  // identifier index
};

struct LineMapping {
  int32_t line = 0;
  uint32_t first = 0;
  uint32_t last = 0;
};

struct ColumnMapping {
  uint32_t laddress = 0;
  int32_t column = 0;
};

struct StatementMapping {
  int32_t function = 0;
  int32_t start_line = 0;
  int32_t start_column = 0;
  int32_t end_line = 0;
  int32_t end_column = 0;
  uint32_t first = 0;
  uint32_t last = 0;
};

struct ImageInfo {
  float version = 0.35f;
  uint32_t flags = 0;  // bit 1: the maps are sorted
  uint32_t source_crc = 0;
  std::optional<std::string> file_name;
  TextTable source_lines;
  std::optional<std::vector<LineMapping>> lines;
  std::optional<std::vector<ColumnMapping>> columns;
  std::optional<std::vector<StatementMapping>> statements;
};

struct Image {
  // 0 module image (module header), 1 expression image (expression header); any other
  // value is written as it is, with a module header.
  int32_t type = 0;
  float version = 0.35f;
  uint32_t word16 = 0;
  uint32_t word20 = 0;
  uint32_t source_crc = 0;
  TextTable idents;
  TextTable strings;
  std::optional<std::vector<uint32_t>> data32;
  std::optional<std::vector<uint64_t>> data64;

  // Module images.
  std::optional<std::string> source_path;
  // A missing entry is written as 0.
  std::optional<std::vector<std::optional<Function>>> functions;
  std::optional<std::vector<Var>> vars;

  // Expression images.
  int32_t max_stack = 0;
  std::optional<std::vector<uint8_t>> code;

  std::optional<ImageInfo> info;
};

// Logical addresses of what was written; 0 for what is absent.
struct ImageLayout {
  uint32_t size = 0;
  uint32_t idents = 0;
  uint32_t strings = 0;
  uint32_t data32 = 0;
  uint32_t data64 = 0;
  uint32_t function_table = 0;
  uint32_t var_table = 0;
  std::vector<uint32_t> functions;  // each function record
  std::vector<uint32_t> params;     // each function's parameter table
  std::vector<uint32_t> code;       // each function's code image (its byte count)
  std::vector<uint32_t> vars;       // each variable record
  uint32_t expression_code = 0;     // the expression's code image

  // The logical address of function i's first code byte.
  uint32_t CodeStart(size_t function) const { return code.at(function) + 4; }
};

// Offsets inside the info block.
struct InfoLayout {
  uint32_t size = 0;
  uint32_t source_lines = 0;
  uint32_t lines = 0;
  uint32_t columns = 0;
  uint32_t statements = 0;
};

// The image block alone (logical address 0 at its first byte).
std::vector<uint8_t> WriteImageBlock(const Image& image, Bytes::Order order,
                                     ImageLayout* layout = nullptr);
std::vector<uint8_t> WriteInfoBlock(const ImageInfo& info, Bytes::Order order,
                                    InfoLayout* layout = nullptr);

// The container: super header, image block and, when the image has info, the info
// container. The image block starts at byte kImageStart.
inline constexpr uint32_t kImageStart = 8;
std::vector<uint8_t> WriteImage(const Image& image, Bytes::Order order,
                                ImageLayout* layout = nullptr);
// A stand-alone info container.
std::vector<uint8_t> WriteImageInfo(const ImageInfo& info, Bytes::Order order);

}  // namespace QelTool
