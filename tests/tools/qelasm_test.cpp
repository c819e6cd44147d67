// The assembler's front end, run as the disc build runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/script_image.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// Resolved through Support::BuiltTool, and SetUp stops every test when this path does not exist.
fs::path assembler_tool() { return Support::BuiltTool("qelasm"); }

// Runs the tool with its output in a file; its exit status.
int run(const std::string& arguments, const fs::path& output) {
  // Whatever the tool prints lands in the output file, which the tests then search for the listing
  // or the error text.
  return Support::RunTool(assembler_tool(), arguments, output);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Qelasm : public ::testing::Test {
 protected:
  // The folder name joins the run's random seed and the test's name, so each test works in a
  // folder of its own; a failed ASSERT here ends the test before its body runs.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(assembler_tool())) << "build the qelasm tool first";
    folder_ = fs::temp_directory_path() /
              ("qelasm_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  // Runs after a failed test too, so no images or listings are left behind.
  void TearDown() override { fs::remove_all(folder_); }
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
    return folder_ / name;
  }
  // Every path goes through Support::ShellWord before it is joined into the single argument string
  // handed to RunTool.
  std::string quoted(const fs::path& path) { return Support::ShellWord(path.string()); }

  fs::path folder_;
};

// A single function that pushes 3 and returns; the listing check below searches for that push_int
// line with its exact spacing.
constexpr const char* kSource = ".function main\n  push_int 3\n  return\n.end\n";

TEST_F(Qelasm, WritesTheImageTheLibraryWrites) {
  const fs::path source = write("main.qs", kSource);
  const fs::path image = folder_ / "main.o";
  ASSERT_EQ(run(quoted(source) + " -o " + quoted(image), folder_ / "out.txt"), 0);
  const std::string bytes = read_text(image);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Support::AssembleScript(kSource));
  // Writes over the same image path, now in little-endian order and with a listing into out.txt.
  ASSERT_EQ(
      run("--little --listing " + quoted(source) + " -o " + quoted(image), folder_ / "out.txt"), 0);
  const std::string little = read_text(image);
  EXPECT_EQ(std::vector<uint8_t>(little.begin(), little.end()),
            Support::AssembleScript(kSource, Bytes::Order::Little));
  EXPECT_NE(read_text(folder_ / "out.txt").find("push_int             3"), std::string::npos);
}

TEST_F(Qelasm, NamesTheFaultsAndWritesNothing) {
  const fs::path source = write("bad.qs", "push_int\n");
  const fs::path image = folder_ / "bad.o";
  EXPECT_EQ(run(quoted(source) + " -o " + quoted(image), folder_ / "out.txt"), 1);
  EXPECT_NE(read_text(folder_ / "out.txt").find("bad.qs: line 1: expected a 32-bit integer"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(image));
  // Without -o the tool exits with 2, a status apart from the 1 given for a bad source.
  EXPECT_EQ(run(quoted(source), folder_ / "out.txt"), 2);
}

}  // namespace
