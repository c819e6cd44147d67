/*
 * Tests the buffered output and input streams over a channel both the test and the stream hold
 * through aptr. VectorChannel records each chunk it is sent and can show reads a few bytes at a
 * time. consoleMemorySerialIPC serves a caller's fixed block. Output gathers writes into a chunk
 * and sends pending bytes and whole chunks, and flush or close send the rest; input reads across
 * whatever pieces the channel shows. A full block, missing data or the stop status fail the
 * stream, and a failed read stays failed.
 */
#include "motion/data_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/motion/test_heap.h"
#include "tests/motion/vector_channel.h"

namespace {

using MotionTest::VectorChannel;
using ZiDivu::aptr;
using ZiDivu::consoleMemorySerialIPC;
using ZiDivu::heapNew;
using ZiDivu::inputDataStream;
using ZiDivu::outputDataStream;
using ZiDivu::serialIPC;

// The heap fixture is what lets heapNew make the channels.
class DataStream : public MotionTest::LibraryHeapTest {};

std::vector<uint8_t> counting_bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  // Byte i is i*7+3 truncated to 8 bits, so neighbouring bytes differ and misplaced data shows in
  // comparisons.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST_F(DataStream, LargeWriteGoesOutInWholeChunksAfterWhatWasPending) {
  VectorChannel* channel = heapNew<VectorChannel>();
  aptr<serialIPC> shared(channel);
  const std::vector<uint8_t> head = counting_bytes(3);
  const std::vector<uint8_t> body = counting_bytes(25000);
  {
    outputDataStream out(shared);
    ASSERT_TRUE(out.writeCopy(head.data(), head.size()));
    ASSERT_TRUE(out.writeCopy(body.data(), body.size()));
    // The 3 pending bytes go out on their own first. The 25000 body bytes then go as whole
    // 10240-byte chunks, 20480 in two, leaving 4520 buffered.
    EXPECT_EQ(channel->pieces, (std::vector<uint32_t>{3, 10240, 10240}));
    out.close();
    EXPECT_FALSE(out.isOpen());
  }
  // Close sends the last 4520 bytes, 3+10240+10240+4520 = 25003 in all, and destroying the closed
  // stream sends nothing more.
  EXPECT_EQ(channel->pieces, (std::vector<uint32_t>{3, 10240, 10240, 4520}));
  std::vector<uint8_t> expected = head;
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(channel->data, expected);
}

TEST_F(DataStream, SmallWritesGatherInOneChunkUntilFlushed) {
  VectorChannel* channel = heapNew<VectorChannel>();
  aptr<serialIPC> shared(channel);
  outputDataStream out(shared);
  // One hundred 4-byte writes make 400 bytes, below a chunk, so the channel sees nothing until the
  // flush.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(out.writeCopy(&i, sizeof i));
  EXPECT_TRUE(channel->pieces.empty());
  out.flush();
  EXPECT_EQ(channel->pieces, std::vector<uint32_t>{400});
  // The two shares are the test's aptr and the stream's.
  EXPECT_EQ(shared.useCount(), 2) << "the stream holds a share of the channel";
}

TEST_F(DataStream, MemoryBlockSizedToTheDataTakesItAndRefusesOneByteMore) {
  std::vector<uint8_t> block(40, 0xEE);
  const std::vector<uint8_t> data = counting_bytes(30);
  // The channel is told 30 of the block's 40 bytes; bytes 30 to 39 keep 0xEE so a write past the
  // limit would show.
  aptr<serialIPC> shared(heapNew<consoleMemorySerialIPC>(block.data(), 30u));
  outputDataStream out(shared);
  ASSERT_TRUE(out.writeCopy(data.data(), 20));
  ASSERT_TRUE(out.writeCopy(data.data() + 20, 10));
  out.flush();
  EXPECT_FALSE(out.failed());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin()));

  const uint8_t extra = 1;
  // The 31st byte is refused and the stream is marked failed.
  EXPECT_FALSE(out.writeCopy(&extra, 1));
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(block[30], 0xEE) << "nothing is written past the caller's block";
}

TEST_F(DataStream, ReadOnlyMemoryGrantsNoSpace) {
  const std::vector<uint8_t> block(16);
  aptr<serialIPC> shared(heapNew<consoleMemorySerialIPC>(block.data(), 16u));
  // The block is const, and the channel grants no space to write into it while its status still
  // carries memoryChannel.
  EXPECT_EQ(shared->request(4), nullptr);
  EXPECT_NE(shared->getStatus() & serialIPC::memoryChannel, 0u);
}

TEST_F(DataStream, ReadsCrossThePiecesAChannelShows) {
  VectorChannel* channel = heapNew<VectorChannel>(counting_bytes(20));
  // Each read from the channel sees at most 3 bytes, so each 10-byte read has to gather several
  // pieces.
  channel->show_at_most = 3;
  aptr<serialIPC> shared(channel);
  inputDataStream in(shared);
  uint8_t first[10];
  uint8_t second[10];
  ASSERT_TRUE(in.readCopy(first, 10));
  ASSERT_TRUE(in.readCopy(second, 10));
  const std::vector<uint8_t> expected = counting_bytes(20);
  EXPECT_TRUE(std::equal(first, first + 10, expected.begin()));
  EXPECT_TRUE(std::equal(second, second + 10, expected.begin() + 10));
  in.close();
  EXPECT_EQ(channel->read_position, 20u);
}

TEST_F(DataStream, MemoryReadShowsEverythingLeftAndPastTheEndFailsWithNoDataStatus) {
  const std::vector<uint8_t> bytes = counting_bytes(6);
  auto* channel = heapNew<consoleMemorySerialIPC>(bytes.data(), 6u);
  aptr<serialIPC> shared(channel);
  inputDataStream in(shared);
  // A memory channel shows all that is left, 6 bytes here, at once.
  EXPECT_EQ(in.bytesAvailable(), 6u);
  uint8_t value[4];
  ASSERT_TRUE(in.readCopy(value, 4));
  EXPECT_EQ(in.bytesAvailable(), 2u);
  EXPECT_EQ(channel->getStatus() & serialIPC::noDataLeft, 0u);

  // Asking for 4 bytes with 2 left copies those 2, zero-fills the rest, sets noDataLeft and fails
  // the stream.
  EXPECT_FALSE(in.readCopy(value, 4));
  EXPECT_NE(channel->getStatus() & serialIPC::noDataLeft, 0u);
  EXPECT_EQ(value[0], bytes[4]);
  EXPECT_EQ(value[1], bytes[5]);
  EXPECT_EQ(value[2], 0) << "what the data did not fill is zeroed";
  EXPECT_EQ(value[3], 0);
  EXPECT_TRUE(in.failed());
  EXPECT_EQ(in.bytesAvailable(), 0u);
}

TEST_F(DataStream, AFailedReadStaysFailed) {
  const std::vector<uint8_t> bytes = counting_bytes(2);
  aptr<serialIPC> shared(heapNew<consoleMemorySerialIPC>(bytes.data(), 2u));
  inputDataStream in(shared);
  uint8_t value[4] = {9, 9, 9, 9};
  EXPECT_FALSE(in.readCopy(value, 4));
  EXPECT_FALSE(in.readCopy(value, 1));
  // Once the stream has failed, later reads return false and zero-fill their target, so value[0]
  // ends as 0 rather than a stream byte.
  EXPECT_EQ(value[0], 0);
}

TEST_F(DataStream, StopStatusEndsTransfersBothWays) {
  VectorChannel* channel = heapNew<VectorChannel>(counting_bytes(20));
  channel->show_at_most = 4;
  aptr<serialIPC> shared(channel);
  {
    inputDataStream in(shared);
    uint8_t bytes[8];
    ASSERT_TRUE(in.readCopy(bytes, 2));
    // Of the 4 bytes the chunk held, 2 were read. The next 2 still come from the chunk, but the
    // 8-byte read needs the channel and fails.
    channel->setStatus(channel->getStatus() | serialIPC::stopTransfers);
    EXPECT_TRUE(in.readCopy(bytes, 2)) << "what the chunk holds is still read";
    EXPECT_FALSE(in.readCopy(bytes, 8));
  }
  outputDataStream out(shared);
  const std::vector<uint8_t> big = counting_bytes(20000);
  // With the stop status set, a write bigger than a chunk is refused and no piece reaches the
  // channel.
  EXPECT_FALSE(out.writeCopy(big.data(), big.size()));
  EXPECT_TRUE(channel->pieces.empty());
}

}  // namespace
