#pragma once
// The script assembler: a text source in, a compiled image model out (written by the
// image writer). Its source format and code conventions are in qel_assembler.md.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib/qel_image_writer.h"

namespace QelTool {

class Assembler {
 public:
  // False when the source has faults; each is in Errors as "line N: message".
  bool Assemble(std::string_view source);

  const Image& Result() const { return image_; }
  const std::vector<std::string>& Errors() const { return errors_; }
  // The logical address of a label in a function (the module body is "<body>" unless
  // named, an expression's code ""), or of a function's code when the label is empty.
  std::optional<uint32_t> LabelAddress(std::string_view function, std::string_view label) const;
  // One line per instruction of every function, "function:" before each function's code:
  // "0x%08x:  name operand" as the disassembler shows it.
  std::string Listing() const;

 private:
  Image image_;
  std::vector<std::string> errors_;
  // Function name -> label -> logical address ("" for the code start).
  std::map<std::string, std::map<std::string, uint32_t>, std::less<>> labels_;
};

}  // namespace QelTool
