#pragma once
// Module names that scripts compute become file names, and the host turns file names
// into paths. A name passes only when it is an optional archive-zone prefix ("zone|")
// and a relative path of the characters module names are made of (letters, digits, '_',
// '-', '.'), its components separated by single '/'; "." steps pass, and ".." steps pass
// as long as they never climb above where the path starts, so the path stays inside the
// host's script folder. The standard module loader applies it before asking the image
// loader; a host's image loader can apply it too.

namespace Qel {

inline constexpr int kMaxModuleFileName = 255;

bool IsSafeModuleFileName(const char* name);

}  // namespace Qel
