#pragma once
// Bounded string and memory helpers of the support library.

#include "script/vm/xbool.h"

namespace VUR {

// Appends formatted text at the cursor, within the remaining count; on success the
// cursor and the count move by the length the formatter reports. Once a write was cut,
// the count is 0 or below and every further call answers false. The cursor never moves
// past the terminator of what was really written.
xbool BPrintf(char*& cursor, int& remaining, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Appends within a buffer of capacity bytes (terminator included), always leaving the
// result terminated inside the capacity.
void StrCat(char* destination, const char* source, int capacity);

// Compare characters as signed 8-bit values; the result is the difference of the first
// pair that differs.
int StrCmp(const char* a, const char* b);
int StrCmp(const char* a, const char* b, unsigned count);
int StrNoCaseCmp(const char* a, const char* b);

// Copies correctly when the ranges overlap.
void MemMove(void* destination, const void* source, unsigned count);

}  // namespace VUR
