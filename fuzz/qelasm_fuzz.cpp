// Assembler sources as qelasm reads them; a source that assembles is also written as an
// image in both byte orders.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/lib/qel_assembler.h"
#include "tools/lib/qel_image_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QelTool::Assembler assembler;
  if (!assembler.Assemble(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  QelTool::WriteImage(assembler.Result(), Bytes::Order::Big);
  QelTool::WriteImage(assembler.Result(), Bytes::Order::Little);
  return 0;
}
