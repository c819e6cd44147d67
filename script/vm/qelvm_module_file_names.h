#pragma once
// Module names that scripts compute become file names, and the host turns file names
// into paths. A name passes only when it is a relative path of the characters module
// names are made of (letters, digits, '_', '-', '.' and '/' between components), does
// not climb out with "..", and is of a sensible length. The standard module loader
// applies it before asking the image loader; a host's image loader can apply it too.

namespace Qel {

inline constexpr int kMaxModuleFileName = 255;

bool IsSafeModuleFileName(const char* name);

}  // namespace Qel
