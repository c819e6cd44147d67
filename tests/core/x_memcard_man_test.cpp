// The save files on the storage stand-in, over plain blocks: the slots and the banner made
// when there is room, every write through the temporary folder, the storage failures and
// the error codes they give, loads that change the block only when they succeed, and
// deletes.

#include "core/x_memcard_man.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/nand.h"
#include "tests/support/disc_folder.h"

namespace {

namespace Nand = Plat::Nand;
using Memcard::SaveData;
using Plat::Test::NandCall;

// Each test gets a fresh storage folder mounted as the storage root, with the save manager set up
// over it.
class SaveFiles : public testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::ResetNand();
    ASSERT_TRUE(Nand::Mount(storage_.Path().c_str()));
    ASSERT_TRUE(Memcard::Manager::Setup());
    ASSERT_NE(Memcard::g_WiiManager, nullptr);
    // The home directory comes back as a path inside the storage, so it is appended to the
    // folder's path to reach the real files; the + 1 leaves room for the terminator.
    char home[Nand::kMaxPath + 1];
    ASSERT_EQ(Nand::GetHomeDir(home), Nand::kResultOk);
    home_ = storage_.Path() + home;
  }
  void TearDown() override {
    Memcard::Manager::Shutdown();
    Plat::Test::ResetNand();
  }

  static Memcard::WiiManager& Files() { return *Memcard::g_WiiManager; }
  // The request only points at the vector's bytes, so the vector must outlive every use of the
  // returned SaveData.
  static SaveData Request(std::vector<uint8_t>& block) {
    SaveData data;
    data.data = block.data();
    data.size = static_cast<uint32_t>(block.size());
    return data;
  }

  std::string Home(const std::string& name) const { return home_ + "/" + name; }
  std::vector<uint8_t> HomeBytes(const std::string& name) const {
    std::ifstream file(Home(name), std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
  }
  bool TmpIsEmpty() const { return std::filesystem::is_empty(storage_.Path() + "/tmp"); }
  bool HomeIsEmpty() const { return std::filesystem::is_empty(home_); }

  // The block is taken by value so that its bytes stay alive until Save returns.
  bool SaveSlot(int slot, std::vector<uint8_t> block) {
    SaveData data = Request(block);
    return Files().Save(&data, slot);
  }
  void CreateSlots(uint32_t size) {
    std::vector<uint8_t> block = Support::PatternBytes(size);
    SaveData data = Request(block);
    int blocks = -1;
    ASSERT_TRUE(Files().CreateSaveSlots(&data, blocks));
  }

  Support::DiscFolder storage_;
  std::string home_;
};

TEST_F(SaveFiles, WithoutRoomNothingIsWrittenAndThePlayerBlocksAreReported) {
  // A block of up to 16,384 bytes takes 6 storage blocks (one player block), one of up to
  // 32,768 bytes 10 (two).
  const struct {
    uint32_t size;
    uint32_t storage_blocks;
    int player_blocks;
  } sizes[] = {{64, 6, 1}, {16'384, 6, 1}, {16'416, 10, 2}, {32'768, 10, 2}};
  for (const auto& size : sizes) {
    std::vector<uint8_t> block(size.size, 1);
    SaveData data = Request(block);
    int blocks = -1;
    // One storage block short of the need gives insufficient blocks, and blocks gets the
    // player-block count, for example 2 for 16,416 bytes.
    Plat::Test::SetNandSpace({size.storage_blocks - 1, 5});
    EXPECT_FALSE(Files().CreateSaveSlots(&data, blocks)) << size.size;
    EXPECT_EQ(Files().GetErrorCode(), Memcard::kErrorInsufficientBlocks);
    EXPECT_EQ(blocks, size.player_blocks) << size.size;

    // The code is reset between the two checks so the second one shows that the call set it again.
    Files().SetErrorCode(Memcard::kErrorGeneral);
    blocks = -1;
    // With the blocks met but the second figure lowered from 5 to 4, the failure becomes
    // insufficient space instead.
    Plat::Test::SetNandSpace({size.storage_blocks, 4});
    EXPECT_FALSE(Files().CreateSaveSlots(&data, blocks)) << size.size;
    EXPECT_EQ(Files().GetErrorCode(), Memcard::kErrorInsufficientSpace);
    EXPECT_EQ(blocks, size.player_blocks) << size.size;
  }
  // Neither kind of refusal leaves a file in the home folder or the temporary folder.
  EXPECT_TRUE(HomeIsEmpty());
  EXPECT_TRUE(TmpIsEmpty());

  // An empty space setting lifts the limits, so only the failing check call decides the outcome.
  Plat::Test::SetNandSpace({});
  Plat::Test::FailNandCall(NandCall::Check, Nand::kResultAllocFailed);
  std::vector<uint8_t> block(64, 1);
  SaveData data = Request(block);
  int blocks = -1;
  EXPECT_FALSE(Files().CreateSaveSlots(&data, blocks));
  EXPECT_EQ(Files().GetErrorCode(), Memcard::kErrorAllocationFailed);
  // When the check itself fails, blocks keeps its −1 because no count was written.
  EXPECT_EQ(blocks, -1);
}

TEST_F(SaveFiles, WithRoomTheFourSlotsThenTheBannerAreWritten) {
  const std::vector<uint8_t> block = Support::PatternBytes(96);
  CreateSlots(96);
  // Each of the four slot files holds the request's 96 bytes unchanged.
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(HomeBytes("save" + std::to_string(slot) + ".dat"), block) << slot;
  const std::vector<uint8_t> banner = HomeBytes("banner.bin");
  // The banner has a fixed size of 29,344 bytes and starts with the four characters checked next.
  ASSERT_EQ(banner.size(), 29'344u);
  EXPECT_EQ(std::string(banner.begin(), banner.begin() + 4), "RKBN");
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(SaveFiles, CreatingStopsAtTheFirstFailure) {
  std::vector<uint8_t> block(64, 5);
  SaveData data = Request(block);
  int blocks = -1;
  Plat::Test::FailNandCall(NandCall::Create, Nand::kResultCorrupt, 2);  // the third file
  EXPECT_FALSE(Files().CreateSaveSlots(&data, blocks));
  EXPECT_EQ(Files().GetErrorCode(), Memcard::kErrorBadData);
  // The two files made before the failure stay, and nothing after it is created.
  EXPECT_TRUE(std::filesystem::exists(Home("save0.dat")));
  EXPECT_TRUE(std::filesystem::exists(Home("save1.dat")));
  for (const char* name : {"save2.dat", "save3.dat", "banner.bin"}) EXPECT_FALSE(std::filesystem::exists(Home(name)));
}

TEST_F(SaveFiles, AFailedWriteLeavesThePreviousFileAndMapsTheStorageResult) {
  const struct {
    NandCall call;
    int32_t result;
    int error;
  } failures[] = {
      {NandCall::Create, Nand::kResultCorrupt, Memcard::kErrorBadData},
      {NandCall::Create, Nand::kResultAllocFailed, Memcard::kErrorAllocationFailed},
      {NandCall::Create, Nand::kResultAccess, Memcard::kErrorGeneral},
      {NandCall::Open, Nand::kResultCorrupt, Memcard::kErrorGeneral},
      {NandCall::Write, Nand::kResultAuthentication, Memcard::kErrorAuthentication},
      {NandCall::Write, Nand::kResultEccCrit, Memcard::kErrorAuthentication},
      {NandCall::Write, Nand::kResultCorrupt, Memcard::kErrorBadData},
      {NandCall::Write, Nand::kResultAllocFailed, Memcard::kErrorGeneral},
      {NandCall::Close, Nand::kResultCorrupt, Memcard::kErrorGeneral},
      {NandCall::Move, Nand::kResultCorrupt, Memcard::kErrorBadData},
      {NandCall::Move, Nand::kResultAllocFailed, Memcard::kErrorAllocationFailed},
      {NandCall::Move, Nand::kResultNoExists, Memcard::kErrorGeneral},
  };
  const std::vector<uint8_t> first = Support::PatternBytes(64, 1);
  ASSERT_TRUE(SaveSlot(1, first));
  for (const auto& failure : failures) {
    // Setting −1 first ensures that each expected code was written by this failure and is not left
    // over from the last one.
    Files().SetErrorCode(-1);
    Plat::Test::FailNandCall(failure.call, failure.result);
    // A different pattern is offered each time, and save1.dat must still hold the first one.
    EXPECT_FALSE(SaveSlot(1, Support::PatternBytes(64, 2)));
    EXPECT_EQ(Files().GetErrorCode(), failure.error) << static_cast<int>(failure.call) << " " << failure.result;
    EXPECT_EQ(HomeBytes("save1.dat"), first);
    EXPECT_TRUE(TmpIsEmpty());  // the next save can make its temporary file again
  }
  // After the whole table an ordinary save still goes through, so no failure left the slot or its
  // temporary file in the way.
  ASSERT_TRUE(SaveSlot(1, Support::PatternBytes(64, 3)));
  EXPECT_EQ(HomeBytes("save1.dat"), Support::PatternBytes(64, 3));
}

// The storage results and error codes as numbers, so that neither a wrong constant in the
// storage library nor one in the save code goes unseen.
TEST_F(SaveFiles, TheStorageResultsMapToTheirErrorNumbers) {
  const struct {
    NandCall call;
    int32_t result;
    int error;
  } rows[] = {
      {NandCall::Create, -4, 2}, {NandCall::Create, -2, 6}, {NandCall::Move, -4, 2},  {NandCall::Move, -2, 6},
      {NandCall::Write, -15, 3}, {NandCall::Write, -5, 3},  {NandCall::Write, -4, 2}, {NandCall::Read, -15, 3},
      {NandCall::Read, -5, 3},   {NandCall::Read, -3, 6},   {NandCall::Read, -2, 6},  {NandCall::Read, -4, 2},
  };
  // Slot 0 gets a file first so that the Load rows get as far as the read.
  ASSERT_TRUE(SaveSlot(0, Support::PatternBytes(64, 1)));
  std::vector<uint8_t> block(64, 0);
  SaveData data = Request(block);
  for (const auto& row : rows) {
    Files().SetErrorCode(-1);
    Plat::Test::FailNandCall(row.call, row.result);
    // Read failures are reached through Load; every other call is reached through a save over slot
    // 0.
    if (row.call == NandCall::Read) {
      EXPECT_FALSE(Files().Load(&data, 0));
    } else {
      EXPECT_FALSE(SaveSlot(0, Support::PatternBytes(64, 2)));
    }
    EXPECT_EQ(Files().GetErrorCode(), row.error) << static_cast<int>(row.call) << " " << row.result;
  }
}

// An empty request writes nothing: the slot keeps its file.
TEST_F(SaveFiles, ASaveWithNothingToWriteIsRefusedAndLeavesTheSlot) {
  const std::vector<uint8_t> first = Support::PatternBytes(64, 1);
  ASSERT_TRUE(SaveSlot(1, first));
  std::vector<uint8_t> block(64, 2);
  SaveData requests[2] = {Request(block), Request(block)};
  requests[0].size = 0;         // a block with no bytes
  requests[1].data = nullptr;   // a size with no block
  for (SaveData& request : requests) {
    Files().SetErrorCode(-1);
    EXPECT_FALSE(Files().Save(&request, 1));
    // A refused request sets the code to 0 in place of the −1.
    EXPECT_EQ(Files().GetErrorCode(), 0);
    EXPECT_EQ(HomeBytes("save1.dat"), first);
  }
  Files().SetErrorCode(-1);
  // A null request is refused the same way, with the same code.
  EXPECT_FALSE(Files().Save(nullptr, 1));
  EXPECT_EQ(Files().GetErrorCode(), 0);
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(SaveFiles, WritesGoThroughTheirTemporaryFiles) {
  // A temporary file in the way shows the name each write takes.
  std::ofstream(storage_.Path() + "/tmp/save2.dat") << "in the way";
  // Slot 2's temporary name is taken, so its save fails with a general error, while slot 3's save
  // goes through.
  EXPECT_FALSE(SaveSlot(2, std::vector<uint8_t>(32, 1)));
  EXPECT_EQ(Files().GetErrorCode(), Memcard::kErrorGeneral);
  EXPECT_TRUE(SaveSlot(3, std::vector<uint8_t>(32, 1)));
  ASSERT_TRUE(std::filesystem::remove(storage_.Path() + "/tmp/save2.dat"));

  std::ofstream(storage_.Path() + "/tmp/banner.bin") << "in the way";
  std::vector<uint8_t> block(32, 1);
  SaveData data = Request(block);
  int blocks = -1;
  // The banner's temporary name is taken, so creating the slots fails and banner.bin never reaches
  // the home folder.
  EXPECT_FALSE(Files().CreateSaveSlots(&data, blocks));
  EXPECT_TRUE(std::filesystem::exists(Home("save3.dat")));
  EXPECT_FALSE(std::filesystem::exists(Home("banner.bin")));
}

TEST_F(SaveFiles, LoadingAMissingSlotIsFileNotFound) {
  std::vector<uint8_t> block(64, 7);
  SaveData data = Request(block);
  EXPECT_FALSE(Files().Load(&data, 2));
  EXPECT_EQ(Files().GetErrorCode(), Memcard::kErrorFileNotFound);
  // The block still holds its 7s.
  EXPECT_EQ(block, std::vector<uint8_t>(64, 7));
}

TEST_F(SaveFiles, ALoadChangesTheBlockOnlyWhenTheWholeRoundedSizeArrives) {
  ASSERT_TRUE(SaveSlot(0, Support::PatternBytes(64, 4)));
  std::vector<uint8_t> block(64, 0);
  SaveData data = Request(block);
  ASSERT_TRUE(Files().Load(&data, 0));
  EXPECT_EQ(block, Support::PatternBytes(64, 4));

  // A block that is not a multiple of 32 takes its own bytes and nothing past them.
  std::vector<uint8_t> odd(40, 0);
  SaveData odd_data = Request(odd);
  ASSERT_TRUE(Files().Load(&odd_data, 0));
  const std::vector<uint8_t> pattern = Support::PatternBytes(64, 4);
  EXPECT_EQ(odd, std::vector<uint8_t>(pattern.begin(), pattern.begin() + 40));

  // A file shorter than the block, or a read that fails, leaves the block as it was.
  ASSERT_TRUE(SaveSlot(1, Support::PatternBytes(32, 5)));
  std::vector<uint8_t> kept(64, 9);
  SaveData kept_data = Request(kept);
  EXPECT_FALSE(Files().Load(&kept_data, 1));
  // A 32-byte file cannot fill a 64-byte block, which gives a general error.
  EXPECT_EQ(Files().GetErrorCode(), Memcard::kErrorGeneral);
  EXPECT_EQ(kept, std::vector<uint8_t>(64, 9));
  // Each read result maps to its own error code, for instance busy to allocation failed, and the
  // block keeps its 9s every time.
  const struct {
    int32_t result;
    int error;
  } failures[] = {{Nand::kResultAuthentication, Memcard::kErrorAuthentication},
                  {Nand::kResultEccCrit, Memcard::kErrorAuthentication},
                  {Nand::kResultBusy, Memcard::kErrorAllocationFailed},
                  {Nand::kResultAllocFailed, Memcard::kErrorAllocationFailed},
                  {Nand::kResultCorrupt, Memcard::kErrorBadData},
                  {Nand::kResultFatal, Memcard::kErrorGeneral}};
  for (const auto& failure : failures) {
    Plat::Test::FailNandCall(NandCall::Read, failure.result);
    EXPECT_FALSE(Files().Load(&kept_data, 0));
    EXPECT_EQ(Files().GetErrorCode(), failure.error) << failure.result;
    EXPECT_EQ(kept, std::vector<uint8_t>(64, 9));
  }
}

TEST_F(SaveFiles, DeletingEverythingStopsAtTheFirstFileThatCannotGo) {
  CreateSlots(64);
  // With save1.dat gone, Delete removes save0.dat, fails on the missing save1.dat and leaves the
  // rest.
  ASSERT_TRUE(std::filesystem::remove(Home("save1.dat")));
  EXPECT_FALSE(Files().Delete());
  EXPECT_EQ(Files().GetErrorCode(), Memcard::kErrorGeneral);
  EXPECT_FALSE(std::filesystem::exists(Home("save0.dat")));
  for (const char* name : {"save2.dat", "save3.dat", "banner.bin"}) EXPECT_TRUE(std::filesystem::exists(Home(name)));

  CreateSlots(64);
  // After the slots are made again, Delete with −1 removes every file, the banner included.
  EXPECT_TRUE(Files().Delete(-1));
  EXPECT_TRUE(HomeIsEmpty());
}

}  // namespace
