#pragma once
// Names for checksums that have none: a text whose checksum32 is the one asked for, for
// fixtures that must hand a script identifier of a bare checksum to the code under test.

#include <string>

#include "core/crc.h"

namespace Support {

// A text of lower-case letters, digits and punctuation whose checksum32 is `checksum`.
std::string TextWithChecksum(checksum32 checksum);

}  // namespace Support
