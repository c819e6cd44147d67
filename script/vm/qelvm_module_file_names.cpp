#include "script/vm/qelvm_module_file_names.h"

#include <cstring>

namespace Qel {

namespace {

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == '/';
}

}  // namespace

bool IsSafeModuleFileName(const char* name) {
  if (!name || name[0] == '\0' || name[0] == '/') return false;
  if (std::strstr(name, "..")) return false;
  int length = 0;
  for (const char* c = name; *c; ++c) {
    if (!is_name_character(*c) || ++length > kMaxModuleFileName) return false;
  }
  return true;
}

}  // namespace Qel
