#pragma once
// The script machine's one-word truth value. It keeps the word it was built from, so an
// int passes through unchanged and any non-zero word reads as true.

#include <cstdint>

class xbool {
 public:
  constexpr xbool() = default;
  constexpr xbool(int word) : word_(word) {}
  constexpr xbool(bool value) : word_(value ? 1 : 0) {}

  constexpr operator bool() const { return word_ != 0; }
  constexpr int Word() const { return word_; }

 private:
  int word_ = 0;
};

static_assert(sizeof(xbool) == 4);
