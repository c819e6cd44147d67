#pragma once
// A growable text: a 16-bit capacity and a character buffer from the string heap. The
// buffer is kept while a new text fits and replaced by one of exactly length + 1 when it
// does not, so a string holds at most 65,534 characters. When the string heap cannot give
// a buffer the string keeps what it had (a new string stays empty with capacity 0).

#include <cstdint>

namespace Str {

class String {
 public:
  static constexpr uint16_t kInitialCapacity = 16;
  static constexpr uint16_t kMaxLength = 0xFFFE;

  // Empty, with a buffer of kInitialCapacity characters.
  String();
  String(const String& other);
  ~String();

  String& operator=(const String& other);
  // A null text empties the string; a text longer than kMaxLength keeps its first
  // kMaxLength characters.
  String& operator=(const char* text);

  const char* GetText() const { return text_; }
  uint16_t GetCapacity() const { return capacity_; }

 private:
  // The only places that take or give back a buffer, so the heap is chosen in one spot.
  static char* allocate_from_string_heap(uint16_t capacity);
  static void free_to_string_heap(char* buffer);

  uint16_t capacity_;
  char* text_;
};

}  // namespace Str
