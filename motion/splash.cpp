/*
 * Builds the library's version texts from compile-time string literals and prints a centred
 * start-up banner. The banner goes through a caller's printf-like function that receives one
 * character per call.
 */
#include "motion/splash.h"

#include <algorithm>
#include <cstring>

#include "motion/console.h"

namespace lm::splash {
namespace {

#define LM_VERSION_TEXT "1.1.1648-r39084"
#define LM_NOTICE "Copyright (c) ZiDivu. All rights reserved."

constexpr int32_t librarySrcRevision = 39084;
constexpr int32_t frameColumns = 10;
constexpr int32_t textColumns = 50;

void print_spaces(printer out, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out(" ");
}

void print_text(printer out, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == ' ') {
      out(" ");
    } else {
      out("%c", text[i]);
    }
  }
}

void print_line(printer out, const char* frame, const char* text) {
  const int32_t frame_length = static_cast<int32_t>(std::strlen(frame));
  // A frame longer than 10 characters is cut to 10 and gets no outer padding, because a negative
  // count prints no spaces.
  const size_t shown = static_cast<size_t>(std::min(frame_length, frameColumns));
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  print_spaces(out, frameColumns - frame_length);
  print_text(out, frame, shown);
  // The left pad rounds down and the right pad rounds up, so the text area stays 50 columns: a
  // 21-character text gets 14 spaces, the text, then 15. A text over 50 characters makes both pads
  // negative, and the line comes out wider.
  print_spaces(out, (textColumns - n) / 2);
  print_text(out, text, static_cast<size_t>(n));
  print_spaces(out, (textColumns + 1 - n) / 2);
  print_text(out, frame, shown);
  print_spaces(out, frameColumns - frame_length);
  out("%c", '\n');
}

}  // namespace

int32_t getLibrarySrcRevisionInt() { return librarySrcRevision; }

const char* getLibraryVersionString() {
  // Adjacent literals join at compile time into one static string, so the returned pointer stays
  // valid for the whole run.
  return "ZiDivu zedID v" LM_VERSION_TEXT ", DozuZori Runtime Library. " LM_NOTICE;
}

const char* getlmMakerVersionString() {
  return "ZiDivu v" LM_VERSION_TEXT ", DozuZori Development Tool. " LM_NOTICE;
}

const char* getCopyrightString() { return LM_NOTICE; }

void print(const char* name, const char* frame, printer out) {
  char title[64];
  ZiDivu::ikSPrintF(title, sizeof title, "ZiDivu %s", name);
  out("%c", '\n');
  print_line(out, frame, title);
  print_line(out, frame, "Version " LM_VERSION_TEXT);
  print_line(out, frame, LM_NOTICE);
  out("%c", '\n');
}

#undef LM_VERSION_TEXT
#undef LM_NOTICE

}  // namespace lm::splash
