/*
 * Assembles test script sources with the tools' assembler and serialises the model as an image in
 * the requested byte order, reporting assembler errors as a non-fatal test failure.
 */
#include "tests/support/script_image.h"

#include <gtest/gtest.h>

#include <string>

namespace Support {

QelTool::Image AssembleScriptModel(std::string_view source) {
  QelTool::Assembler assembler;
  if (!assembler.Assemble(source)) {
    std::string errors;
    for (const std::string& error : assembler.Errors()) errors += error + "\n";
    // ADD_FAILURE lets the test go on, and the assembler's Result is still returned for the faulty
    // source.
    ADD_FAILURE() << "the script source does not assemble:\n" << errors;
  }
  return assembler.Result();
}

std::vector<uint8_t> AssembleScript(std::string_view source, Bytes::Order order) {
  return QelTool::WriteImage(AssembleScriptModel(source), order);
}

}  // namespace Support
