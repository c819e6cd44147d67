#pragma once
// Script fixtures from assembler sources: every script image a test needs is written as
// a source for the project's assembler (its format is in the README).

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "tools/lib/qel_assembler.h"
#include "tools/lib/qel_image_writer.h"

namespace Support {

// The image model of a source; the test fails with the assembler's messages when the
// source has faults.
QelTool::Image AssembleScriptModel(std::string_view source);
// The image container (with its info, when the source asks for it), big-endian unless
// told otherwise.
std::vector<uint8_t> AssembleScript(std::string_view source,
                                    Bytes::Order order = Bytes::Order::Big);

}  // namespace Support
