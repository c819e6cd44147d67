#pragma once
// What element types need to be registered, created and updated, for the length of a
// test: memory, the element factory, the object manager and a game clock that moves only
// when the test moves it.

#include <gtest/gtest.h>

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"

namespace Support {

class ElementWorldTest : public testing::Test {
 protected:
  // A main memory of `main_size` bytes, enough for the test's pools.
  explicit ElementWorldTest(uint32_t main_size = 4u << 20) : main_size_(main_size) {}

  void SetUp() override;
  void TearDown() override;

  // An element of the registered type, from its pool, with no description; null when the
  // factory made none.
  static Obj::Element* Create(const char* type);
  // One update of the game clock, `ms` milliseconds on.
  static void AdvanceClock(int32_t ms);

 private:
  uint32_t main_size_;
};

}  // namespace Support
