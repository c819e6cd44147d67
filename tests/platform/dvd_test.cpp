/*
 * Mounts a host folder as the disc and tests the drive layer against it. It checks which paths
 * open, which read requests are refused, zero fill past a file's end, asynchronous reads with
 * callbacks, priority order, injected failures and cancelling. The drive works on threads of its
 * own, so tests freeze it with HoldDrive to queue requests and call WaitUntilThreadsBlocked before
 * reading status. Before each test the DiscDrive fixture resets time and the drive, writes two
 * files and mounts the folder; static vectors collect what read callbacks receive, in order.
 */
#include "platform/dvd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/os.h"
#include "tests/support/disc_folder.h"

namespace {

namespace Dvd = Plat::Dvd;

// A 32-byte aligned buffer with room to spare on both sides.
class AlignedBuffer {
 public:
  // The 64 spare bytes cover up to 31 lost to rounding plus the misalignment a test asks for; the
  // 0xEE filling lets a check tell written zeros from untouched memory.
  explicit AlignedBuffer(size_t size) : storage_(size + 64, 0xEE) {}
  char* At(size_t misalignment = 0) {
    auto address = reinterpret_cast<uintptr_t>(storage_.data());
    // Rounds up to the next multiple of 32, so an address ending in 0x05 moves on to the next one
    // ending in 0x20, then adds misalignment to break the alignment on purpose.
    return reinterpret_cast<char*>((address + 31) / 32 * 32 + misalignment);
  }

 private:
  std::vector<char> storage_;
};

class DiscDrive : public ::testing::Test {
 protected:
  // data.bin gets bytes_, 1000 pattern bytes, and folder/inner.bin 40; the drive is reset and time
  // set to 0 before the folder is mounted.
  void SetUp() override {
    Plat::Test::SetTime(0);
    Dvd::Init();
    Plat::Test::ResetDrive();
    disc_.Write("data.bin", bytes_);
    disc_.Write("folder/inner.bin", Support::PatternBytes(40, 2));
    ASSERT_TRUE(Dvd::Mount(disc_.Path().c_str()));
  }
  void TearDown() override { Plat::Test::ResetDrive(); }

  bool Matches(const char* read, size_t offset, size_t count) const {
    return std::memcmp(read, bytes_.data() + offset, count) == 0;
  }

  // Lets the drive take everything it can, then reads the file's block state.
  static int32_t SettledStatus(Dvd::FileInfo& info) {
    // A status read before the drive threads settle could still show an earlier state.
    Plat::Test::WaitUntilThreadsBlocked();
    return Dvd::GetCommandBlockStatus(&info);
  }

  // Read callbacks take no user pointer, so results and the order of FileInfos go to statics that
  // each test clears first.
  static void s_record(int32_t result, Dvd::FileInfo* info) {
    s_results.push_back(result);
    s_order.push_back(info);
  }

  static inline std::vector<int32_t> s_results;
  static inline std::vector<Dvd::FileInfo*> s_order;

  Support::DiscFolder disc_;
  // Initialised before SetUp runs, so the file written there and Matches compare the same 1000
  // bytes.
  std::vector<uint8_t> bytes_ = Support::PatternBytes(1000);
};

// A leading slash, ./ and a doubled slash are tolerated. Paths that climb with .., name a folder,
// are empty or go through the out link to the disc's parent do not open, and a closed file can't
// be closed again. Mounting a file or / fails, and nothing opens afterwards, so a failed mount
// leaves no disc behind.
TEST_F(DiscDrive, OpensFilesInsideTheDiscOnly) {
  const std::filesystem::path outside = std::filesystem::path(disc_.Path()).parent_path();
  disc_.MakeFolder("empty");
  std::filesystem::create_symlink(outside, std::filesystem::path(disc_.Path()) / "out");
  struct Case {
    const char* path;
    bool opens;
  };
  const Case cases[] = {
      {"data.bin", true},
      {"/data.bin", true},
      {"./folder//inner.bin", true},
      {"folder/inner.bin", true},
      {"missing.bin", false},
      {"folder", false},
      {"../data.bin", false},
      {"folder/../data.bin", false},
      {"out/anything", false},
      {"", false},
  };
  for (const Case& c : cases) {
    Dvd::FileInfo info;
    EXPECT_EQ(Dvd::Open(c.path, &info), c.opens) << c.path;
    if (c.opens) {
      EXPECT_GT(info.length, 0u) << c.path;
      EXPECT_TRUE(Dvd::Close(&info));
      EXPECT_FALSE(Dvd::Close(&info)) << "closed twice";
    }
  }
  EXPECT_FALSE(Dvd::Mount((disc_.Path() + "/data.bin").c_str()));
  EXPECT_FALSE(Dvd::Mount("/"));
  Dvd::FileInfo info;
  EXPECT_FALSE(Dvd::Open("data.bin", &info)) << "nothing opens without a disc";
}

// The table sets the rules. The buffer must be 32-byte aligned, the offset a non-negative multiple
// of 4, the length a non-negative multiple of 32 and the priority 0 to 3. Running past the end is
// allowed for 964 + 64 but not for 968 + 64, and a zero-length read at offset 1000 is accepted.
// Every request, refused or not, is logged in order with its file's path.
TEST_F(DiscDrive, RefusesReadsThatBreakTheDriveRules) {
  Dvd::FileInfo info;
  ASSERT_TRUE(Dvd::Open("data.bin", &info));
  ASSERT_EQ(info.length, 1000u);
  struct Case {
    size_t misalignment;
    int32_t offset;
    int32_t length;
    int32_t priority;
    bool accepted;
  };
  const Case cases[] = {
      {0, 0, 64, 2, true},   {0, 4, 32, 2, true},   {0, 968, 32, 0, true},  {0, 964, 64, 3, true},
      {0, 1000, 0, 2, true}, {16, 0, 32, 2, false}, {0, 2, 32, 2, false},   {0, 0, 33, 2, false},
      {0, -4, 32, 2, false}, {0, 0, -32, 2, false}, {0, 968, 64, 2, false}, {0, 0, 32, 4, false},
      {0, 0, 32, -1, false},
  };
  AlignedBuffer buffer(128);
  for (const Case& c : cases) {
    const int32_t got =
        Dvd::ReadPrio(&info, buffer.At(c.misalignment), c.length, c.offset, c.priority);
    EXPECT_EQ(got, c.accepted ? c.length : -1) << c.offset << " " << c.length;
  }
  const std::vector<Plat::Test::DiscRead> reads = Plat::Test::TakeDiscReads();
  ASSERT_EQ(reads.size(), std::size(cases));
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].accepted, cases[i].accepted) << i;
    EXPECT_EQ(reads[i].path, "data.bin");
  }
  // The asynchronous entry refuses a misaligned buffer as well.
  EXPECT_FALSE(Dvd::ReadAsyncPrio(&info, buffer.At(16), 32, 0, nullptr, 2));
  EXPECT_TRUE(Dvd::Close(&info));
  EXPECT_EQ(Dvd::ReadPrio(&info, buffer.At(), 32, 0, 2), -1) << "a closed file reads nothing";
}

// Offset 964 leaves 36 real bytes; the other 28 of the 64 come back as zeros, not the 0xEE filler.
TEST_F(DiscDrive, ReadsPastTheEndReadAsZero) {
  Dvd::FileInfo info;
  ASSERT_TRUE(Dvd::Open("data.bin", &info));
  AlignedBuffer buffer(64);
  ASSERT_EQ(Dvd::ReadPrio(&info, buffer.At(), 64, 964, 2), 64);
  EXPECT_TRUE(Matches(buffer.At(), 964, 36));
  EXPECT_EQ(std::vector<char>(buffer.At(36), buffer.At(64)), std::vector<char>(28, 0));
}

// While the drive is held the read stays busy and a second read on the same FileInfo is refused.
// On release it ends, the callback gets the byte count 256 and the buffer holds bytes 100 to 355.
TEST_F(DiscDrive, AsyncReadCompletesThroughItsCallback) {
  s_results.clear();
  Dvd::FileInfo info;
  ASSERT_TRUE(Dvd::Open("data.bin", &info));
  AlignedBuffer buffer(256);
  Plat::Test::HoldDrive(true);
  ASSERT_TRUE(Dvd::ReadAsyncPrio(&info, buffer.At(), 256, 100, &s_record, 2));
  EXPECT_EQ(SettledStatus(info), Dvd::kStateBusy);
  EXPECT_FALSE(Dvd::ReadAsyncPrio(&info, buffer.At(), 32, 0, &s_record, 2))
      << "one read in flight per file";
  Plat::Test::HoldDrive(false);
  EXPECT_EQ(SettledStatus(info), Dvd::kStateEnd);
  EXPECT_EQ(s_results, std::vector<int32_t>{256});
  EXPECT_TRUE(Matches(buffer.At(), 100, 256));
}

// Priorities 3, 0, 2, 0 are all queued while held. 0 is most urgent, so files 1 and 3 finish first
// in request order, then 2, then 0.
TEST_F(DiscDrive, ServesTheMostUrgentPriorityFirstThenInRequestOrder) {
  s_order.clear();
  Dvd::FileInfo files[4];
  AlignedBuffer buffers[4] = {AlignedBuffer(32), AlignedBuffer(32), AlignedBuffer(32),
                              AlignedBuffer(32)};
  const int32_t priorities[4] = {3, 0, 2, 0};
  Plat::Test::HoldDrive(true);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(Dvd::Open("data.bin", &files[i]));
    ASSERT_TRUE(Dvd::ReadAsyncPrio(&files[i], buffers[i].At(), 32, 0, &s_record, priorities[i]));
  }
  Plat::Test::HoldDrive(false);
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(s_order, (std::vector<Dvd::FileInfo*>{&files[1], &files[3], &files[2], &files[0]}));
}

// A failed read reports its status to exactly the planned number of queries, then the
// drive reads it again and delivers.
TEST_F(DiscDrive, FailedReadReportsItsStatusThenSucceeds) {
  s_results.clear();
  Dvd::FileInfo info;
  ASSERT_TRUE(Dvd::Open("data.bin", &info));
  AlignedBuffer buffer(64);
  // Each status query counts against the 3, which is why SettledStatus is the only call in the
  // loop; the callback does not run until the retried read succeeds.
  Plat::Test::FailNextRead(Dvd::kStateWrongDisc, 3);
  ASSERT_TRUE(Dvd::ReadAsyncPrio(&info, buffer.At(), 64, 0, &s_record, 2));
  for (int poll = 0; poll < 3; ++poll) {
    EXPECT_EQ(SettledStatus(info), Dvd::kStateWrongDisc) << poll;
  }
  EXPECT_TRUE(s_results.empty());
  EXPECT_EQ(SettledStatus(info), Dvd::kStateBusy) << "the drive tries again";
  EXPECT_EQ(SettledStatus(info), Dvd::kStateEnd);
  EXPECT_EQ(s_results, std::vector<int32_t>{64});
  EXPECT_TRUE(Matches(buffer.At(), 0, 64));

  Plat::Test::FailNextRead(Dvd::kStateBusy, 3);  // not a failure: ignored
  EXPECT_EQ(Dvd::ReadPrio(&info, buffer.At(), 32, 0, 2), 32);
  // A synchronous read returns -1 at the first failure instead of retrying, and that uses the
  // failure up.
  Plat::Test::FailNextRead(Dvd::kStateRetry, 1);
  EXPECT_EQ(Dvd::ReadPrio(&info, buffer.At(), 32, 0, 2), -1) << "a synchronous read fails";
  EXPECT_EQ(Dvd::ReadPrio(&info, buffer.At(), 32, 0, 2), 32) << "the failure is used up";
}

// failed keeps failing for 100 queries and waiting sits behind the held drive. Cancel ends both,
// sets kStateCanceled and calls back with kResultCanceled in cancel order. Closing a file with a
// read queued likewise reports kResultCanceled.
TEST_F(DiscDrive, CancelEndsAWaitingOrFailedRead) {
  s_results.clear();
  Dvd::FileInfo waiting;
  Dvd::FileInfo failed;
  ASSERT_TRUE(Dvd::Open("data.bin", &waiting));
  ASSERT_TRUE(Dvd::Open("data.bin", &failed));
  AlignedBuffer buffer(64);
  Plat::Test::FailNextRead(Dvd::kStateNoDisc, 100);
  ASSERT_TRUE(Dvd::ReadAsyncPrio(&failed, buffer.At(), 32, 0, &s_record, 2));
  EXPECT_EQ(SettledStatus(failed), Dvd::kStateNoDisc);
  Plat::Test::HoldDrive(true);
  ASSERT_TRUE(Dvd::ReadAsyncPrio(&waiting, buffer.At(32), 32, 0, &s_record, 2));

  EXPECT_TRUE(Dvd::Cancel(&failed));
  EXPECT_TRUE(Dvd::Cancel(&waiting));
  EXPECT_FALSE(Dvd::Cancel(&waiting)) << "nothing left to cancel";
  EXPECT_EQ(Dvd::GetCommandBlockStatus(&failed), Dvd::kStateCanceled);
  EXPECT_EQ(Dvd::GetCommandBlockStatus(&waiting), Dvd::kStateCanceled);
  EXPECT_EQ(s_results, (std::vector<int32_t>{Dvd::kResultCanceled, Dvd::kResultCanceled}));

  ASSERT_TRUE(Dvd::ReadAsyncPrio(&failed, buffer.At(32), 32, 0, &s_record, 2));
  EXPECT_TRUE(Dvd::Close(&failed)) << "closing cancels the waiting read";
  EXPECT_EQ(s_results.back(), Dvd::kResultCanceled);
}

}  // namespace
