/*
 * Tests the dynamically sized matrix: when a reshape keeps or replaces storage, and its archived
 * form of row count, column count, then every element row by row. It also covers loading through a
 * root pointer by type name, the wrap hint it gives a formatter, and rejecting shapes the bytes
 * cannot satisfy. Storage comes from the test client memory, whose request and release logs show
 * when a reshape reallocates.
 */
#include "motion/matrix_dynamic.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "motion/block_formatter.h"
#include "tests/motion/storable_types.h"
#include "tests/support/byte_builder.h"

namespace {

using Bytes::Order;
using MotionTest::ByteList;
using MotionTest::Load;
using MotionTest::Store;
using Support::ByteBuilder;
using ZiDivu::archive;
using ZiDivu::heapNew;
using ZiDivu::matrixDynamic;

// Every expected byte list below is built little-endian.
ByteBuilder Stream() { return ByteBuilder(Order::Little); }

// A 4 × 3 matrix holding 0, 1, ... 11 row by row.
void FillCounting(matrixDynamic<float>& m) {
  ASSERT_TRUE(m.setRowColCount(4, 3));
  // Row-major, so element (r, c) sits at r × 3 + c.
  for (int i = 0; i < 12; ++i) m.data()[i] = static_cast<float>(i);
}

class MatrixDynamic : public MotionTest::PersistenceTest {};

TEST_F(MatrixDynamic, NewMatrixIsEmptyAndNamedByItsElementType) {
  matrixDynamic<float> m;
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.rows(), 0);
  EXPECT_EQ(m.cols(), 0);
  EXPECT_STREQ(m.getTypeName(), "matrixDynamic<float>");
  EXPECT_STREQ(matrixDynamic<int>::typeName(), "matrixDynamic<int32>");
}

TEST_F(MatrixDynamic, ShapeOfAsManyElementsKeepsThemAndAnyOtherReallocates) {
  matrixDynamic<float> m;
  FillCounting(m);
  float* const old_data = m.data();

  // 2 × 6 is still 12 elements, so the buffer stays and the same twelve values read as two rows of
  // six.
  ASSERT_TRUE(m.setRowColCount(2, 6));
  EXPECT_EQ(m.data(), old_data);
  EXPECT_EQ(m.rows(), 2);
  EXPECT_EQ(m.cols(), 6);
  EXPECT_EQ(m.data()[1 * 6 + 0], 6.0f) << "the twelve read as two rows of six";
  EXPECT_EQ(m.data()[1 * 6 + 5], 11.0f);

  const size_t requests = MotionTest::ClientMemory::requests.size();
  const size_t releases = MotionTest::ClientMemory::released.size();
  // 5 × 3 is 15 elements, unlike the 12 held, so one release and one new request of at least 60
  // bytes follow.
  ASSERT_TRUE(m.setRowColCount(5, 3));
  EXPECT_EQ(MotionTest::ClientMemory::released.size(), releases + 1) << "old storage freed";
  ASSERT_EQ(MotionTest::ClientMemory::requests.size(), requests + 1);
  EXPECT_GE(MotionTest::ClientMemory::requests.back(), 15 * sizeof(float));
  ASSERT_NE(m.data(), nullptr);
  m.set(2.5f);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(m.data()[i], 2.5f);

  // Zero rows leave no storage but keep the column count, and set then writes nothing.
  ASSERT_TRUE(m.setRowColCount(0, 3));
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.cols(), 3);
  m.set(1.0f);  // nothing to write
}

TEST_F(MatrixDynamic, HeapGivingNothingLeavesAnEmptyMatrix) {
  matrixDynamic<float> m;
  FillCounting(m);
  MotionTest::ClientMemory::refuse_after = 0;
  EXPECT_FALSE(m.setRowColCount(10, 3));
  // Set back before the checks below, so later allocations are no longer refused.
  MotionTest::ClientMemory::refuse_after = -1;
  // A failed reshape leaves the matrix fully empty, shape included, and set on it writes nothing.
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.rows(), 0);
  EXPECT_EQ(m.cols(), 0);
  m.set(1.0f);
}

TEST_F(MatrixDynamic, StoresRowsColsThenEveryElementRowByRow) {
  matrixDynamic<float> m;
  ASSERT_TRUE(m.setRowColCount(2, 3));
  for (int i = 0; i < 6; ++i) m.data()[i] = static_cast<float>(i) * 0.5f;
  ByteBuilder expected = Stream();
  // The two dimensions as signed 32-bit integers, then the six floats.
  expected.S32(2).S32(3);
  for (int i = 0; i < 6; ++i) expected.F32(static_cast<float>(i) * 0.5f);
  EXPECT_EQ(Store([&](archive& out) { out.persist("m", m); }), expected.Bytes());

  // Into a matrix of another element count: fresh storage.
  matrixDynamic<float> other;
  FillCounting(other);
  // The target holds 4 × 3 = 12 elements but the data has 6, so its storage is replaced.
  ASSERT_TRUE(Load(expected.Bytes(), [&](archive& in) { in.persist("m", other); }));
  EXPECT_EQ(other.rows(), 2);
  EXPECT_EQ(other.cols(), 3);
  EXPECT_EQ(other.data()[5], 2.5f);

  // Into a matrix of as many elements: the same storage.
  matrixDynamic<float> same;
  ASSERT_TRUE(same.setRowColCount(3, 2));
  float* const kept = same.data();
  // 3 × 2 already holds 6 elements, so loading reuses the buffer and only the shape changes;
  // element 4 is 4 × 0.5 = 2.0.
  ASSERT_TRUE(Load(expected.Bytes(), [&](archive& in) { in.persist("m", same); }));
  EXPECT_EQ(same.data(), kept);
  EXPECT_EQ(same.rows(), 2);
  EXPECT_EQ(same.data()[4], 2.0f);
}

TEST_F(MatrixDynamic, PointerToAMatrixLoadsUnderItsTypeName) {
  matrixDynamic<int>* m = heapNew<matrixDynamic<int>>();
  ASSERT_TRUE(m->setRowColCount(1, 2));
  m->data()[0] = -1;
  m->data()[1] = 7;
  ZiDivu::persistent* root = m;
  ByteBuilder expected = Stream();
  // Stored through a base pointer, the block carries the element type's name, 20 characters long,
  // ahead of the matrix data.
  expected.U8(1).S32(0).S16(20).Text("matrixDynamic<int32>", false);
  expected.S32(1).S32(2).S32(-1).S32(7);
  EXPECT_EQ(MotionTest::StoreRoot(root), expected.Bytes());
  ZiDivu::heapDelete(root);

  matrixDynamic<int>::getR2();
  auto* loaded = dynamic_cast<matrixDynamic<int>*>(
      MotionTest::LoadRoot<ZiDivu::persistent>(expected.Bytes()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->data()[1], 7);
  ZiDivu::heapDelete(loaded);
}

// Records the line-wrap hints an archive gives its formatter.
class WrapRecorder final : public ZiDivu::blockGenerator {
 public:
  bool beginBlock(int32_t, int32_t, int32_t&, bool) override { return !failed(); }
  bool pointerReference(int32_t, int32_t, int32_t&) override { return !failed(); }
  // Logs each hint and returns the one it replaces, so an archive can put the previous width back.
  int32_t setArrayWrap(int32_t wrap) override {
    wraps.push_back(wrap);
    return std::exchange(current, wrap);
  }

  std::vector<int32_t> wraps;
  // Starting at 7 makes the restored value recognisable as the second hint.
  int32_t current = 7;
};

std::vector<int32_t> WrapsWhenStoring(int32_t rows, int32_t cols) {
  matrixDynamic<float> m;
  EXPECT_TRUE(m.setRowColCount(rows, cols));
  m.set(0.0f);
  auto* channel = heapNew<MotionTest::VectorChannel>();
  auto* recorder = heapNew<WrapRecorder>();
  const ZiDivu::aptr<ZiDivu::serialIPC> shared(channel);
  recorder->setDataStream(heapNew<ZiDivu::outputDataStream>(shared));
  archive out;
  out.adoptFormatter(recorder);
  out.persist("m", m);
  return recorder->wraps;
}

TEST_F(MatrixDynamic, WidthIsGivenAsTheWrapHintExceptForOneColumn) {
  // A single column gives no hint; three columns set 3 and then restore the earlier 7.
  EXPECT_TRUE(WrapsWhenStoring(4, 1).empty());
  EXPECT_EQ(WrapsWhenStoring(4, 3), (std::vector<int32_t>{3, 7})) << "set, then restored";
}

TEST_F(MatrixDynamic, HostileShapesFailTheLoad) {
  struct Case {
    const char* what;
    ByteList bytes;
  };
  const Case cases[] = {
      {"negative rows", Stream().S32(-1).S32(3).F32(0).F32(0).F32(0).Take()},
      {"both negative", Stream().S32(-1).S32(-1).F32(0).Take()},
      {"product overflows", Stream().S32(65536).S32(65536).F32(0).Take()},
      {"more elements than bytes", Stream().S32(2).S32(2).F32(0).F32(0).F32(0).Take()},
      {"cols cut short", Stream().S32(2).U8(3).Take()},
  };
  for (const Case& c : cases) {
    matrixDynamic<float> m;
    EXPECT_FALSE(Load(c.bytes, [&](archive& in) { in.persist("m", m); })) << c.what;
    // Each failed load leaves no storage behind.
    EXPECT_EQ(m.data(), nullptr) << c.what;
  }
  matrixDynamic<float> empty_rows;
  // A 0 × 3 shape reads no elements, so the load succeeds and keeps cols at 3.
  EXPECT_TRUE(Load(Stream().S32(0).S32(3).Take(), [&](archive& in) {
    in.persist("m", empty_rows);
  })) << "a shape without elements has no data to read";
  EXPECT_EQ(empty_rows.cols(), 3);
}

}  // namespace
