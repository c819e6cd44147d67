// The internal-storage stand-in over a host folder: files made, written, read back, moved
// and deleted; names that would leave the folder refused; space answers and planned
// failures; the banner header.

#include "platform/nand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "tests/support/disc_folder.h"

namespace {

namespace Nand = Plat::Nand;
using Plat::Test::NandCall;

class NandTest : public testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::ResetNand();
    ASSERT_TRUE(Nand::Mount(folder_.Path().c_str()));
    ASSERT_EQ(Nand::Init(), Nand::kResultOk);
    // One byte past kMaxPath leaves room for the terminator.
    char home[Nand::kMaxPath + 1];
    ASSERT_EQ(Nand::GetHomeDir(home), Nand::kResultOk);
    home_ = home;
  }
  void TearDown() override { Plat::Test::ResetNand(); }

  // Nand paths begin with "/", so the folder path and the Nand path join directly.
  std::string Host(const std::string& path) const { return folder_.Path() + path; }
  std::vector<uint8_t> HostBytes(const std::string& path) const {
    std::ifstream file(Host(path), std::ios::binary);
    // A missing file yields an empty vector, since the stream reads nothing.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
  }

  // Creates the file and writes the bytes into it.
  void Store(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Owner read and write permissions, attribute 0.
    ASSERT_EQ(Nand::Create(path.c_str(), Nand::kPermOwnerRead | Nand::kPermOwnerWrite, 0), Nand::kResultOk);
    Nand::FileInfo file;
    ASSERT_EQ(Nand::Open(path.c_str(), &file, Nand::kAccessWrite), Nand::kResultOk);
    // Write reports the count it wrote, so a full write returns the size.
    EXPECT_EQ(Nand::Write(&file, bytes.data(), static_cast<uint32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(Nand::Close(&file), Nand::kResultOk);
  }

  Support::DiscFolder folder_;
  std::string home_;
};

TEST_F(NandTest, FilesAreWrittenUnderTmpAndMovedIntoTheHomeDirectory) {
  EXPECT_TRUE(std::filesystem::is_directory(Host(home_)));
  const std::vector<uint8_t> first = Support::PatternBytes(100, 1);
  Store("/tmp/a.dat", first);
  // The destination is a directory; the file keeps its name a.dat there.
  ASSERT_EQ(Nand::Move("/tmp/a.dat", home_.c_str()), Nand::kResultOk);
  EXPECT_EQ(HostBytes(home_ + "/a.dat"), first);
  EXPECT_FALSE(std::filesystem::exists(Host("/tmp/a.dat")));

  // A second move replaces the file.
  const std::vector<uint8_t> second = Support::PatternBytes(40, 2);
  Store("/tmp/a.dat", second);
  ASSERT_EQ(Nand::Move("/tmp/a.dat", home_.c_str()), Nand::kResultOk);
  EXPECT_EQ(HostBytes(home_ + "/a.dat"), second);

  Nand::FileInfo file;
  const std::string path = home_ + "/a.dat";
  ASSERT_EQ(Nand::Open(path.c_str(), &file, Nand::kAccessRead), Nand::kResultOk);
  std::vector<uint8_t> read(64, 0);
  // Asking for 64 from a 40-byte file returns 40.
  EXPECT_EQ(Nand::Read(&file, read.data(), 64), 40);  // a short file gives what it holds
  EXPECT_TRUE(std::equal(second.begin(), second.end(), read.begin()));
  EXPECT_EQ(Nand::Write(&file, read.data(), 4), Nand::kResultAccess);  // opened for reading
  EXPECT_EQ(Nand::Close(&file), Nand::kResultOk);

  // A second Create of the same name fails without replacing the first.
  EXPECT_EQ(Nand::Create("/tmp/b.dat", 0x30, 0), Nand::kResultOk);
  EXPECT_EQ(Nand::Create("/tmp/b.dat", 0x30, 0), Nand::kResultExists);
  EXPECT_EQ(Nand::Delete(path.c_str()), Nand::kResultOk);
  // Deleting twice and opening after deletion both report that the file is missing.
  EXPECT_EQ(Nand::Delete(path.c_str()), Nand::kResultNoExists);
  EXPECT_EQ(Nand::Open(path.c_str(), &file, Nand::kAccessRead), Nand::kResultNoExists);
}

TEST_F(NandTest, InitEmptiesTmp) {
  Store("/tmp/left.dat", {1, 2, 3});
  // A second Init removes /tmp's contents but keeps the directory.
  ASSERT_EQ(Nand::Init(), Nand::kResultOk);
  EXPECT_FALSE(std::filesystem::exists(Host("/tmp/left.dat")));
  EXPECT_TRUE(std::filesystem::is_directory(Host("/tmp")));
}

TEST_F(NandTest, NamesThatWouldLeaveTheFolderAreRefused) {
  Support::DiscFolder outside;
  // A link inside /tmp pointing outside the folder, used to check that paths through it are
  // refused.
  std::filesystem::create_directory_symlink(outside.Path(), Host("/tmp/out"));
  // "/tmp/" plus kMaxPath characters is longer than kMaxPath.
  const std::string long_name = "/tmp/" + std::string(Nand::kMaxPath, 'x');
  for (const char* path : {"/../escape.dat", "/tmp/../../escape.dat", "tmp/relative.dat", "/tmp//twice.dat",
                           "/tmp/./here.dat", "/tmp/out/escape.dat", "/tmp/", long_name.c_str()}) {
    EXPECT_EQ(Nand::Create(path, 0x30, 0), Nand::kResultInvalid) << path;
    Nand::FileInfo file;
    EXPECT_EQ(Nand::Open(path, &file, Nand::kAccessWrite), Nand::kResultInvalid) << path;
    EXPECT_EQ(Nand::Delete(path), Nand::kResultInvalid) << path;
  }
  Store("/tmp/in.dat", {7});
  // Moves into the link, or to the folder's parent, are refused as well.
  EXPECT_EQ(Nand::Move("/tmp/in.dat", "/tmp/out"), Nand::kResultInvalid);
  EXPECT_EQ(Nand::Move("/tmp/in.dat", "/.."), Nand::kResultInvalid);
  // Nothing was written outside the folder by any refused call.
  EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/../escape.dat"));

  // A link at the file's own place is not followed either.
  std::filesystem::create_symlink(outside.Path() + "/target.dat", Host("/tmp/link.dat"));
  Nand::FileInfo file;
  // Only the result being other than Ok is required here, not a particular code.
  EXPECT_NE(Nand::Open("/tmp/link.dat", &file, Nand::kAccessWrite), Nand::kResultOk);
  EXPECT_NE(Nand::Create("/tmp/link.dat", 0x30, 0), Nand::kResultOk);
  EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
}

TEST_F(NandTest, CheckAnswersFromTheSpaceTestsSet) {
  uint32_t answer = 99;
  // Before any space is set, even 1000 blocks and 5 files fit; answer starts at 99 to show that
  // Check writes it.
  EXPECT_EQ(Nand::Check(1000, 5, &answer), Nand::kResultOk);
  EXPECT_EQ(answer, 0u);
  Plat::Test::SetNandSpace({6, 5});
  const struct {
    uint32_t blocks, files, answer;
  } cases[] = {{6, 5, 0}, {7, 5, Nand::kCheckHomeBlocks}, {6, 6, Nand::kCheckHomeFiles},
               {7, 6, Nand::kCheckHomeBlocks | Nand::kCheckHomeFiles}};
  for (const auto& c : cases) {
    EXPECT_EQ(Nand::Check(c.blocks, c.files, &answer), Nand::kResultOk);
    EXPECT_EQ(answer, c.answer) << c.blocks << " " << c.files;
  }
}

TEST_F(NandTest, APlannedFailureHitsTheNextCallOfItsKindOnly) {
  Plat::Test::FailNandCall(NandCall::Create, Nand::kResultCorrupt);
  EXPECT_EQ(Nand::Create("/tmp/c.dat", 0x30, 0), Nand::kResultCorrupt);
  // A failed Create leaves no file, so the retry succeeds rather than finding it existing.
  EXPECT_FALSE(std::filesystem::exists(Host("/tmp/c.dat")));
  EXPECT_EQ(Nand::Create("/tmp/c.dat", 0x30, 0), Nand::kResultOk);

  Nand::FileInfo file;
  ASSERT_EQ(Nand::Open("/tmp/c.dat", &file, Nand::kAccessWrite), Nand::kResultOk);
  Plat::Test::FailNandCall(NandCall::Write, Nand::kResultEccCrit);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(Nand::Write(&file, bytes, 4), Nand::kResultEccCrit);
  EXPECT_EQ(Nand::Write(&file, bytes, 4), 4);
  Plat::Test::FailNandCall(NandCall::Close, Nand::kResultFatal);
  EXPECT_EQ(Nand::Close(&file), Nand::kResultFatal);
  // A failed Close still releases the handle, so closing again reports it invalid.
  EXPECT_EQ(Nand::Close(&file), Nand::kResultInvalid);  // it was let go all the same

  Plat::Test::FailNandCall(NandCall::Move, Nand::kResultAllocFailed);
  EXPECT_EQ(Nand::Move("/tmp/c.dat", home_.c_str()), Nand::kResultAllocFailed);
  // A failed Move leaves the source in /tmp.
  EXPECT_TRUE(std::filesystem::exists(Host("/tmp/c.dat")));
  uint32_t answer = 0;
  Plat::Test::FailNandCall(NandCall::Check, Nand::kResultBusy);
  EXPECT_EQ(Nand::Check(1, 1, &answer), Nand::kResultBusy);
}

TEST_F(NandTest, BannerHeaderHoldsItsFlagsAndTextsInBigEndianUtf16) {
  // Filling with 0xAA shows which bytes InitBanner writes.
  std::vector<uint8_t> banner(Nand::BannerSize(Nand::kBannerMaxIcons), 0xAA);
  Nand::InitBanner(banner.data(), Nand::kBannerFlagNoCopy, u"Zestrini!", u"");
  // One icon's bytes end at 29,344, 4,608 bytes past the icon offset of 24,736.
  EXPECT_EQ(Nand::BannerSize(1), 29'344u);
  EXPECT_EQ(Nand::kBannerIconOffset, 24'736u);
  EXPECT_EQ(std::memcmp(banner.data(), "RKBN", 4), 0);
  EXPECT_EQ(Bytes::LoadBE32(&banner[4]), 0x10u);
  const char16_t title[] = u"Zestrini!";
  for (uint32_t i = 0; i < Nand::kBannerTextChars; ++i) {
    // The title's 9 characters are followed by zeros to the field's end; the empty comment is all
    // zeros.
    const uint16_t expected = i < 9 ? static_cast<uint16_t>(title[i]) : 0;
    EXPECT_EQ(Bytes::LoadBE16(&banner[Nand::kBannerTitleOffset + 2 * i]), expected) << i;
    EXPECT_EQ(Bytes::LoadBE16(&banner[Nand::kBannerCommentOffset + 2 * i]), 0) << i;
  }
  // The header and one banner's pictures are cleared; what lies past them is the caller's.
  EXPECT_EQ(banner[Nand::kBannerIconOffset + Nand::kBannerIconBytes - 1], 0);
  EXPECT_EQ(banner[Nand::BannerSize(1)], 0xAA);
}

TEST(NandMount, WithoutAFolderEveryCallFails) {
  // The root folder is refused like a missing one, and with nothing mounted calls return
  // kResultFatal.
  EXPECT_FALSE(Nand::Mount("/no/such/folder"));
  EXPECT_FALSE(Nand::Mount("/"));
  EXPECT_EQ(Nand::Init(), Nand::kResultFatal);
  EXPECT_EQ(Nand::Create("/tmp/x.dat", 0x30, 0), Nand::kResultFatal);
}

}  // namespace
