/*
 * Keeps the text in one heap array that every change replaces whole. The new array is allocated
 * and filled first, and take frees the old one only after that, so a failed allocation leaves the
 * text as it was.
 */
#include "motion/sstring.h"

#include <cstring>
#include <utility>

#include "motion/heap.h"

namespace ZiDivu {

sstring::~sstring() { clear(); }

sstring::sstring(sstring&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}

sstring& sstring::operator=(sstring&& other) noexcept {
  if (this != &other) take(std::exchange(other.text_, nullptr));
  return *this;
}

void sstring::take(char* text) {
  heapDeleteArray(text_);
  text_ = text;
}

void sstring::clear() { take(nullptr); }

size_t sstring::length() const { return text_ != nullptr ? std::strlen(text_) : 0; }

bool sstring::add(const char* text) {
  const size_t old_length = length();
  const size_t added = std::strlen(text);
  // The heap counts elements in 32 bits, so a length plus terminator above UINT32_MAX is refused
  // before allocating.
  if (old_length + added + 1 > UINT32_MAX) return false;
  char* grown = heapNewArray<char>(static_cast<uint32_t>(old_length + added + 1));
  if (grown == nullptr) return false;
  if (old_length > 0) std::memcpy(grown, text_, old_length);
  std::memcpy(grown + old_length, text, added);
  grown[old_length + added] = '\0';
  take(grown);
  return true;
}

bool sstring::assign(const char* text, size_t n) {
  // An empty text becomes null storage rather than a one-byte array.
  if (n == 0) {
    clear();
    return true;
  }
  if (n + 1 > UINT32_MAX) return false;
  char* copy = heapNewArray<char>(static_cast<uint32_t>(n + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  take(copy);
  return true;
}

bool sstring::resize(size_t n) {
  if (n == 0) {
    clear();
    return true;
  }
  if (n + 1 > UINT32_MAX) return false;
  char* sized = heapNewArray<char>(static_cast<uint32_t>(n + 1));  // zero-filled
  if (sized == nullptr) return false;
  // Resizing hello to 3 keeps hel, and the zero fill supplies the terminator at index 3.
  const size_t kept = length() < n ? length() : n;
  if (kept > 0) std::memcpy(sized, text_, kept);
  take(sized);
  return true;
}

}  // namespace ZiDivu
