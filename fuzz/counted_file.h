#pragma once
// Engine memory for a fuzz target's whole run, and each input copied into a counted memory
// range of it, as a loader finds a file it was handed: whatever the reader builds over the
// bytes holds references on the range. When the input is done the holder's reference goes;
// the range (and its block) must go with it, and the heap must be back where it was.

#include <cstddef>
#include <cstdint>
#include <span>

namespace Fuzz {

class CountedFile {
 public:
  CountedFile(const uint8_t* data, size_t size);
  ~CountedFile();
  CountedFile(const CountedFile&) = delete;
  CountedFile& operator=(const CountedFile&) = delete;

  std::span<const uint8_t> Bytes() const { return {block_, size_}; }

 private:
  uint8_t* block_ = nullptr;
  size_t size_ = 0;
  long long heap_blocks_ = 0;
};

}  // namespace Fuzz
