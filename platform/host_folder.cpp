/*
 * Resolves a folder with realpath and keeps the result only when stat finds a directory other than
 * the host's root "/".
 */
#include "platform/host_folder.h"

#include <sys/stat.h>

#include <cstdlib>

namespace Plat {

std::string HostFolderRoot(const char* folder) {
  std::string root;
  if (folder == nullptr) return root;
  if (char* real = realpath(folder, nullptr)) {
    struct stat status;
    if (stat(real, &status) == 0 && S_ISDIR(status.st_mode)) root = real;
    std::free(real);
  }
  if (root == "/") root.clear();
  return root;
}

}  // namespace Plat
