#pragma once
// Where a script module's compiled image lies in the archives: "scripts/NAME.o" with the
// relative components of the name folded away ("a/./b" is "scripts/a/b.o", "a/b/../c" is
// "scripts/a/c.o", and "../x" climbs out of "scripts" to "x.o").

#include <cstddef>

namespace Script {

inline constexpr size_t kImagePathSize = 2048;  // terminator included
// The most characters that folding a component away moves.
inline constexpr size_t kImagePathTailLimit = 255;

// Writes the path of the module name into out (kImagePathSize characters). False, with out
// empty, for a null name or one whose path does not fit the buffer or the tail limit.
bool MakeImagePath(const char* name, char (&out)[kImagePathSize]);

}  // namespace Script
