// The archive packer, run as the disc build runs it, and its archives opened by the loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/wad_format.h"
#include "core/wad_loader.h"
#include "core/zlib_decompressor.h"
#include "tests/support/archive_disc.h"
#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using Blob = std::vector<uint8_t>;

// Frees through Delete() instead of delete; it takes a WADFile*, so the LoaderPtr below can hold a
// WADLoader only because a WADLoader* converts to a WADFile*.
struct DeleteWad {
  void operator()(Wad::WADFile* wad) const { wad->Delete(); }
};
using LoaderPtr = std::unique_ptr<Wad::WADLoader, DeleteWad>;

// The tool beside this test program's folder in the build.
fs::path packer() { return Support::BuiltTool("wadpack"); }

// Runs the packer quietly; its exit status.
int run_packer(const std::string& arguments) { return Support::RunTool(packer(), arguments); }

std::string shell_word(const fs::path& path) { return Support::ShellWord(path.string()); }

Blob read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Blob(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The source folder holds three files of 500, 3000 and 0 bytes, 3500 in all; the sum checked in
// the alignment test depends on these sizes.
class Wadpack : public Support::ArchiveDiscTest {
 protected:
  void SetUp() override {
    ArchiveDiscTest::SetUp();
    ASSERT_TRUE(fs::exists(packer())) << "build the wadpack tool first: " << packer();
    source_.Write("wad/global.wad", Support::PatternBytes(500, 1));
    source_.Write("Scripts/Startup.bin", Blob(3'000, 's'));
    source_.Write("empty.txt", {});
  }

  // Uses EXPECT rather than ASSERT, so the loader is returned even when opening fails, and the
  // caller's own checks report it.
  LoaderPtr OpenPacked(const char* name) {
    LoaderPtr loader(new Wad::WADLoader(nullptr, Mem::heap_main_front, Mem::heap_main_front, 0));
    // Registers zlib, which the archive written with --compress needs in order to open.
    loader->SetDecompressors(&zlib_, nullptr);
    EXPECT_TRUE(loader->OpenWAD(name, false));
    return loader;
  }

  Support::DiscFolder source_;
  Wad::ZDecomp zlib_;
};

TEST_F(Wadpack, PacksAFolderByRelativePaths) {
  // The archive goes into the disc folder, so OpenWAD can find it by its bare name.
  const fs::path output = fs::path(disc_.Path()) / "packed.wad";
  ASSERT_EQ(run_packer(shell_word(source_.Path()) + " " + shell_word(output)), 0);
  LoaderPtr loader = OpenPacked("packed.wad");
  // The empty file still counts as an entry.
  ASSERT_EQ(loader->NumFiles(), 3);
  EXPECT_FALSE(loader->IsLoadedWhole());
  EXPECT_EQ(loader->GetFileSize("wad/global.wad"), 500);
  // Asked for in other letters and with a backslash, yet it still finds "Scripts/Startup.bin": the
  // loader matches names whatever their case and separator.
  Wad::FileDataRef script = loader->GetFile("scripts\\startup.bin", 1, 0);
  ASSERT_TRUE(script);
  EXPECT_EQ(Blob(script->Data(), script->Data() + script->Size()), Blob(3'000, 's'));
  EXPECT_TRUE(loader->FileExists("empty.txt"));
  const Blob bytes = read_file(output);
  // The magic sits at offset 0, big-endian unless --little-endian is given.
  EXPECT_EQ(Bytes::LoadBE32(bytes.data()), Wad::kMagic) << "the console's byte order by default";
}

TEST_F(Wadpack, WritesTheOtherOrderAlignedAndCompressed) {
  const fs::path output = fs::path(disc_.Path()) / "packed.wad";
  ASSERT_EQ(run_packer("--little-endian --align 32 --compress " + shell_word(source_.Path()) + " " +
                       shell_word(output)),
            0);
  const Blob bytes = read_file(output);
  ASSERT_GE(bytes.size(), Wad::kHeaderReadSize);
  EXPECT_EQ(Bytes::LoadLE32(bytes.data()), Wad::kMagic);
  EXPECT_EQ(Bytes::LoadLE32(bytes.data() + Wad::kOffsetAlignment), 32u);
  // The stored size is below the unpacked size, which shows compression took place; the 3000
  // repeated 's' bytes compress well.
  EXPECT_LT(Bytes::LoadLE32(bytes.data() + Wad::kOffsetStoredSize),
            Bytes::LoadLE32(bytes.data() + Wad::kOffsetUnpackedSize));
  LoaderPtr loader = OpenPacked("packed.wad");
  EXPECT_TRUE(loader->IsLoadedWhole());
  for (int i = 0; i < loader->NumFiles(); ++i) {
    // Every entry's data must start on a 32-byte boundary in memory, as --align 32 requires.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loader->GetData(i)) % 32, 0u);
  }
  // 500 + 3000 + 0 = 3500, whatever order the three entries take.
  EXPECT_EQ(loader->GetSize(0) + loader->GetSize(1) + loader->GetSize(2), 3'500);
}

TEST_F(Wadpack, RefusesWhatItCannotPack) {
  const Support::DiscFolder empty;
  const std::string output = shell_word(fs::path(disc_.Path()) / "out.wad");
  EXPECT_EQ(run_packer(shell_word(empty.Path()) + " " + output), 1) << "an archive needs a file";
  EXPECT_EQ(run_packer(shell_word(fs::path(empty.Path()) / "nowhere") + " " + output), 1);
  // Usage mistakes (a missing output, a bad --align value, an unknown flag) give 2; an unpackable
  // input gives 1.
  EXPECT_EQ(run_packer(shell_word(source_.Path())), 2);
  EXPECT_EQ(run_packer("--align x " + shell_word(source_.Path()) + " " + output), 2);
  EXPECT_EQ(run_packer("--unknown " + shell_word(source_.Path()) + " " + output), 2);
  // Two files whose names differ only in case would name one entry.
  source_.Write("wad/GLOBAL.wad", {1});
  EXPECT_EQ(run_packer(shell_word(source_.Path()) + " " + output), 1);
  // None of the refused runs above may leave the output file behind.
  EXPECT_FALSE(fs::exists(fs::path(disc_.Path()) / "out.wad"));
}

}  // namespace
