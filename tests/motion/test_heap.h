#pragma once
// The client's side of the library's memory for the tests: callbacks that count, record
// and can refuse, and a fixture that makes a heap over them the library heap.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "motion/heap.h"

namespace MotionTest {

struct ClientMemory {
  static inline std::vector<uint32_t> requests;  // sizes asked for, in order
  static inline std::vector<void*> released;     // blocks handed back, in order
  static inline std::map<void*, uint32_t> live;
  static inline int refuse_after = -1;  // requests granted before the client gives null

  static void Reset() {
    requests.clear();
    released.clear();
    live.clear();
    refuse_after = -1;
  }

  static void* Allocate(uint32_t size) {
    requests.push_back(size);
    if (refuse_after == 0) return nullptr;
    if (refuse_after > 0) --refuse_after;
    void* block = std::malloc(size == 0 ? 1 : size);
    live[block] = size;
    return block;
  }

  static void Release(void* block) {
    released.push_back(block);
    live.erase(block);
    std::free(block);
  }
};

// Every test runs with an open library heap and ends with every block handed back.
class LibraryHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientMemory::Reset();
    heap_ = new ZiDivu::genericmm(4, &ClientMemory::Allocate, &ClientMemory::Release);
    ZiDivu::__defaultHeap = heap_;
  }

  void TearDown() override {
    EXPECT_TRUE(ClientMemory::live.empty()) << ClientMemory::live.size() << " blocks not freed";
    ZiDivu::__defaultHeap = nullptr;
    delete heap_;
  }

  ZiDivu::genericmm* heap_ = nullptr;
};

}  // namespace MotionTest
