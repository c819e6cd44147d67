#pragma once
// The lexical level of the assembler's source: a line as tokens, and the number forms.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QelTool {

struct Token {
  enum Kind { Word, Ident, String, Open, Close, OpenBrace, CloseBrace };
  Kind kind;
  // A word as written; a quoted text with its escapes resolved.
  std::string text;

  bool Is(Kind k, std::string_view t) const { return kind == k && text == t; }
  bool IsWord(std::string_view t) const { return Is(Word, t); }
};

// Splits a line into tokens: words (runs of anything but blanks, quotes, parentheses and
// braces), 'identifier' and "string" texts with C escapes, and parentheses and braces on
// their own. A ';' outside quotes ends the line. False with a message for an unclosed
// quote or a bad escape.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error);

// Decimal or 0x hexadecimal, with an optional sign.
bool ParseInteger(std::string_view text, int64_t& value);
// Decimal floating point (fixed or with an exponent), "inf" and "nan", with a sign.
bool ParseReal(std::string_view text, double& value);

}  // namespace QelTool
