#pragma once
// The value printer: any script value as readable, indented text in a caller's buffer.
// Containers expand to a chosen depth; the value itself, when it is a class, an object
// or a module, also lists its members. Printing never changes what it prints.

#include "script/vm/qel_variant.h"

namespace Qel {

// Prints the value into buffer (size bytes, terminator included) expanding depth levels
// of containers, nested lines indented by indent spaces; hide_nil skips struct entries
// whose value is nil. False without a buffer or with a size below 4, and when the text
// did not fit: then the buffer ends in "...".
bool ViewValue(const Variant& value, char* buffer, int size, int depth, int indent,
               bool hide_nil);

}  // namespace Qel
