#pragma once
// The sample disc's own text sources, for tests that run what the disc runs. The test
// program that includes this defines RUKO_DISC_SOURCE_DIR, the disc's source folder.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace Support {

inline std::string DiscSource(const std::string& path) {
  std::ifstream file(std::string(RUKO_DISC_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_TRUE(file.good()) << path;
  return text.str();
}

}  // namespace Support
