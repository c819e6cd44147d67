#pragma once
// Where and how the program runs: its name, its project root and the platform's file
// extension. Start-up fills them in; they do not change afterwards.

#include <cstddef>

namespace Host {

inline constexpr size_t kTextSize = 256;  // each buffer, terminator included

// Copy at most kTextSize - 1 characters; a null text empties the buffer.
void SetAppName(const char* name);
const char* GetAppName();
void SetProjectRoot(const char* root);
const char* GetProjectRoot();

// ".wii", appended to the names of stream and dialogue files.
const char* GetPlatformFileExtension();

}  // namespace Host
