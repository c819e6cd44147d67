#include "tests/support/tool_run.h"

#include <sys/wait.h>

#include <cstdlib>

namespace Support {

std::filesystem::path BuiltTool(const char* name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / name;
}

// Built by appending: g++ 12 reports a false overlap for a one-letter literal put before a
// string with operator+.
std::string ShellWord(const std::string& word) {
  std::string quoted(1, '\'');
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

int RunTool(const std::filesystem::path& tool, const std::string& arguments,
            const std::filesystem::path& output) {
  std::string command = ShellWord(tool.string());
  command += ' ';
  command += arguments;
  command += " >";
  command += ShellWord(output.string());
  command += " 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Support
