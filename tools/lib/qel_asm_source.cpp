/*
 * Turns one source line of the assembler into tokens and reads its two number forms. Tokenize
 * walks the line once and chooses by the first character of what remains: blanks are skipped, ';'
 * ends the line, a quote hands over to quoted, which resolves escapes, a parenthesis or brace
 * becomes a token alone, and anything else runs to the next character that ends_word stops at.
 * ParseInteger and ParseReal take the sign off themselves and accept a text only when
 * std::from_chars uses all of it.
 */
#include "tools/lib/qel_asm_source.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace QelTool {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// ':', '#', '.', '-' and '>' do not end a word, so "loop:", "#3", "push_int.2" and "->slot" each
// stay one token.
bool ends_word(char c) {
  return is_blank(c) || c == '\'' || c == '"' || c == '(' || c == ')' || c == '{' || c == '}' ||
         c == ';';
}

// -1 marks a character outside 0-9, a-f and A-F; the \x escape treats it as a missing digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text from the opening quote; `at` ends after the closing one.
bool quoted(std::string_view line, size_t& at, std::string& text, std::string& error) {
  // The opening quote is also the only closing one, so a ' inside "..." is plain text.
  const char quote = line[at++];
  while (at < line.size() && line[at] != quote) {
    char c = line[at++];
    if (c == '\\') {
      // A backslash as the line's last character leaves the loop and is then reported as an
      // unclosed quote.
      if (at >= line.size()) break;
      const char e = line[at++];
      switch (e) {
        case 'a':
          c = '\a';
          break;
        case 'b':
          c = '\b';
          break;
        case 't':
          c = '\t';
          break;
        case 'n':
          c = '\n';
          break;
        case 'v':
          c = '\v';
          break;
        case 'f':
          c = '\f';
          break;
        case 'r':
          c = '\r';
          break;
        case '\\':
        case '\'':
        case '"':
          c = e;
          break;
        case 'x': {
          // Exactly two digits are read: "\x414" gives 0x41 followed by the character '4', and
          // "\x4" followed by the closing quote fails.
          const int high = at < line.size() ? hex_digit(line[at]) : -1;
          const int low = at + 1 < line.size() ? hex_digit(line[at + 1]) : -1;
          if (high < 0 || low < 0) {
            error = "\\x needs two hexadecimal digits";
            return false;
          }
          // For "\x7f": 7 * 16 + 15 = 127.
          c = static_cast<char>(high * 16 + low);
          at += 2;
          break;
        }
        default:
          error = std::string("unknown escape \\") + e;
          return false;
      }
    }
    text.push_back(c);
  }
  if (at >= line.size()) {
    error = "unclosed quote";
    return false;
  }
  // Steps over the closing quote so the caller goes on after it.
  ++at;
  return true;
}

}  // namespace

bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  // On failure the tokens read before the fault stay in the vector.
  tokens.clear();
  size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (is_blank(c)) {
      ++at;
    } else if (c == ';') {
      break;
    } else if (c == '\'' || c == '"') {
      // The token keeps the text without its quotes; single quotes mark an identifier and double
      // quotes a string, even when both texts read the same.
      Token token{c == '\'' ? Token::Ident : Token::String, {}};
      if (!quoted(line, at, token.text, error)) return false;
      tokens.push_back(std::move(token));
    } else if (c == '(' || c == ')' || c == '{' || c == '}') {
      const Token::Kind kind = c == '('   ? Token::Open
                               : c == ')' ? Token::Close
                               : c == '{' ? Token::OpenBrace
                                          : Token::CloseBrace;
      tokens.push_back({kind, std::string(1, c)});
      ++at;
    } else {
      const size_t start = at;
      while (at < line.size() && !ends_word(line[at])) ++at;
      tokens.push_back({Token::Word, std::string(line.substr(start, at - start))});
    }
  }
  return true;
}

bool ParseInteger(std::string_view text, int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // "0x" alone is left to the decimal parse, which stops at 'x' and fails; "-0x10" gives -16 and
  // "+0x1F" gives 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  if (negative) {
    // 2^63 is let through so that the most negative 64-bit value, -9223372036854775808, can be
    // written.
    if (magnitude > uint64_t{1} << 63) return false;
    value = static_cast<int64_t>(0 - magnitude);
  } else {
    value = static_cast<int64_t>(magnitude);  // values above INT64_MAX wrap: 64-bit words
  }
  return true;
}

bool ParseReal(std::string_view text, double& value) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Only the lowercase forms directly after the sign are taken here.
  if (body == "inf") {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (body == "nan") {
    // The sign of NaN is kept as its sign bit, which shows once the assembler bit-casts the value
    // into a constant.
    value = negative ? -std::numeric_limits<double>::quiet_NaN()
                     : std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (body.empty()) return false;
  double magnitude = 0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  if (result.ec != std::errc() || result.ptr != body.data() + body.size()) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace QelTool
