#pragma once
// Storable classes for the persistence tests, helpers that store into and load from byte
// vectors through binary archives, and a fixture that registers the classes, as the
// library does when it opens, and closes the library's statics after every test.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "motion/archive.h"
#include "motion/cleanup.h"
#include "motion/matrix_dynamic.h"
#include "motion/persist_list.h"
#include "tests/motion/test_heap.h"
#include "tests/motion/vector_channel.h"

namespace MotionTest {

using ByteList = std::vector<uint8_t>;

// A node of an object graph: a value and two pointers to other nodes, which it does not
// own. Every node alive is listed, so tests can count them and free what a graph leaves.
class node : public ZiDivu::persistent {
  ZIDIVU_STORABLE(node)

 public:
  static const char* typeName() { return "node"; }
  static std::set<node*>& live() {
    static std::set<node*> nodes;
    return nodes;
  }

  node() { live().insert(this); }
  explicit node(int32_t v) : node() { value = v; }
  ~node() override { live().erase(this); }

  void persist(ZiDivu::archive& into) override {
    into.persist("value", value);
    into.persistPointer("first", first);
    into.persistPointer("second", second);
  }

  int32_t value = 0;
  node* first = nullptr;
  node* second = nullptr;
};

// A node with a field of its own; stores its base part as the field "@node".
class bigNode final : public node {
  ZIDIVU_STORABLE(bigNode)

 public:
  static const char* typeName() { return "bigNode"; }

  void persist(ZiDivu::archive& into) override {
    into.persist("@node", static_cast<node&>(*this));
    into.persist("extra", extra);
  }

  int16_t extra = 0;
};

// A storable type that is no node.
class label final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(label)

 public:
  static const char* typeName() { return "label"; }
  void persist(ZiDivu::archive& into) override { into.persist("text", text); }

  ZiDivu::sstring text;
};

// Three floats first, then a virtual persistent part, as a sample of motion data is laid out.
struct triple {
  float x;
  float y;
  float z;
};

class sample final : public triple, public virtual ZiDivu::persistent {
  ZIDIVU_STORABLE(sample)

 public:
  static const char* typeName() { return "sample"; }
  sample() : triple{0.0f, 0.0f, 0.0f} {}
  sample(float a, float b, float c) : triple{a, b, c} {}

  void persist(ZiDivu::archive& into) override {
    into.persist("x", x);
    into.persist("y", y);
    into.persist("z", z);
  }
};

// A root that holds one field of every kind; it owns its matrix, not its nodes.
class bundle final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(bundle)

 public:
  static const char* typeName() { return "bundle"; }
  ~bundle() override { ZiDivu::heapDelete(matrix); }

  void persist(ZiDivu::archive& into) override {
    into.persist("value", value);
    into.persist("names", names);
    into.persist("nodes", nodes);
    into.persist("table", table);
    into.persist("samples", samples);
    into.persistPointer("matrix", matrix);
  }

  int32_t value = 0;
  ZiDivu::consolePersistList<ZiDivu::sstring> names;
  ZiDivu::consolePersistList<node*> nodes;
  ZiDivu::consolePersistList<ZiDivu::consolePersistList<int>> table;
  ZiDivu::consolePersistList<sample> samples;
  ZiDivu::matrixDynamic<float>* matrix = nullptr;
};

// Every type a test stream may name, registered up front.
inline void RegisterTestTypes() {
  node::getR2();
  bigNode::getR2();
  label::getR2();
  sample::getR2();
  bundle::getR2();
  ZiDivu::matrixDynamic<float>::getR2();
  ZiDivu::consolePersistList<int>::getR2();
}

// The bytes that a writing binary archive makes of what store puts into it.
inline ByteList Store(const std::function<void(ZiDivu::archive&)>& store) {
  VectorChannel* channel = ZiDivu::heapNew<VectorChannel>();
  ZiDivu::aptr<ZiDivu::serialIPC> shared(channel);
  {
    ZiDivu::consoleBinaryArchive out(shared, true);
    store(out);
    EXPECT_FALSE(out.failed());
  }
  return channel->data;
}

// Loads bytes through a reading binary archive over memory; false when the load failed.
inline bool Load(const ByteList& bytes, const std::function<void(ZiDivu::archive&)>& load) {
  ZiDivu::consoleMemoryArchive<ZiDivu::consoleBinaryArchive> in(
      bytes.data(), static_cast<uint32_t>(bytes.size()));
  load(in);
  return in.finishLoading();
}

// The root stored as the pointer field "p".
template <class T>
ByteList StoreRoot(T* root) {
  return Store([&](ZiDivu::archive& out) { out.persistPointer("p", root); });
}

// The root loaded from the pointer field "p"; null when the load failed.
template <class T>
T* LoadRoot(const ByteList& bytes) {
  T* root = nullptr;
  Load(bytes, [&](ZiDivu::archive& in) { in.persistPointer("p", root); });
  return root;
}

class PersistenceTest : public LibraryHeapTest {
 protected:
  void SetUp() override {
    LibraryHeapTest::SetUp();
    RegisterTestTypes();
  }

  void TearDown() override {
    FreeNodes();
    // As closing the library does: the registry and every type's statics go.
    ZiDivu::cleanupObject::cleanupAll();
    LibraryHeapTest::TearDown();
  }

  static void FreeNodes() {
    while (!node::live().empty()) ZiDivu::heapDelete(*node::live().begin());
  }
};

}  // namespace MotionTest
