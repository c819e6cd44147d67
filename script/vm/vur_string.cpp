/*
 * Bounded string and memory helpers; the comparisons turn each character into a signed byte, so
 * bytes from 0x80 up sort below every ASCII character.
 */
#include "script/vm/vur_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace VUR {

namespace {

int signed_char(char c) { return static_cast<signed char>(c); }

// Only ASCII A to Z are folded; other bytes compare unchanged.
char fold_case(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

}  // namespace

xbool BPrintf(char*& cursor, int& remaining, const char* format, ...) {
  if (!cursor || remaining <= 0) return false;
  *cursor = '\0';
  va_list args;
  va_start(args, format);
  const int reported = std::vsnprintf(cursor, static_cast<size_t>(remaining), format, args);
  va_end(args);
  if (reported < 0) return false;
  // A cut write leaves the cursor on the terminator it stored.
  cursor += reported < remaining ? reported : remaining - 1;
  remaining -= reported;
  return true;
}

void StrCat(char* destination, const char* source, int capacity) {
  if (!destination || capacity <= 0) return;
  // With capacity 1 the limit is 0, so the destination becomes an empty string; existing text
  // longer than the limit is cut at the limit.
  const size_t limit = static_cast<size_t>(capacity) - 1;
  size_t length = 0;
  while (length < limit && destination[length] != '\0') ++length;
  if (source) {
    while (length < limit && *source != '\0') destination[length++] = *source++;
  }
  destination[length] = '\0';
}

int StrCmp(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return signed_char(*a) - signed_char(*b);
}

int StrCmp(const char* a, const char* b, unsigned count) {
  for (; count > 0; --count, ++a, ++b) {
    // Stops at the first differing pair or at a terminator both share; a count of 0 compares
    // equal.
    if (*a != *b || *a == '\0') return signed_char(*a) - signed_char(*b);
  }
  return 0;
}

int StrNoCaseCmp(const char* a, const char* b) {
  while (*a != '\0' && fold_case(*a) == fold_case(*b)) {
    ++a;
    ++b;
  }
  return signed_char(fold_case(*a)) - signed_char(fold_case(*b));
}

void MemMove(void* destination, const void* source, unsigned count) {
  // The same address or a zero count needs no copy.
  if (destination == source || count == 0) return;
  std::memmove(destination, source, count);
}

}  // namespace VUR
