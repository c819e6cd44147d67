#pragma once
// Running the project's command-line tools from their tests.

#include <filesystem>
#include <string>

namespace Support {

// The tool of that name in the build's tools folder, beside the test programs' folder.
std::filesystem::path BuiltTool(const char* name);

// The word as the shell passes it on unchanged: single-quoted, quotes inside escaped.
std::string ShellWord(const std::string& word);

// Runs `tool arguments` with everything it prints sent to `output`; its exit status, or
// -1 when it did not exit.
int RunTool(const std::filesystem::path& tool, const std::string& arguments,
            const std::filesystem::path& output = "/dev/null");

}  // namespace Support
