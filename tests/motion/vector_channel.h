#pragma once
// A serial channel for the tests over a growing byte vector: it records the size of every
// piece written, and shows what it reads in pieces of at most show_at_most bytes.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "motion/serial_ipc.h"

namespace MotionTest {

class VectorChannel final : public ZiDivu::serialIPC {
 public:
  VectorChannel() : serialIPC(0, 0, "vector") {}
  explicit VectorChannel(std::vector<uint8_t> bytes) : VectorChannel() { data = std::move(bytes); }

  uint8_t* request(uint32_t n) override {
    space_.assign(n, 0);
    return space_.data();
  }
  bool write(uint8_t* space, uint32_t n) override {
    if (space != space_.data() || n > space_.size()) return false;
    data.insert(data.end(), space, space + n);
    pieces.push_back(n);
    return true;
  }
  void read(const uint8_t*& bytes, uint32_t& n) override {
    n = std::min<uint32_t>(n, static_cast<uint32_t>(data.size() - read_position));
    bytes = data.data() + read_position;
    read_position += n;
  }
  void peek(const uint8_t*& bytes, uint32_t& n) override {
    const uint32_t left = static_cast<uint32_t>(data.size() - read_position);
    n = std::min({n, show_at_most, left});
    bytes = data.data() + read_position;
    if (left == 0) status_ |= noDataLeft;
  }

  std::vector<uint8_t> data;
  std::vector<uint32_t> pieces;
  size_t read_position = 0;
  uint32_t show_at_most = UINT32_MAX;

 private:
  std::vector<uint8_t> space_;
};

}  // namespace MotionTest
