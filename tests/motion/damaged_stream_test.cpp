// Loading streams that are cut short, bit-flipped or malformed, and loading while the heap
// runs dry: every load either succeeds or fails cleanly, leaving nothing behind.

#include <gtest/gtest.h>

#include <cstring>

#include "motion/archive.h"
#include "motion/type_manager.h"
#include "tests/motion/storable_types.h"
#include "tests/support/byte_builder.h"

namespace {

using Bytes::Order;
using MotionTest::bundle;
using MotionTest::ByteList;
using MotionTest::ClientMemory;
using MotionTest::LoadRoot;
using MotionTest::node;
using Support::ByteBuilder;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;

// Every hand-built stream in this file is little-endian.
ByteBuilder Stream() { return ByteBuilder(Order::Little); }

class DamagedStream : public MotionTest::PersistenceTest {
 protected:
  // A bundle with a field of every kind, nodes shared and pointing at one another.
  static ByteList BundleBytes() {
    // The graph covers the loader's awkward cases: a cycle between a and b, b pointing at itself,
    // a null entry and a repeated pointer.
    auto* root = heapNew<bundle>();
    root->value = 3;
    root->names.resize(2);
    root->names[0].add("chop");
    root->names[1].add("dice");
    node* a = heapNew<node>(1);
    node* b = heapNew<node>(2);
    a->first = b;
    b->first = a;
    b->second = b;
    root->nodes.push_back(a);
    root->nodes.push_back(b);
    root->nodes.push_back(nullptr);
    // The loader must share objects by identity here, giving back the very pointer held at
    // nodes[0].
    root->nodes.push_back(a);
    root->table.resize(2);
    root->table[1].push_back(5);
    root->samples.push_back(0.25f, 0.5f, 1.0f);
    root->matrix = heapNew<ZiDivu::matrixDynamic<float>>();
    root->matrix->setRowColCount(2, 3);
    root->matrix->set(-1.0f);
    const ByteList bytes = MotionTest::StoreRoot(root);
    heapDelete(root);
    // Root and nodes are freed after storing, so every test starts from an empty node::live().
    FreeNodes();
    return bytes;
  }

  // Loads the bytes; a loaded graph is checked loosely and freed. True when it loaded.
  static bool LoadAndFree(const ByteList& bytes) {
    bundle* root = LoadRoot<bundle>(bytes);
    if (root == nullptr) {
      // Failing part-way must not leave any node alive.
      EXPECT_TRUE(node::live().empty()) << "a failed load leaves no object";
      return false;
    }
    // Every non-null pointer must name a node that is still live, never a freed one.
    for (node* n : root->nodes) EXPECT_TRUE(n == nullptr || node::live().count(n) == 1);
    heapDelete(root);
    FreeNodes();
    return true;
  }

  // Blocks held by the registry and the type names, made by a first load.
  static size_t SettledBlocks(const ByteList& bytes) {
    // The first load registers types and names whose blocks stay allocated. Later counts are
    // compared with this settled number, not with zero.
    EXPECT_TRUE(LoadAndFree(bytes));
    return ClientMemory::live.size();
  }
};

TEST_F(DamagedStream, GoodStreamLoadsTheWholeGraph) {
  const ByteList bytes = BundleBytes();
  bundle* root = LoadRoot<bundle>(bytes);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->value, 3);
  EXPECT_STREQ(root->names[1].c_str(), "dice");
  ASSERT_EQ(root->nodes.size(), 4u);
  node* a = root->nodes[0];
  node* b = root->nodes[1];
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(root->nodes[3], a);
  EXPECT_EQ(root->nodes[2], nullptr);
  EXPECT_EQ(a->first, b);
  EXPECT_EQ(b->first, a);
  EXPECT_EQ(b->second, b);
  EXPECT_EQ(root->table[1][0], 5);
  EXPECT_EQ(root->samples[0].z, 1.0f);
  ASSERT_NE(root->matrix, nullptr);
  EXPECT_EQ(root->matrix->data()[5], -1.0f);
  // Four entries reference only two distinct nodes.
  EXPECT_EQ(node::live().size(), 2u);
  heapDelete(root);
}

TEST_F(DamagedStream, EveryTruncationFailsAndLeavesNothing) {
  const ByteList bytes = BundleBytes();
  const size_t settled = SettledBlocks(bytes);
  // Every proper prefix, from the empty stream to one byte short, must fail.
  for (size_t length = 0; length < bytes.size(); ++length) {
    const ByteList cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
    EXPECT_FALSE(LoadAndFree(cut)) << length << " bytes";
    // Memory must come back to the settled count, so no partly built object survives.
    EXPECT_EQ(ClientMemory::live.size(), settled) << length << " bytes";
  }
}

TEST_F(DamagedStream, EveryBitFlipLoadsOrFailsCleanly) {
  const ByteList bytes = BundleBytes();
  const size_t settled = SettledBlocks(bytes);
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      ByteList flipped = bytes;
      flipped[at] = static_cast<uint8_t>(flipped[at] ^ (1u << bit));
      // The result is not checked, since a flipped bit may still leave a loadable stream; only
      // leaked blocks are. ASSERT stops at the first leak instead of repeating it for the
      // remaining flips.
      LoadAndFree(flipped);
      ASSERT_EQ(ClientMemory::live.size(), settled) << "byte " << at << " bit " << bit;
    }
  }
}

TEST_F(DamagedStream, HeapRunningDryFailsTheLoadCleanly) {
  const ByteList bytes = BundleBytes();
  const size_t settled = SettledBlocks(bytes);
  bool loaded = false;
  // The allocator grants that many blocks and then refuses, so each round fails one allocation
  // later until the load completes; 500 rounds bound the search.
  for (int granted = 0; !loaded && granted < 500; ++granted) {
    ClientMemory::refuse_after = granted;
    loaded = LoadAndFree(bytes);
    // Refusal is switched off before checking, so the check and later code allocate normally.
    ClientMemory::refuse_after = -1;
    ASSERT_EQ(ClientMemory::live.size(), settled) << granted << " blocks granted";
  }
  EXPECT_TRUE(loaded) << "with enough memory the load succeeds";
}

// count nodes, each the first pointer of the one before.
ByteList NodeChain(int count) {
  // Each node opens with tag 1. The type name, with its 16-bit length, is written only for the
  // first node, and the S32(i) follows it.
  ByteBuilder b = Stream();
  for (int i = 0; i < count; ++i) {
    b.U8(1).S32(0);
    if (i == 0) b.S16(4).Text("node", false);
    b.S32(i);
  }
  // The innermost node's two null pointers, then every outer node's second one.
  for (int i = 0; i <= count; ++i) b.U8(0).S32(13).S32(-1);
  return b.Take();
}

TEST_F(DamagedStream, ObjectsNestDeeplyOnlyUpToTheLimit) {
  // A chain exactly maxObjectDepth deep loads, one node deeper fails, and 100000 nodes must fail
  // by the limit rather than by running out of stack.
  node* deepest = LoadRoot<node>(NodeChain(ZiDivu::archive::maxObjectDepth));
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(node::live().size(), static_cast<size_t>(ZiDivu::archive::maxObjectDepth));
  FreeNodes();
  EXPECT_EQ(LoadRoot<node>(NodeChain(ZiDivu::archive::maxObjectDepth + 1)), nullptr);
  EXPECT_EQ(LoadRoot<node>(NodeChain(100000)), nullptr) << "no stack overflow";
  EXPECT_TRUE(node::live().empty());
}

TEST_F(DamagedStream, MalformedPointersFailTheLoad) {
  struct Case {
    const char* what;
    ByteList bytes;
  };
  // Tag 2 is not a pointer tag, and -2 is below the null id. "nope" is no registered type, "label"
  // is registered but is not a node, and an empty stream has no root.
  const Case cases[] = {
      {"unknown tag", Stream().U8(2).S32(0).S16(4).Text("node", false).S32(1).Take()},
      {"id below -1", Stream().U8(0).S32(13).S32(-2).Take()},
      {"unknown type", Stream().U8(1).S32(0).S16(4).Text("nope", false).S32(1).Take()},
      {"type of another kind",
       Stream().U8(1).S32(0).S16(5).Text("label", false).S16(0).Take()},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadRoot<node>(c.bytes), nullptr) << c.what;
    EXPECT_TRUE(node::live().empty()) << c.what;
  }
}

}  // namespace
