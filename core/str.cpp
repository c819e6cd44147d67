#include "core/str.h"

#include <cstring>

#include "core/mem.h"

namespace Str {

namespace {

// Stands in for a buffer the string heap could not give: always the empty text.
char s_no_buffer[1] = {'\0'};

}  // namespace

String::String() : capacity_(0), text_(s_no_buffer) {
  if (char* buffer = allocate_from_string_heap(kInitialCapacity)) {
    text_ = buffer;
    capacity_ = kInitialCapacity;
    text_[0] = '\0';
  }
}

String::String(const String& other) : String() { *this = other.text_; }

String::~String() { free_to_string_heap(text_); }

String& String::operator=(const String& other) { return *this = other.text_; }

String& String::operator=(const char* text) {
  if (text == nullptr) {
    text_[0] = '\0';
    return *this;
  }
  const size_t full_length = std::strlen(text);
  const uint16_t length =
      static_cast<uint16_t>(full_length < kMaxLength ? full_length : kMaxLength);
  if (length >= capacity_) {
    char* buffer = allocate_from_string_heap(static_cast<uint16_t>(length + 1));
    if (buffer == nullptr) {
      // The heap is full: keep the old buffer and text rather than lose the string.
      return *this;
    }
    free_to_string_heap(text_);
    text_ = buffer;
    capacity_ = static_cast<uint16_t>(length + 1);
  }
  // The text may lie inside our own buffer (a string assigned its own tail).
  std::memmove(text_, text, length);
  text_[length] = '\0';
  return *this;
}

char* String::allocate_from_string_heap(uint16_t capacity) {
  Mem::ScopedAllocator string_heap(Mem::heap_string);
  return Mem::NewArray<char>(capacity);
}

void String::free_to_string_heap(char* buffer) {
  if (buffer != s_no_buffer) Mem::DeleteArray(buffer);
}

}  // namespace Str
