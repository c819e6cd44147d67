#pragma once
// A growable zero-terminated text on the library heap, for composed type names and for the
// string values of the archives. Null storage is the empty text.

#include <cstddef>

namespace ZiDivu {

class sstring {
 public:
  sstring() = default;
  ~sstring();
  // Copies are explicit (assign), since a copy can fail.
  sstring(const sstring&) = delete;
  sstring& operator=(const sstring&) = delete;
  sstring(sstring&& other) noexcept;
  sstring& operator=(sstring&& other) noexcept;

  // Appends text; false (and the text unchanged) when the heap gives nothing.
  bool add(const char* text);
  // Replaces the text by the n characters at text.
  bool assign(const char* text, size_t n);
  // Makes room for exactly n characters, keeping what fits and zero-filling the rest.
  bool resize(size_t n);
  void clear();

  size_t length() const;
  bool empty() const { return text_ == nullptr || text_[0] == '\0'; }
  const char* c_str() const { return text_ != nullptr ? text_ : ""; }
  // The characters, for filling after resize; null when empty.
  char* data() { return text_; }

 private:
  void take(char* text);

  char* text_ = nullptr;
};

}  // namespace ZiDivu
