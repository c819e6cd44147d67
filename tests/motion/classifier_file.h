#pragma once
// Classifier files for the tests, written byte by byte: the envelope (length, checksum,
// revision and readable header) around a root stream, with its own checksum, so that a file
// made here does not depend on the library's writer. Also a fixture that opens the library
// through its interface over counting client memory, and closes it after every test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "motion/dozu_zori.h"
#include "motion/lm_state.h"
#include "motion/splash.h"
#include "platform/os.h"
#include "tests/motion/motion_stream.h"
#include "tests/motion/test_heap.h"

namespace MotionTest {

// The checksum of a classifier file's bytes after its first 8.
inline uint32_t FileChecksum(const uint8_t* data, size_t n) {
  uint32_t sum = 2;
  for (size_t i = 0; i < n; ++i) {
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<int8_t>(data[k])); };
    sum += static_cast<uint32_t>(i + 1) * b(i) + static_cast<uint32_t>(i + 2) * b((i + 1) % n);
  }
  return sum < 2 ? sum + 2 : sum;
}

// The envelope of a file of the revision with the header texts the library's writer uses;
// the root object follows in the stream (the header is stream type 0).
inline MotionStream FileStart(uint32_t revision = 39084, const std::string& path = "") {
  MotionStream s;
  s.Int(0).Int(0).Int(static_cast<int32_t>(revision));
  s.New("readableHeader")
      .Text(lm::splash::getCopyrightString())
      .Text(path)
      .Text(lm::splash::getlmMakerVersionString());
  return s;
}

// The file of a stream begun by FileStart: its length and checksum filled in.
inline ByteList FileBytes(const MotionStream& stream) {
  ByteList bytes = stream.Bytes();
  Bytes::StoreLE32(bytes.data(), static_cast<uint32_t>(bytes.size()));
  Bytes::StoreLE32(bytes.data() + 4, FileChecksum(bytes.data() + 8, bytes.size() - 8));
  return bytes;
}

// One template array of a classifier stream: its motion, valid score and class.
struct StreamArray {
  std::vector<lmAccState> proc;
  float validScore;
  int16_t classId;
};

// A score-by-value classifier of the named classes and arrays, controller type 0, in the
// order its fields are stored; every motion carries a name, so the stream holds no null
// pointer.
inline MotionStream& ByValueClassifier(MotionStream& s, const std::vector<std::string>& names,
                                       const std::vector<StreamArray>& arrays) {
  s.New("gaussianXMotionClassifierImpl<scoreByValue>");
  s.New("nameMap").Int(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) s.Text(name);
  s.Bool(false).Int(0);  // not tunable, the remote
  s.Int(static_cast<int32_t>(arrays.size()));
  for (size_t i = 0; i < arrays.size(); ++i) {
    s.New("motion").Int(0).Int(static_cast<int32_t>(arrays[i].proc.size()));
    for (const lmAccState& a : arrays[i].proc) s.Float(a.accX).Float(a.accY).Float(a.accZ);
    s.Ints({}).Metadata("template " + std::to_string(i));
  }
  for (int scaled = 0; scaled < 2; ++scaled) {
    s.Int(static_cast<int32_t>(arrays.size()));
    for (const StreamArray& a : arrays) s.Float(a.validScore);
  }
  s.Int(0).Bool(true).Int(static_cast<int32_t>(arrays.size())).Int(0);
  s.Int(static_cast<int32_t>(arrays.size()));
  for (const StreamArray& a : arrays) s.Short(a.classId);
  s.Int(static_cast<int32_t>(arrays.size()));
  for (const StreamArray& a : arrays) {
    s.New("matrixDynamic<float>").Int(static_cast<int32_t>(a.proc.size())).Int(3);
    for (size_t k = 0; k < 3 * a.proc.size(); ++k) s.Float(0.0f);
  }
  return s;
}

// Samples along x only: (x, 0, 0) each.
inline std::vector<lmAccState> XSamples(const std::vector<float>& xs) {
  std::vector<lmAccState> samples;
  for (float x : xs) samples.push_back(lmAccState{x, 0.0f, 0.0f});
  return samples;
}

// The library opened through its interface over counting client memory, its debug output
// captured; closed after every test, which must leave no block of the client's behind.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientMemory::Reset();
    Plat::Test::SetReportSink([this](std::string_view text) { output_ += text; });
    lmOpenMemoryCallback(&ClientMemory::Allocate, &ClientMemory::Release);
    ASSERT_NE(lm::globalState, nullptr);
  }

  void TearDown() override {
    lmClose();
    Plat::Test::SetReportSink(nullptr);
    EXPECT_EQ(lm::globalState, nullptr);
    EXPECT_TRUE(ClientMemory::live.empty()) << ClientMemory::live.size() << " blocks not freed";
  }

  lm::motionClassifier* Load(const ByteList& file) {
    return lmUnserializeClassifier(file.data(), static_cast<int32_t>(file.size()));
  }

  std::string output_;
};

}  // namespace MotionTest
