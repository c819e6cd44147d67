#pragma once
// The library's identification: its source revision, the one-line version texts of the
// runtime library and of the classifier-building tool, and the start-up banner.

#include <cstdint>

namespace lm::splash {

// Prints one character per call.
using printer = int (*)(const char* format, ...);

// The source revision of the running library: 39084.
int32_t getLibrarySrcRevisionInt();
// "ZiDivu zedID v1.1.1648-r39084, DozuZori Runtime Library" and the vendor's notice.
const char* getLibraryVersionString();
// "ZiDivu v1.1.1648-r39084, DozuZori Development Tool" and the vendor's notice; the readable
// header of the classifier files the tool writes carries it.
const char* getlmMakerVersionString();
// The vendor's notice, as the readable header of a written classifier file carries it.
const char* getCopyrightString();

// The banner: an empty line, three lines of text each between two copies of frame (at most
// 10 characters of it), centred in 50 columns and padded to 10 columns on either side, and
// another empty line. With a frame of 3 characters every line is 70 columns wide.
void print(const char* name, const char* frame, printer out);

}  // namespace lm::splash
