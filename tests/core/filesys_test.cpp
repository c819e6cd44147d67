/*
 * Checks File::SubStream, a window of fixed offset and length over a parent stream, against
 * BytesStream, an in-memory parent whose reads and seeks can be made to fail on request. Each
 * window test runs once for each value of the constructor's last flag. The file also checks that
 * stream ids count up in the order streams are made, and that File::Manager keeps a single
 * instance whose file system can be given after setup.
 */
#include "core/filesys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/support/disc_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A parent stream over bytes in memory, with failures on request.
class BytesStream : public File::Stream {
 public:
  explicit BytesStream(Bytes bytes) : bytes_(std::move(bytes)) {}

  bool Open(const char*, uint32_t) override { return false; }
  bool IsOpen() const override { return true; }
  bool Close() override { return true; }
  // A negative read_result makes every read fail with that value. Otherwise the copy is capped at
  // the bytes left after position_, or 0 at or past the end, so a window reaching past the data
  // gets a short count.
  int Read(char* buffer, int size, int count) override {
    if (read_result < 0) return read_result;
    const uint32_t n = std::min<uint32_t>(
        byte_count(size, count), position_ < bytes_.size() ? bytes_.size() - position_ : 0);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int>(n);
  }
  int Write(const char*, int, int) override { return -1; }
  // kBaseEnd counts back from the length, so Seek(5, kBaseEnd) over 100 bytes lands on 95. There
  // is no clamping, and a nonzero seek_error makes the reported position differ from the real one.
  uint32_t Seek(uint32_t offset, BaseType origin) override {
    position_ = origin == kBaseStart     ? offset
                : origin == kBaseCurrent ? position_ + offset
                                         : GetLength() - offset;
    return position_ + seek_error;
  }
  uint32_t Tell() const override { return position_; }
  uint32_t GetLength() const override { return static_cast<uint32_t>(bytes_.size()); }
  // A marker value that the forwarding test looks for through the window.
  int GetStatus() const override { return 7; }

  int read_result = 0;      // negative: every read fails with it
  uint32_t seek_error = 0;  // added to the position a seek reports

 private:
  Bytes bytes_;
  uint32_t position_ = 0;
};

// Reads count single bytes and trims the result to what arrived. A negative count or a failed read
// gives an empty vector.
Bytes read(File::Stream& stream, int count) {
  Bytes bytes(static_cast<size_t>(std::max(count, 0)));
  const int got = stream.Read(reinterpret_cast<char*>(bytes.data()), 1, count);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

// The caller keeps offset + count within bytes.size().
Bytes slice(const Bytes& bytes, size_t offset, size_t count) {
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(offset),
               bytes.begin() + static_cast<ptrdiff_t>(offset + count));
}

class SubStreamWindow : public ::testing::TestWithParam<bool> {
 protected:
  const Bytes bytes_ = Support::PatternBytes(100);
  BytesStream parent_{bytes_};
};

TEST_P(SubStreamWindow, ReadsAreCutAtTheWindowEnd) {
  // This window is parent bytes 10 to 29: a read of 15 gets 10 to 24, and a following read of 10
  // finds only 25 to 29 left.
  File::SubStream window(&parent_, 10, 20, GetParam());
  EXPECT_EQ(window.GetLength(), 20u);
  EXPECT_EQ(read(window, 15), slice(bytes_, 10, 15));
  EXPECT_EQ(read(window, 10), slice(bytes_, 25, 5));
  EXPECT_EQ(window.Tell(), 20u);
  EXPECT_TRUE(read(window, 10).empty()) << "a read at the window end gives 0";
  // At the window end even a null buffer returns 0.
  EXPECT_EQ(window.Read(nullptr, 1, 4), 0);
}

// The end of a window is its size (not one byte short of it), and the position never
// passes it.
TEST_P(SubStreamWindow, SeeksStayInsideTheWindow) {
  File::SubStream window(&parent_, 10, 20, GetParam());
  EXPECT_EQ(window.Seek(0, File::Stream::kBaseEnd), 20u);
  EXPECT_TRUE(read(window, 1).empty());
  EXPECT_EQ(window.Seek(5, File::Stream::kBaseEnd), 15u);
  EXPECT_EQ(read(window, 10), slice(bytes_, 25, 5));
  // -3 wraps as unsigned. From 20, after the 15 + 5 read, it moves back to 17.
  EXPECT_EQ(window.Seek(static_cast<uint32_t>(-3), File::Stream::kBaseCurrent), 17u);
  EXPECT_EQ(read(window, 2), slice(bytes_, 27, 2));
  // 30 lies past the window, so the position is held at its end, 20.
  EXPECT_EQ(window.Seek(30, File::Stream::kBaseStart), 20u);
  EXPECT_EQ(window.Seek(4, File::Stream::kBaseStart), 4u);
  EXPECT_EQ(read(window, 3), slice(bytes_, 14, 3));
}

// A window that runs past its parent's end reads only the bytes the parent has.
TEST_P(SubStreamWindow, ShortParentReadGivesTheRealCount) {
  File::SubStream window(&parent_, 90, 20, GetParam());
  EXPECT_EQ(read(window, 20), slice(bytes_, 90, 10));
  // The position moves only by the 10 bytes that arrived, not by the 20 requested.
  EXPECT_EQ(window.Tell(), 10u);
  EXPECT_TRUE(read(window, 20).empty());
}

INSTANTIATE_TEST_SUITE_P(ThroughTheParentOrACopy, SubStreamWindow, ::testing::Bool());

TEST(SubStream, ParentFailuresReachTheCaller) {
  const Bytes bytes = Support::PatternBytes(100);
  BytesStream parent(bytes);
  File::SubStream window(&parent, 10, 20, false);
  char buffer[4];
  parent.seek_error = 1;
  // The parent reports 11 after a seek to 10, and the window answers -1 without reading.
  EXPECT_EQ(window.Read(buffer, 1, 4), -1) << "the parent did not land on the window";
  parent.seek_error = 0;
  parent.read_result = -5;
  // The parent's own negative result passes through unchanged, and the window's position does not
  // move.
  EXPECT_EQ(window.Read(buffer, 1, 4), -5);
  EXPECT_EQ(window.Tell(), 0u);
  parent.read_result = 0;
  EXPECT_EQ(read(window, 4), slice(bytes, 10, 4));
}

TEST(SubStream, ForwardsStatusAndRefusesOpenAndWrite) {
  BytesStream parent(Bytes(8));
  File::SubStream window(&parent, 0, 8, false);
  EXPECT_EQ(window.GetStatus(), 7);
  // With no parent the window's status is 0.
  EXPECT_EQ(File::SubStream(nullptr, 0, 8, true).GetStatus(), 0);
  EXPECT_FALSE(window.Open("anything", File::kModeAssetRead));
  EXPECT_EQ(window.GetMode(), File::kModeAssetRead);
  EXPECT_TRUE(window.IsOpen());
  EXPECT_EQ(window.Write("x", 1, 1), -1);
  EXPECT_EQ(window.GetData(), nullptr);
}

TEST(Stream, IdsCountUpPerStreamMade) {
  BytesStream first(Bytes{});
  BytesStream second(Bytes{});
  File::SubStream third(&first, 0, 0, false);
  EXPECT_GT(first.GetId(), 0u);
  // Ids come in construction order with no gaps, and a SubStream draws from the same counter.
  EXPECT_EQ(second.GetId(), first.GetId() + 1);
  EXPECT_EQ(third.GetId(), first.GetId() + 2);
}

class NullSystem : public File::System {
 public:
  File::Stream* OpenFile(const char*, uint32_t) override { return nullptr; }
  bool FileExists(const char*) override { return false; }
};

TEST(FileManager, HoldsTheFileSystemGivenLater) {
  File::Manager* manager = File::Manager::Setup(nullptr);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager, File::g_Manager);
  EXPECT_EQ(manager->GetFileSystem(), nullptr);
  NullSystem system;
  manager->SetFileSystem(&system);
  // A second Setup returns the existing manager and keeps the file system set on it after
  // creation.
  EXPECT_EQ(File::Manager::Setup(nullptr), manager) << "an existing manager stays";
  EXPECT_EQ(File::g_Manager->GetFileSystem(), &system);
  File::Manager::Shutdown();
  EXPECT_EQ(File::g_Manager, nullptr);
}

}  // namespace
