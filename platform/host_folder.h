#pragma once
// The host folders the stand-ins serve their devices from: the disc and the internal storage.

#include <string>

namespace Plat {

// The real path of `folder` when it names a folder other than the host's root, else "":
// a device never serves the host's whole file system.
std::string HostFolderRoot(const char* folder);

}  // namespace Plat
