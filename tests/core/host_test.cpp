/*
 * Checks that Host copies the project root and app name into its own buffers, cuts text at
 * kTextSize - 1 characters, treats null as empty, and returns one fixed file extension.
 */
#include "core/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Host, TextsAreCopiedAndCutToTheirBuffers) {
  std::string root = "/";
  Host::SetProjectRoot(root.data());
  root = "changed";
  EXPECT_STREQ(Host::GetProjectRoot(), "/");

  const std::string long_name(400, 'x');
  Host::SetAppName(long_name.c_str());
  // 400 characters are cut to fit the buffer with its terminator.
  EXPECT_EQ(std::string(Host::GetAppName()), long_name.substr(0, Host::kTextSize - 1));
  Host::SetAppName(nullptr);
  EXPECT_STREQ(Host::GetAppName(), "");
  Host::SetAppName("Ruko");
  EXPECT_STREQ(Host::GetAppName(), "Ruko");
}

TEST(Host, PlatformFileExtensionIsFixed) {
  EXPECT_STREQ(Host::GetPlatformFileExtension(), ".wii");
  EXPECT_EQ(Host::GetPlatformFileExtension(), Host::GetPlatformFileExtension());
}

}  // namespace
