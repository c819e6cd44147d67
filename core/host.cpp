/*
 * Keeps the application name and project root as copies in static buffers, so the returned
 * pointers stay valid and unchanged until the next Set call.
 */
#include "core/host.h"

#include <cstring>

namespace Host {

namespace {

char s_app_name[kTextSize];
char s_proj_root[kTextSize];

void copy_text(char (&buffer)[kTextSize], const char* text) {
  // strnlen stops at kTextSize - 1, so a longer text is cut and buffer[length] always has room for
  // the terminator; a 300-character root keeps its first 255.
  const size_t length = text == nullptr ? 0 : strnlen(text, kTextSize - 1);
  if (length > 0) std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

}  // namespace

void SetAppName(const char* name) { copy_text(s_app_name, name); }

const char* GetAppName() { return s_app_name; }

void SetProjectRoot(const char* root) { copy_text(s_proj_root, root); }

const char* GetProjectRoot() { return s_proj_root; }

const char* GetPlatformFileExtension() { return ".wii"; }

}  // namespace Host
