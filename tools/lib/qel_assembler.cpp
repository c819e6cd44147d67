/*
 * Assembles source text into an image. Assemble passes each line to Builder::Line, which takes
 * labels and then one directive, dispatched by name to a member handler, or one instruction; these
 * fill interned text tables, constant pools without duplicates and a list of Func records holding
 * Instr entries, with open_ tracking the nesting of blocks. Finish then resolves constant and
 * nested-function operands, sizes the locals, lays the code out in rounds until branch widths stop
 * growing, checks each function's stack depth and records label addresses. The layout kept in
 * layout_ by the last WriteImageBlock gives the code start addresses used by address branches,
 * debug info and labels, and Listing works them out again from the finished image.
 */
#include "tools/lib/qel_assembler.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>

#include "script/vm/qelvm_disasm.h"
#include "script/vm/qelvm_image_format.h"
#include "script/vm/qelvm_opcodes.h"
#include "tools/lib/qel_asm_source.h"
#include "tools/lib/qel_asm_stack.h"

namespace QelTool {

namespace {

using Qelvm::ExtraKind;
using Qelvm::OperandKind;
namespace Op = Qelvm::Op;
namespace RefFlag = Qelvm::RefFlag;

// The module body's name when .body gives none; an expression's code gets an empty name instead.
constexpr const char* kBodyName = "<body>";
// Each round can only widen branches, so this bounds the rounds before the layout is given up.
constexpr int kMaxLayoutRounds = 64;

// number indexes the fixed or the variable op table, as variable says; only variable ops carry an
// operand of one to four bytes.
struct Mnemonic {
  bool variable = false;
  int number = 0;
  const Qelvm::OpInfo* info = nullptr;
};

const std::map<std::string, Mnemonic, std::less<>>& mnemonics() {
  // Built from both tables on the first call and kept for the program's life; a variable op
  // sharing a fixed op's name replaces it in the map, since the variable ops are entered last.
  static const auto* table = [] {
    auto* names = new std::map<std::string, Mnemonic, std::less<>>;
    for (int i = 0; i < Qelvm::kNumFixedOps; ++i) {
      (*names)[Qelvm::fixed_op_info[i].name] = {false, i, &Qelvm::fixed_op_info[i]};
    }
    for (int i = 0; i < Qelvm::kNumVarOps; ++i) {
      (*names)[Qelvm::var_op_info[i].name] = {true, i, &Qelvm::var_op_info[i]};
    }
    return names;
  }();
  return *table;
}

// The fewest signed bytes that hold a value: 100 takes 1, 200 takes 2, 8388608 takes 4, and 0
// still takes 1.
unsigned width_for(int64_t value) {
  if (value >= -128 && value <= 127) return 1;
  if (value >= -32768 && value <= 32767) return 2;
  if (value >= -8388608 && value <= 8388607) return 3;
  return 4;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps its length, so a text shorter than the prefix compares unequal rather than
  // throwing.
  return text.substr(0, prefix.size()) == prefix;
}

// value holds the raw operand: a text index, an integer, float bits, a data entry index once
// resolved, or a branch distance once laid out.
struct Instr {
  int line = 0;
  Mnemonic op;
  unsigned forced = 0;  // operand bytes asked for; 0 chooses the fewest
  int32_t value = 0;
  // Branches: a label of the function or a logical address.
  std::string label;
  std::optional<uint32_t> address;
  // Data operands: an entry of the 32-bit (or, when wide, the 64-bit) constants.
  std::optional<uint32_t> data_entry;
  bool data_wide = false;
  // The (#N) written after a data operand, checked against the final entry index.
  std::optional<int32_t> expect_index;
  // Child operands named by the child's name.
  std::string child;
  // The byte after the operand: a local or parameter number, a count, a property, or flags.
  uint8_t extra = 0;
  std::optional<int32_t> net;
  // Branches start at one byte and only grow during layout.
  unsigned width = 1;
  // Byte offset within the function's own code, set by lay_out.
  uint32_t offset = 0;

  bool HasExtra() const { return op.info->extra != ExtraKind::None; }
  bool IsBranch() const { return op.variable && op.info->operand == OperandKind::Offset; }
  // A variable op with a two-byte operand and an extra byte takes 1 + 2 + 1 = 4 bytes; a fixed
  // op's width is never counted.
  uint32_t Length() const { return 1 + (op.variable ? width : 0) + (HasExtra() ? 1 : 0); }
};

struct Mark {
  // The index of the instruction following the directive, which is code.size() when none follows
  // yet.
  size_t at;  // instruction index
  int32_t value;
};

struct Statement {
  // first and end are instruction indices, end not included.
  size_t first;
  size_t end;
  int32_t start_line, start_column, end_line, end_column;
};

struct Func {
  std::string name;
  std::string path;  // names from the outermost function, joined by '.'
  int line = 0;
  // -1 for top-level functions and for the body, which is always index 0.
  int parent = -1;
  uint32_t flags = 0;
  int32_t start_line = 0, start_column = 0, end_line = 0, end_column = 0;
  uint32_t name_ident = 0;
  std::vector<Param> params;
  std::vector<std::string> param_names;
  std::vector<std::string> local_names;
  int32_t max_locals = 0;
  std::optional<int32_t> stack;
  std::vector<Instr> code;
  // A label maps to the index of the next instruction, code.size() for a label at the end.
  std::map<std::string, size_t, std::less<>> labels;
  // Indices of nested functions in the order their .function lines came; child operands number
  // into this list.
  std::vector<int> children;
  std::vector<Mark> lines;
  std::vector<Mark> columns;
  std::vector<Statement> statements;
  std::optional<Statement> open_statement;

  // Valid only after lay_out has set the offsets.
  uint32_t CodeSize() const { return code.empty() ? 0 : code.back().offset + code.back().Length(); }
};

// Operands and constants as the disassembler in the listing sees them.
class ModelTables final : public Qelvm::OperandTables {
 public:
  explicit ModelTables(const Image& image) : image_(image) {}
  const char* IdentText(int index) const override { return text(image_.idents, index); }
  const char* StringText(int index) const override { return text(image_.strings, index); }
  int NumData32() const override {
    return image_.data32 ? static_cast<int>(image_.data32->size()) : 0;
  }
  int NumData64() const override {
    return image_.data64 ? static_cast<int>(image_.data64->size()) : 0;
  }
  uint32_t Data32(int index) const override { return (*image_.data32)[static_cast<size_t>(index)]; }
  uint64_t Data64(int index) const override { return (*image_.data64)[static_cast<size_t>(index)]; }

 private:
  static const char* text(const TextTable& table, int index) {
    // Null for an absent table, an index out of range, or an entry without text.
    if (!table || index < 0 || static_cast<size_t>(index) >= table->size()) return nullptr;
    const auto& entry = (*table)[static_cast<size_t>(index)];
    return entry ? entry->c_str() : nullptr;
  }
  const Image& image_;
};

class Cursor {
 public:
  // Keeps a reference to the tokens, which must outlive the cursor; Peek and Next give null at the
  // end, and Take and TakeWord advance only on a match.
  explicit Cursor(const std::vector<Token>& tokens, size_t at = 0) : tokens_(tokens), at_(at) {}
  bool Done() const { return at_ >= tokens_.size(); }
  const Token* Peek() const { return Done() ? nullptr : &tokens_[at_]; }
  const Token* Next() { return Done() ? nullptr : &tokens_[at_++]; }
  bool TakeWord(std::string_view word) {
    if (Peek() && Peek()->IsWord(word)) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Take(Token::Kind kind) {
    if (Peek() && Peek()->kind == kind) {
      ++at_;
      return true;
    }
    return false;
  }

 private:
  const std::vector<Token>& tokens_;
  size_t at_;
};

class Builder {
 public:
  explicit Builder(std::vector<std::string>& errors) : errors_(errors) {}

  void Line(int number, std::string_view text);
  bool Finish(Image& image,
              std::map<std::string, std::map<std::string, uint32_t>, std::less<>>& labels);

 private:
  // Reports at the source line being read; checks while finishing use error_at with the
  // instruction's own line instead.
  void error(const std::string& message) { error_at(line_, message); }
  void error_at(int line, const std::string& message) {
    errors_.push_back("line " + std::to_string(line) + ": " + message);
  }

  // Tables.
  uint32_t ident(const std::string& text);
  uint32_t string(const std::string& text);
  static uint32_t intern(const std::string& text, TextTable& table,
                         std::map<std::string, uint32_t, std::less<>>& index);
  uint32_t data32(uint32_t value);
  uint32_t data64(uint64_t value);

  Func& current();
  int current_index();
  void start_function(const std::string& name, int parent);
  void end_function();

  // Directives: each handler answers false when it has reported a fault.
  void directive(Cursor& cursor, const std::string& name);
  bool image_kind(Cursor& cursor, const std::string& name);
  bool header_words(Cursor& cursor, const std::string& name);
  bool table_entry(Cursor& cursor, const std::string& name);
  bool constant(Cursor& cursor, const std::string& name);
  bool variable(Cursor& cursor, const std::string& name);
  bool function_directive(Cursor& cursor, const std::string& name);
  bool body(Cursor& cursor, const std::string& name);
  bool end(Cursor& cursor, const std::string& name);
  bool name_directive(Cursor& cursor, const std::string& name);
  bool count(Cursor& cursor, const std::string& name);
  bool info_directive(Cursor& cursor, const std::string& name);
  bool source(Cursor& cursor, const std::string& name);
  bool mark(Cursor& cursor, const std::string& name);
  bool statement(Cursor& cursor, const std::string& name);
  bool end_statement(Cursor& cursor, const std::string& name);
  void instruction(Cursor& cursor, const std::string& word);
  bool operand(Cursor& cursor, Instr& in);
  bool extra(Cursor& cursor, Instr& in);
  bool branch_target(Cursor& cursor, Instr& in);
  bool ident_operand(Cursor& cursor, int32_t& value);
  bool data_operand(Cursor& cursor, Instr& in);
  bool local_number(Cursor& cursor, uint8_t& number);
  bool param_number(Cursor& cursor, uint8_t& number);
  bool slot_number(Cursor& cursor, const std::vector<std::string>& names, const char* what,
                   const char* directive, uint8_t& number);
  bool small_number(const Token* token, uint8_t& number, const char* what);
  bool integer(const Token* token, int64_t& value, int64_t low, int64_t high, const char* what);
  bool position(const Token* token, int32_t& line, int32_t& column);
  bool ref_flags(Cursor& cursor, uint8_t& flags);
  bool word_flags(Cursor& cursor, uint8_t& flags,
                  const std::vector<std::pair<std::string_view, uint8_t>>& words);

  // Finishing.
  void close_statement(Func& function);
  bool resolve_operands();
  void note_locals(Func& function);
  bool lay_out(Image& image);
  Image model(bool with_info) const;
  std::vector<uint8_t> encode(const Func& function) const;
  uint32_t code_start(size_t function) const;
  ImageInfo info() const;

  std::vector<std::string>& errors_;
  int line_ = 0;

  bool expression_ = false;
  // Set by the first label, instruction, .function, .body, .module or .expression, after which
  // .module and .expression are refused.
  bool kind_fixed_ = false;
  std::optional<std::string> source_path_;
  uint32_t crc_ = 0;
  uint32_t word16_ = 0, word20_ = 0;
  // Both tables start present and empty so that intern can push through them; model leaves them
  // out while they stay empty.
  TextTable idents_ = std::vector<std::optional<std::string>>();
  TextTable strings_ = std::vector<std::optional<std::string>>();
  std::map<std::string, uint32_t, std::less<>> ident_index_, string_index_;
  std::vector<uint32_t> data32_;
  std::vector<uint64_t> data64_;
  // Map each constant to its entry so that a value used twice keeps one entry.
  std::map<uint32_t, uint32_t> data32_index_;
  std::map<uint64_t, uint32_t> data64_index_;
  std::vector<Var> vars_;
  // Module images: the function table, the body first. Expression images: the one entry
  // is the expression's code.
  std::vector<Func> functions_;
  // Indices into functions_ of the blocks still open; .body pushes 0.
  std::vector<int> open_;  // nesting of .function blocks (and .body)
  bool info_ = false;
  bool info_sorted_ = false;
  std::optional<std::string> info_file_;
  std::vector<std::optional<std::string>> source_lines_;
  // Filled by each WriteImageBlock call in lay_out and read by code_start.
  ImageLayout layout_;
};

uint32_t Builder::ident(const std::string& text) { return intern(text, idents_, ident_index_); }

uint32_t Builder::string(const std::string& text) { return intern(text, strings_, string_index_); }

// The index of the text in the table, added at the end on first use.
uint32_t Builder::intern(const std::string& text, TextTable& table,
                         std::map<std::string, uint32_t, std::less<>>& index) {
  // A text already interned reuses its entry, so .ident of the same text twice adds one entry.
  auto found = index.find(text);
  if (found != index.end()) return found->second;
  // Entries without text pushed by table_entry take places too, so indices follow the order of all
  // entries.
  const auto at = static_cast<uint32_t>(table->size());
  table->push_back(text);
  index.emplace(text, at);
  return at;
}

uint32_t Builder::data32(uint32_t value) {
  // The new entry's index is the size before the push: constants 5, 7, 5 get entries 0, 1, 0.
  auto [found, fresh] = data32_index_.emplace(value, static_cast<uint32_t>(data32_.size()));
  if (fresh) data32_.push_back(value);
  return found->second;
}

uint32_t Builder::data64(uint64_t value) {
  auto [found, fresh] = data64_index_.emplace(value, static_cast<uint32_t>(data64_.size()));
  if (fresh) data64_.push_back(value);
  return found->second;
}

int Builder::current_index() {
  // The innermost open block wins; outside any block code goes to entry 0.
  if (!open_.empty()) return open_.back();
  if (functions_.empty()) {
    // The module body (or the expression) comes into being with its first use.
    Func body;
    body.name = expression_ ? "" : kBodyName;
    body.path = body.name;
    // Taken from the line that first needed the body; it is reported for a missing .end and given
    // to the body's default code.
    body.line = line_;
    functions_.push_back(std::move(body));
  }
  return 0;
}

Func& Builder::current() { return functions_[static_cast<size_t>(current_index())]; }

void Builder::start_function(const std::string& name, int parent) {
  // The body is made first so that it keeps index 0 and every function comes after it.
  current_index();  // the body always comes first
  Func function;
  function.name = name;
  // Under the body or at the top the path is the name alone; b nested in a gives "a.b".
  function.path =
      parent >= 0 && parent != 0 ? functions_[static_cast<size_t>(parent)].path + "." + name : name;
  function.line = line_;
  function.parent = parent;
  functions_.push_back(std::move(function));
  const int index = static_cast<int>(functions_.size()) - 1;
  if (parent >= 0) functions_[static_cast<size_t>(parent)].children.push_back(index);
  open_.push_back(index);
}

void Builder::end_function() {
  if (open_.empty()) {
    error(".end without a function");
    return;
  }
  // A statement still open is closed after the function's last instruction.
  close_statement(functions_[static_cast<size_t>(open_.back())]);
  open_.pop_back();
}

void Builder::Line(int number, std::string_view text) {
  line_ = number;
  std::vector<Token> tokens;
  std::string message;
  if (!Tokenize(text, tokens, message)) {
    error(message);
    return;
  }
  Cursor cursor(tokens);
  // A line may hold several labels before at most one directive or instruction, as in "a: b:
  // return".
  while (const Token* first = cursor.Peek()) {
    if (first->kind != Token::Word) {
      error("expected a label, a directive or an instruction");
      return;
    }
    const std::string word = first->text;
    // ":" alone is not a label and falls through to the operation lookup, which refuses it.
    if (word.size() > 1 && word.back() == ':') {
      cursor.Next();
      kind_fixed_ = true;
      Func& function = current();
      const std::string label = word.substr(0, word.size() - 1);
      // The label names the index of the next instruction in the current block; a duplicate keeps
      // the first.
      if (!function.labels.emplace(label, function.code.size()).second) {
        error("label " + label + " is already defined");
      }
      continue;
    }
    cursor.Next();
    // Words are never empty, so word[0] exists.
    if (word[0] == '.') {
      directive(cursor, word);
    } else {
      kind_fixed_ = true;
      instruction(cursor, word);
    }
    // Anything left after the directive or instruction is reported by its handler.
    return;
  }
}

bool Builder::integer(const Token* token, int64_t& value, int64_t low, int64_t high,
                      const char* what) {
  // Only a Word token is read, so a quoted number is refused; low and high are both allowed.
  if (!token || token->kind != Token::Word || !ParseInteger(token->text, value) || value < low ||
      value > high) {
    error(std::string("expected ") + what);
    return false;
  }
  return true;
}

bool Builder::small_number(const Token* token, uint8_t& number, const char* what) {
  int64_t value;
  if (!integer(token, value, 0, 255, what)) return false;
  number = static_cast<uint8_t>(value);
  return true;
}

bool Builder::position(const Token* token, int32_t& line, int32_t& column) {
  const size_t colon =
      token && token->kind == Token::Word ? token->text.find(':') : std::string::npos;
  int64_t l, c;
  if (colon == std::string::npos || !ParseInteger(token->text.substr(0, colon), l) ||
      !ParseInteger(token->text.substr(colon + 1), c)) {
    error("expected a source position LINE:COLUMN");
    return false;
  }
  line = static_cast<int32_t>(l);
  column = static_cast<int32_t>(c);
  return true;
}

void Builder::directive(Cursor& cursor, const std::string& name) {
  using Handler = bool (Builder::*)(Cursor&, const std::string&);
  // Several directives share a handler, which tells them apart by the name passed in.
  static const std::map<std::string, Handler, std::less<>> handlers = {
      {".module", &Builder::image_kind},
      {".expression", &Builder::image_kind},
      {".crc", &Builder::header_words},
      {".words", &Builder::header_words},
      {".ident", &Builder::table_entry},
      {".string", &Builder::table_entry},
      {".data32", &Builder::constant},
      {".data64", &Builder::constant},
      {".var", &Builder::variable},
      {".function", &Builder::function_directive},
      {".body", &Builder::body},
      {".end", &Builder::end},
      {".param", &Builder::name_directive},
      {".local", &Builder::name_directive},
      {".locals", &Builder::count},
      {".stack", &Builder::count},
      {".info", &Builder::info_directive},
      {".source", &Builder::source},
      {".line", &Builder::mark},
      {".column", &Builder::mark},
      {".statement", &Builder::statement},
      {".endstatement", &Builder::end_statement},
  };
  const auto found = handlers.find(name);
  if (found == handlers.end()) {
    error("unknown directive " + name);
    return;
  }
  // Trailing text is only reported when the handler succeeded, so a line gets one message.
  if ((this->*found->second)(cursor, name) && !cursor.Done()) {
    error("unexpected text after " + name);
  }
}

bool Builder::image_kind(Cursor& cursor, const std::string& name) {
  if (kind_fixed_) {
    error(name + " must come before any code or function");
    return false;
  }
  expression_ = name == ".expression";
  kind_fixed_ = true;
  // Only a module takes the "path" string after the kind.
  if (!expression_ && cursor.Peek() && cursor.Peek()->kind == Token::String) {
    source_path_ = cursor.Next()->text;
  }
  return true;
}

bool Builder::header_words(Cursor& cursor, const std::string& name) {
  int64_t first, second = 0;
  // The range lets -1 and 0xFFFFFFFF stand for the same 32-bit pattern.
  if (!integer(cursor.Next(), first, INT32_MIN, UINT32_MAX, "a 32-bit value")) return false;
  if (name == ".crc") {
    crc_ = static_cast<uint32_t>(first);
    return true;
  }
  if (!integer(cursor.Next(), second, INT32_MIN, UINT32_MAX, "a 32-bit value")) return false;
  word16_ = static_cast<uint32_t>(first);
  word20_ = static_cast<uint32_t>(second);
  return true;
}

bool Builder::table_entry(Cursor& cursor, const std::string& name) {
  const bool identifier = name == ".ident";
  // With no text an entry without text is appended directly, outside the index, so no later text
  // can match it.
  if (cursor.Done()) {
    (identifier ? idents_ : strings_)->push_back(std::nullopt);  // an entry without text
    return true;
  }
  const Token* token = cursor.Next();
  // .ident also takes a bare word; .string needs a quoted text.
  const bool text = token->kind == Token::String || token->kind == Token::Ident ||
                    (identifier && token->kind == Token::Word);
  if (!text) {
    error(name + " needs a text");
    return false;
  }
  // Only the interning matters here; the index is not kept.
  identifier ? ident(token->text) : string(token->text);
  return true;
}

bool Builder::constant(Cursor& cursor, const std::string& name) {
  const bool wide = name == ".data64";
  // "float" or "double" before the value stores its IEEE bits, as in ".data32 float 1.5"; without
  // it the value is read as an integer.
  const bool real = cursor.TakeWord(wide ? "double" : "float");
  const Token* token = cursor.Next();
  if (real) {
    double value;
    if (!token || !ParseReal(token->text, value)) {
      error("expected a number");
      return false;
    }
    wide ? data64(std::bit_cast<uint64_t>(value))
         : data32(std::bit_cast<uint32_t>(static_cast<float>(value)));
    return true;
  }
  int64_t value;
  // .data32 takes INT32_MIN to UINT32_MAX, so -1 and 0xFFFFFFFF land in the same entry.
  if (!integer(token, value, wide ? INT64_MIN : INT32_MIN, wide ? INT64_MAX : UINT32_MAX,
               "an integer")) {
    return false;
  }
  wide ? data64(static_cast<uint64_t>(value)) : data32(static_cast<uint32_t>(value));
  return true;
}

bool Builder::variable(Cursor& cursor, const std::string&) {
  const Token* token = cursor.Next();
  if (!token || (token->kind != Token::Word && token->kind != Token::Ident)) {
    error(".var needs a name");
    return false;
  }
  Var var;
  var.name = ident(token->text);
  // The two words come together: with only one, the second read finds no token and fails.
  if (!cursor.Done()) {
    int64_t w0, w4;
    if (!integer(cursor.Next(), w0, INT32_MIN, UINT32_MAX, "a 32-bit value") ||
        !integer(cursor.Next(), w4, INT32_MIN, UINT32_MAX, "a 32-bit value")) {
      return false;
    }
    var.word0 = static_cast<uint32_t>(w0);
    var.word4 = static_cast<uint32_t>(w4);
  }
  vars_.push_back(var);
  return true;
}

bool Builder::body(Cursor& cursor, const std::string&) {
  // .body is for a module's top level only; the block it opens is closed by .end like a function.
  if (expression_ || !open_.empty()) {
    error(".body belongs to a module, outside any function");
    return false;
  }
  kind_fixed_ = true;
  Func& body = current();
  // Any token's text replaces "<body>" as both name and path.
  if (const Token* token = cursor.Next()) body.name = body.path = token->text;
  open_.push_back(0);
  return true;
}

bool Builder::end(Cursor&, const std::string&) {
  end_function();
  return true;
}

bool Builder::name_directive(Cursor& cursor, const std::string& name) {
  const Token* token = cursor.Next();
  if (!token || (token->kind != Token::Word && token->kind != Token::Ident)) {
    error(name + " needs a name");
    return false;
  }
  Func& function = current();
  if (name == ".local") {
    // A local's place in this list is the slot number its name stands for in slot_number.
    function.local_names.push_back(token->text);
    return true;
  }
  Param param;
  param.name = ident(token->text);
  // "const" after the name sets the parameter's bit 1.
  if (cursor.TakeWord("const")) param.flags |= 1;
  function.params.push_back(param);
  function.param_names.push_back(token->text);
  return true;
}

bool Builder::count(Cursor& cursor, const std::string& name) {
  int64_t value;
  if (!integer(cursor.Next(), value, 0, INT32_MAX, "a count")) return false;
  Func& function = current();
  if (name == ".locals") {
    // .locals only raises the count, so several of them keep the largest; .stack replaces any
    // earlier value.
    function.max_locals = std::max(function.max_locals, static_cast<int32_t>(value));
  } else {
    function.stack = static_cast<int32_t>(value);
  }
  return true;
}

bool Builder::info_directive(Cursor& cursor, const std::string&) {
  info_ = true;
  // An optional "file name", then an optional "sorted", which later sets the info flags to 2.
  if (cursor.Peek() && cursor.Peek()->kind == Token::String) info_file_ = cursor.Next()->text;
  info_sorted_ = cursor.TakeWord("sorted");
  return true;
}

bool Builder::source(Cursor& cursor, const std::string&) {
  const Token* token = cursor.Next();
  if (token && token->kind != Token::String) {
    error(".source needs a \"text\"");
    return false;
  }
  // Each .source adds one source line; without a text the entry has none.
  source_lines_.push_back(token ? std::optional<std::string>(token->text) : std::nullopt);
  return true;
}

bool Builder::mark(Cursor& cursor, const std::string& name) {
  int64_t value;
  if (!integer(cursor.Next(), value, INT32_MIN, INT32_MAX, "a number")) return false;
  // The mark belongs to the next instruction of the current block; a mark after the last
  // instruction is dropped when the info is built.
  Func& function = current();
  (name == ".line" ? function.lines : function.columns)
      .push_back({function.code.size(), static_cast<int32_t>(value)});
  return true;
}

bool Builder::statement(Cursor& cursor, const std::string&) {
  Statement statement{};
  // Both positions are read before the function is touched, so a fault leaves any open statement
  // as it was.
  if (!position(cursor.Next(), statement.start_line, statement.start_column) ||
      !position(cursor.Next(), statement.end_line, statement.end_column)) {
    return false;
  }
  Func& function = current();
  // A new statement closes the one still open where this one begins.
  close_statement(function);
  statement.first = function.code.size();
  function.open_statement = statement;
  return true;
}

bool Builder::end_statement(Cursor&, const std::string&) {
  close_statement(current());
  return true;
}

bool Builder::function_directive(Cursor& cursor, const std::string&) {
  if (expression_) {
    error("an expression image has no functions");
    return false;
  }
  kind_fixed_ = true;
  const Token* token = cursor.Next();
  if (!token || (token->kind != Token::Word && token->kind != Token::Ident)) {
    error(".function needs a name");
    return false;
  }
  // The parent is the innermost open block, the body when inside .body, or -1 at the top.
  start_function(token->text, open_.empty() ? -1 : open_.back());
  Func& function = functions_.back();
  function.name_ident = ident(token->text);
  while (!cursor.Done()) {
    if (cursor.TakeWord("private")) {
      function.flags |= Qelvm::FunctionImage::kPrivate;
    } else if (cursor.TakeWord("native")) {
      function.flags |= Qelvm::FunctionImage::kNative;
    } else if (cursor.TakeWord("flags")) {
      int64_t flags;
      if (!integer(cursor.Next(), flags, 0, UINT32_MAX, "flags")) return false;
      // "flags N" replaces the whole word, so "private flags 0" clears the private bit set before
      // it.
      function.flags = static_cast<uint32_t>(flags);
    } else if (cursor.TakeWord("lines")) {
      if (!position(cursor.Next(), function.start_line, function.start_column) ||
          !position(cursor.Next(), function.end_line, function.end_column)) {
        return false;
      }
    } else {
      // The cursor is not done, so Next gives a token here.
      error("unexpected " + cursor.Next()->text + " after .function");
      return false;
    }
  }
  return true;
}

void Builder::instruction(Cursor& cursor, const std::string& word) {
  std::string name = word;
  unsigned forced = 0;
  // A suffix ".1" to ".4" as the last two characters forces the operand width, as in "push_int.2";
  // any other dot stays part of the name.
  const size_t dot = word.rfind('.');
  if (dot != std::string::npos && dot + 2 == word.size() && word[dot + 1] >= '1' &&
      word[dot + 1] <= '4') {
    name = word.substr(0, dot);
    forced = static_cast<unsigned>(word[dot + 1] - '0');
  }
  const auto found = mnemonics().find(name);
  if (found == mnemonics().end()) {
    error("unknown operation " + name);
    return;
  }
  Instr in;
  in.line = line_;
  in.op = found->second;
  // Only variable ops have an operand whose width exists.
  if (forced && !in.op.variable) {
    error(name + " has no operand whose width could be chosen");
    return;
  }
  in.forced = forced;
  if (!operand(cursor, in) || !extra(cursor, in)) return;
  if (cursor.Take(Token::OpenBrace)) {
    int64_t net;
    // {N} takes -255 to 255 and replaces the stack change the depth check would work out.
    if (!integer(cursor.Next(), net, -255, 255, "a stack change") ||
        !cursor.Take(Token::CloseBrace)) {
      error("a stack change is written {N}");
      return;
    }
    in.net = static_cast<int32_t>(net);
  }
  if (!cursor.Done()) {
    error("unexpected " + cursor.Peek()->text + " after " + name);
    return;
  }
  // Plain operands get their width now; data and nested-function operands get theirs in
  // resolve_operands and branches theirs in lay_out. An operand of 300 takes two bytes, and
  // forcing .1 on it is refused.
  if (!in.IsBranch() && !in.data_entry && in.child.empty()) {
    in.width = width_for(in.value);
    if (in.forced) {
      if (in.forced < in.width) {
        error("the operand of " + name + " does not fit in " + std::to_string(in.forced) +
              " bytes");
        return;
      }
      in.width = in.forced;
    }
  } else if (in.forced) {
    // The forced width of a deferred operand is checked once its value is known.
    in.width = in.forced;
  }
  current().code.push_back(std::move(in));
}

bool Builder::ident_operand(Cursor& cursor, int32_t& value) {
  const Token* token = cursor.Next();
  // "#N" gives a raw index with nothing interned.
  if (token && token->kind == Token::Word && starts_with(token->text, "#")) {
    int64_t raw;
    if (!ParseInteger(token->text.substr(1), raw) || raw < INT32_MIN || raw > INT32_MAX) {
      error("expected #INDEX");
      return false;
    }
    value = static_cast<int32_t>(raw);
    return true;
  }
  if (!token || (token->kind != Token::Ident && token->kind != Token::Word)) {
    error("expected an identifier");
    return false;
  }
  value = static_cast<int32_t>(ident(token->text));
  return true;
}

bool Builder::branch_target(Cursor& cursor, Instr& in) {
  const Token* token = cursor.Next();
  if (!token || token->kind != Token::Word) {
    error("expected a label or an address");
    return false;
  }
  int64_t address;
  // Only words starting with "0x" are addresses, so a decimal word is a label name; a word such as
  // "0xzz" fails to parse and becomes a label too.
  if (starts_with(token->text, "0x") && ParseInteger(token->text, address)) {
    if (address < 0 || address > UINT32_MAX) {
      error("address out of range");
      return false;
    }
    in.address = static_cast<uint32_t>(address);
  } else {
    in.label = token->text;
  }
  return true;
}

bool Builder::data_operand(Cursor& cursor, Instr& in) {
  const Token* first = cursor.Peek();
  // "#N" gives the final entry index directly, so no constant is made and resolve_operands leaves
  // the value alone.
  if (first && first->kind == Token::Word && starts_with(first->text, "#")) {
    cursor.Next();
    int64_t raw;
    if (!ParseInteger(first->text.substr(1), raw) || raw < INT32_MIN || raw > INT32_MAX) {
      error("expected #INDEX");
      return false;
    }
    in.value = static_cast<int32_t>(raw);
    return true;
  }
  const bool wide = cursor.TakeWord("wide");
  const Token* token = cursor.Next();
  const int number = in.op.number;
  if (number == Op::PushNumI) {
    double value;
    if (!token || token->kind != Token::Word || !ParseReal(token->text, value)) {
      error("expected a number");
      return false;
    }
    in.data_wide = wide;
    // A number for push_num_i is stored as float bits unless "wide" asks for a double.
    in.data_entry = wide ? data64(std::bit_cast<uint64_t>(value))
                         : data32(std::bit_cast<uint32_t>(static_cast<float>(value)));
  } else {
    int64_t value;
    const bool enum_key = number == Op::PushEnumI;
    // push_enum_i takes values up to UINT32_MAX and never goes to the 64-bit pool.
    if (enum_key && wide) {
      error("enumeration keys are 32-bit");
      return false;
    }
    if (!integer(token, value, enum_key ? INT32_MIN : INT64_MIN, enum_key ? UINT32_MAX : INT64_MAX,
                 "an integer")) {
      return false;
    }
    // Values outside the signed 32-bit range go to the 64-bit pool even without "wide": 4000000000
    // does, -5 does not.
    in.data_wide = wide || (!enum_key && (value < INT32_MIN || value > INT32_MAX));
    in.data_entry =
        in.data_wide ? data64(static_cast<uint64_t>(value)) : data32(static_cast<uint32_t>(value));
  }
  // The (#N) names the index expected after resolve_operands has placed the 64-bit entries after
  // the 32-bit ones.
  if (cursor.Take(Token::Open)) {
    const Token* index = cursor.Next();
    int64_t expected;
    if (!index || index->kind != Token::Word || !starts_with(index->text, "#") ||
        !ParseInteger(index->text.substr(1), expected) || !cursor.Take(Token::Close)) {
      error("expected (#INDEX)");
      return false;
    }
    in.expect_index = static_cast<int32_t>(expected);
  }
  return true;
}

bool Builder::local_number(Cursor& cursor, uint8_t& number) {
  return slot_number(cursor, current().local_names, "local", ".local", number);
}

bool Builder::param_number(Cursor& cursor, uint8_t& number) {
  return slot_number(cursor, current().param_names, "parameter", ".param", number);
}

// A slot named by one of `names` or given by its number 0 to 255, with an optional '#'.
bool Builder::slot_number(Cursor& cursor, const std::vector<std::string>& names, const char* what,
                          const char* directive, uint8_t& number) {
  const Token* token = cursor.Next();
  if (!token || token->kind != Token::Word) {
    error(std::string("expected a ") + what);
    return false;
  }
  std::string_view text = token->text;
  // The '#' is dropped before the name lookup as well, so "#x" finds a slot named x.
  if (starts_with(text, "#")) text.remove_prefix(1);
  // Names are tried before numbers, so a local named "3" wins over slot 3.
  const auto named = std::find(names.begin(), names.end(), text);
  if (named != names.end()) {
    number = static_cast<uint8_t>(named - names.begin());
    return true;
  }
  int64_t value;
  if (!ParseInteger(text, value) || value < 0 || value > 255) {
    error(std::string("expected a ") + what + " number or a " + directive + " name");
    return false;
  }
  number = static_cast<uint8_t>(value);
  return true;
}

bool Builder::operand(Cursor& cursor, Instr& in) {
  // Fixed ops have no operand; their extra byte is read by extra.
  if (!in.op.variable) return true;
  const int number = in.op.number;
  switch (in.op.info->operand) {
    case OperandKind::Offset:
      if (!branch_target(cursor, in)) return false;
      if (in.HasExtra()) {  // the loops: (LOCAL)
        // The loop's local goes into the extra byte.
        if (!cursor.Take(Token::Open) || !local_number(cursor, in.extra) ||
            !cursor.Take(Token::Close)) {
          error("a loop names its local as (LOCAL)");
          return false;
        }
      }
      return true;
    case OperandKind::Ident:
      if (number == Op::InitLocal) {
        // init_local takes an optional "local" word, then its local into the extra byte, then the
        // identifier.
        cursor.TakeWord("local");
        if (!local_number(cursor, in.extra)) return false;
      } else if (number == Op::Declare || number == Op::DeclareClass) {
        // "local" before the name sets the Local flag; declare_class also needs the word "class".
        if (cursor.TakeWord("local")) in.extra |= Qelvm::DeclareFlag::Local;
        if (number == Op::DeclareClass && !cursor.TakeWord("class")) {
          error("declare_class is written [local] class NAME");
          return false;
        }
      }
      if (!ident_operand(cursor, in.value)) return false;
      // "->slot" after the name sets the Slot flag, which makes the stack check count one pop.
      if (number == Op::Declare && cursor.TakeWord("->slot")) in.extra |= Qelvm::DeclareFlag::Slot;
      return true;
    case OperandKind::String: {
      const Token* token = cursor.Next();
      if (token && token->kind == Token::Word && starts_with(token->text, "#")) {
        int64_t raw;
        if (!ParseInteger(token->text.substr(1), raw) || raw < INT32_MIN || raw > INT32_MAX) {
          error("expected #INDEX");
          return false;
        }
        in.value = static_cast<int32_t>(raw);
        return true;
      }
      if (!token || token->kind != Token::String) {
        error("expected a \"string\"");
        return false;
      }
      in.value = static_cast<int32_t>(string(token->text));
      return true;
    }
    case OperandKind::Data:
      return data_operand(cursor, in);
    case OperandKind::Int:
    case OperandKind::Enum: {
      int64_t value;
      if (!integer(cursor.Next(), value, INT32_MIN, UINT32_MAX, "a 32-bit integer")) return false;
      // The value is kept as its 32-bit pattern, so 0xFFFFFFFF becomes -1 and is sized and encoded
      // as the single byte 0xFF.
      in.value = static_cast<int32_t>(static_cast<uint32_t>(value));
      return true;
    }
    case OperandKind::Num: {
      const Token* token = cursor.Next();
      double value;
      if (!token || token->kind != Token::Word || !ParseReal(token->text, value)) {
        error("expected a number");
        return false;
      }
      // The operand is the float's bit pattern; 0.0 fits one byte, most other values need four.
      in.value = std::bit_cast<int32_t>(static_cast<float>(value));
      return true;
    }
    case OperandKind::Child: {
      if (number == Op::InitLocalFunc) {
        cursor.TakeWord("local");
        if (!local_number(cursor, in.extra)) return false;
        if (!cursor.Take(Token::Open) || !cursor.TakeWord("func")) {
          error("init_local_func is written [local] #LOCAL (func CHILD)");
          return false;
        }
      }
      const Token* token = cursor.Next();
      if (!token || (token->kind != Token::Word && token->kind != Token::Ident)) {
        error("expected a nested function");
        return false;
      }
      std::string_view text = token->text;
      if (starts_with(text, "#")) text.remove_prefix(1);
      int64_t raw;
      // A number, with or without '#', is the child's index; anything else is a name resolved
      // later against the function's children.
      if (ParseInteger(text, raw) && raw >= INT32_MIN && raw <= INT32_MAX) {
        in.value = static_cast<int32_t>(raw);
      } else {
        in.child = std::string(text);
      }
      if (number == Op::InitLocalFunc && !cursor.Take(Token::Close)) {
        error("init_local_func is written [local] #LOCAL (func CHILD)");
        return false;
      }
      return true;
    }
    case OperandKind::None:
      return true;
  }
  return true;
}

bool Builder::word_flags(Cursor& cursor, uint8_t& flags,
                         const std::vector<std::pair<std::string_view, uint8_t>>& words) {
  const Token* first = cursor.Peek();
  int64_t value;
  // A leading number sets every flag at once, and no words are read after it.
  if (first && first->kind == Token::Word && ParseInteger(first->text, value)) {
    return small_number(cursor.Next(), flags, "flags from 0 to 255");
  }
  // Known words are OR'd in up to the first unknown one, which is left for the trailing-text
  // check.
  while (const Token* token = cursor.Peek()) {
    const auto found = std::find_if(words.begin(), words.end(),
                                    [&](const auto& w) { return token->IsWord(w.first); });
    if (found == words.end()) break;
    flags |= found->second;
    cursor.Next();
  }
  return true;
}

bool Builder::ref_flags(Cursor& cursor, uint8_t& flags) {
  const Token* first = cursor.Peek();
  int64_t value;
  if (first && first->kind == Token::Word && ParseInteger(first->text, value)) {
    return small_number(cursor.Next(), flags, "flags from 0 to 255");
  }
  // The words to the end of the line; the listing glues "test" to a kind's name.
  std::vector<std::string> words;
  // Every word token to the end of the line is taken here.
  while (cursor.Peek() && cursor.Peek()->kind == Token::Word) {
    std::string word = cursor.Next()->text;
    // Longer than four characters, so "test" alone stays whole while "keytest" becomes "key" and
    // "test".
    if (word.size() > 4 && word.ends_with("test")) {
      words.push_back(word.substr(0, word.size() - 4));
      word = "test";
    }
    words.push_back(word);
  }
  size_t at = 0;
  auto take = [&](std::string_view word) {
    if (at < words.size() && words[at] == word) {
      ++at;
      return true;
    }
    return false;
  };
  // Without a kind word the kind stays 0, as with plain "key".
  if (take("key")) {
    if (take("index")) flags |= RefFlag::KeyIndex;  // plain "key" names kind 0
  } else if (take("value")) {
    if (!take("index")) {
      error("the kind is written value index");
      return false;
    }
    flags |= RefFlag::ValueIndex;
  } else if (take("module")) {
    flags |= RefFlag::Module;
  } else if (take("local")) {
    flags |= RefFlag::Local;
  } else if (take("param")) {
    flags |= RefFlag::Param;
  } else if (take("self")) {
    flags |= RefFlag::Self;
  }
  // Modifiers may come in any order and may repeat.
  while (at < words.size()) {
    if (take("?")) {
      flags |= RefFlag::Quiet;
    } else if (take("test")) {
      // test implies quiet.
      flags |= RefFlag::Quiet | RefFlag::Exists;
    } else if (take("self")) {
      flags |= RefFlag::WithObject;
    } else if (take("private")) {
      flags |= RefFlag::Private;
    } else if (take("->slot")) {
      flags |= RefFlag::Slot;
    } else {
      error("unknown reference flag " + words[at]);
      return false;
    }
  }
  return true;
}

bool Builder::extra(Cursor& cursor, Instr& in) {
  if (in.op.variable) return true;  // the variable ops' extra bytes come with the operand
  switch (in.op.info->extra) {
    case ExtraKind::Local:
      return local_number(cursor, in.extra);
    case ExtraKind::Param:
      return param_number(cursor, in.extra);
    case ExtraKind::Count:
      // A number from 0 to 255, optionally followed by the word "locals".
      if (!small_number(cursor.Next(), in.extra, "a count of locals")) return false;
      cursor.TakeWord("locals");
      return true;
    case ExtraKind::Property: {
      const Token* token = cursor.Next();
      if (token && token->kind == Token::Word) {
        // A name in property_names gives its index; otherwise the same token is read as a number.
        for (int i = 0; i < Qelvm::kNumProperties; ++i) {
          if (token->text == Qelvm::property_names[i]) {
            in.extra = static_cast<uint8_t>(i);
            return true;
          }
        }
      }
      return small_number(token, in.extra, "a property name or number");
    }
    case ExtraKind::Entry:
      return word_flags(cursor, in.extra,
                        {{"const", Qelvm::EntryFlag::Const},
                         {"private", Qelvm::EntryFlag::Private},
                         {"class", Qelvm::EntryFlag::Class}});
    case ExtraKind::Weak:
      return word_flags(cursor, in.extra,
                        {{"value", Qelvm::WeakFlag::Values}, {"key", Qelvm::WeakFlag::Keys}});
    case ExtraKind::Ref:
      return ref_flags(cursor, in.extra);
    default:
      return true;
  }
}

void Builder::close_statement(Func& function) {
  if (!function.open_statement) return;
  // The statement ends just before the next instruction to come.
  function.open_statement->end = function.code.size();
  function.statements.push_back(*function.open_statement);
  function.open_statement.reset();
}

// ---------------------------------------------------------------------------------------
// Finishing

bool Builder::resolve_operands() {
  // Must run after every line, as 64-bit entries are numbered after all 32-bit ones: with three
  // 32-bit constants, 64-bit entry 1 becomes index 4.
  bool good = true;
  const auto count32 = static_cast<uint32_t>(data32_.size());
  for (Func& function : functions_) {
    for (Instr& in : function.code) {
      if (in.data_entry) {
        in.value = static_cast<int32_t>(in.data_wide ? count32 + *in.data_entry : *in.data_entry);
        // The width comes from the final index; an index above 127 needs two bytes.
        in.width = in.forced ? in.forced : width_for(in.value);
      }
      // The (#N) is compared with the resolved index, not with the pool-relative one.
      if (in.expect_index && *in.expect_index != in.value) {
        error_at(in.line, "the constant is entry #" + std::to_string(in.value) + ", not #" +
                              std::to_string(*in.expect_index));
        good = false;
      }
      if (!in.child.empty()) {
        const auto& children = function.children;
        const auto found = std::find_if(children.begin(), children.end(), [&](int child) {
          return functions_[static_cast<size_t>(child)].name == in.child;
        });
        if (found == children.end()) {
          error_at(in.line, in.child + " is no nested function of " + function.name);
          good = false;
          // A missing child skips the remaining checks for this instruction.
          continue;
        }
        // The child operand is its place among the parent's nested functions.
        in.value = static_cast<int32_t>(found - children.begin());
        in.width = in.forced ? in.forced : width_for(in.value);
      }
      // Catches forced widths of data and child operands that the resolved value outgrew.
      if (!in.IsBranch() && in.forced && in.forced < width_for(in.value)) {
        error_at(in.line, std::string("the operand of ") + in.op.info->name + " does not fit in " +
                              std::to_string(in.forced) + " bytes");
        good = false;
      }
      // Address branches need no label; label distances are worked out in lay_out.
      if (in.IsBranch() && in.label.size() && !function.labels.count(in.label)) {
        error_at(in.line, "unknown label " + in.label);
        good = false;
      }
    }
  }
  return good;
}

// The locals an instruction names, so that the function has room for them.
void Builder::note_locals(Func& function) {
  int32_t needed = static_cast<int32_t>(function.local_names.size());
  for (const Instr& in : function.code) {
    if (in.op.info->extra != ExtraKind::Local) continue;
    // foreach loops use five consecutive locals and for loops three, so foreach_start naming local
    // 4 needs at least 9 locals.
    int32_t span = 1;
    if (in.op.variable && (in.op.number == Op::ForeachStart || in.op.number == Op::ForeachNext))
      span = 5;
    if (in.op.variable && (in.op.number == Op::ForStart || in.op.number == Op::ForNext)) span = 3;
    // The count never falls below the number of named locals or a larger .locals.
    needed = std::max(needed, in.extra + span);
  }
  function.max_locals = std::max(function.max_locals, needed);
}

std::vector<uint8_t> Builder::encode(const Func& function) const {
  std::vector<uint8_t> code;
  for (const Instr& in : function.code) {
    if (!in.op.variable) {
      code.push_back(static_cast<uint8_t>(in.op.number));
    } else {
      // Indexed by width; one-byte operands carry no width bits.
      static constexpr uint8_t kWidthBits[] = {0, 0, Qelvm::kWidth16, Qelvm::kWidth24,
                                               Qelvm::kWidth32};
      code.push_back(static_cast<uint8_t>(Qelvm::kVarOp | kWidthBits[in.width] | in.op.number));
      const auto value = static_cast<uint32_t>(in.value);
      // Operand bytes go most significant first, keeping only the low width bytes: 0x1234 at width
      // 2 gives 0x12, 0x34.
      for (unsigned byte = in.width; byte-- > 0;)
        code.push_back(static_cast<uint8_t>(value >> (8 * byte)));
    }
    if (in.HasExtra()) code.push_back(in.extra);
  }
  return code;
}

uint32_t Builder::code_start(size_t function) const {
  // An expression's code begins four bytes past the layout's expression_code.
  return expression_ ? layout_.expression_code + 4 : layout_.CodeStart(function);
}

// Layout rounds build it without the info; only the final image takes it.
Image Builder::model(bool with_info) const {
  Image image;
  image.type = expression_ ? 1 : 0;
  image.source_crc = crc_;
  image.word16 = word16_;
  image.word20 = word20_;
  if (!idents_->empty()) image.idents = idents_;
  if (!strings_->empty()) image.strings = strings_;
  if (!data32_.empty()) image.data32 = data32_;
  if (!data64_.empty()) image.data64 = data64_;
  if (expression_) {
    if (!functions_.empty()) {
      image.code = encode(functions_[0]);
      // Finish writes the checked depth over this.
      image.max_stack = functions_[0].stack.value_or(0);
    }
  } else {
    image.source_path = source_path_;
    if (!vars_.empty()) image.vars = vars_;
    image.functions.emplace();
    for (const Func& f : functions_) {
      Function function;
      function.flags = f.flags;
      function.max_locals = f.max_locals;
      function.name = f.name_ident;
      function.start_line = f.start_line;
      function.start_column = f.start_column;
      function.end_line = f.end_line;
      function.end_column = f.end_column;
      // Filled from .stack or 0 here; Finish writes the checked depth over it.
      function.max_stack = f.stack.value_or(0);
      function.parent = f.parent;
      if (!f.params.empty()) function.params = f.params;
      if (!f.code.empty()) function.code = encode(f);
      image.functions->push_back(std::move(function));
    }
  }
  if (with_info && info_) image.info = info();
  return image;
}

ImageInfo Builder::info() const {
  ImageInfo info;
  info.source_crc = crc_;
  info.file_name = info_file_;
  if (info_sorted_) info.flags = 2;
  if (!source_lines_.empty()) info.source_lines = source_lines_;
  std::vector<LineMapping> lines;
  std::vector<ColumnMapping> columns;
  std::vector<StatementMapping> statements;
  for (size_t i = 0; i < functions_.size(); ++i) {
    const Func& f = functions_[i];
    const uint32_t start = code_start(i);
    // Address of an instruction's first byte.
    auto first_of = [&](size_t at) { return start + f.code[at].offset; };
    // Address of the last byte of the instruction before end, so ranges include both ends.
    auto last_of = [&](size_t end) {
      return start + f.code[end - 1].offset + f.code[end - 1].Length() - 1;
    };
    for (size_t m = 0; m < f.lines.size(); ++m) {
      // A line mark covers the instructions up to the next mark or the function's end: with code
      // start 100, a mark at instruction 0, the next at 2 and lengths 2 and 3, it covers 100 to
      // 104.
      const size_t end = m + 1 < f.lines.size() ? f.lines[m + 1].at : f.code.size();
      // A mark with no instruction of its own, such as one after the last, is dropped.
      if (f.lines[m].at < end)
        lines.push_back({f.lines[m].value, first_of(f.lines[m].at), last_of(end)});
    }
    for (const Mark& column : f.columns) {
      if (column.at < f.code.size()) columns.push_back({first_of(column.at), column.value});
    }
    for (const Statement& s : f.statements) {
      // A statement around no instruction is left out.
      if (s.first >= s.end) continue;
      // The function index is 0 for an expression.
      statements.push_back({static_cast<int32_t>(expression_ ? 0 : i), s.start_line, s.start_column,
                            s.end_line, s.end_column, first_of(s.first), last_of(s.end)});
    }
  }
  if (!lines.empty()) info.lines = lines;
  if (!columns.empty()) info.columns = columns;
  if (!statements.empty()) info.statements = statements;
  return info;
}

bool Builder::lay_out(Image& image) {
  // Each round sets offsets from the widths so far, writes the image block to learn where code
  // starts, then works out branch distances; a round that widens any branch moves the offsets
  // after it, so it runs again.
  for (int round = 0; round < kMaxLayoutRounds; ++round) {
    for (Func& function : functions_) {
      uint32_t offset = 0;
      for (Instr& in : function.code) {
        in.offset = offset;
        offset += in.Length();
      }
    }
    // Only the layout is needed; the bytes are dropped.
    WriteImageBlock(model(false), Bytes::Order::Big, &layout_);
    bool grew = false;
    bool good = true;
    for (size_t i = 0; i < functions_.size(); ++i) {
      Func& function = functions_[i];
      for (Instr& in : function.code) {
        if (!in.IsBranch()) continue;
        // Distances count from the end of the branch instruction.
        const uint32_t after = in.offset + in.Length();
        int64_t distance;
        if (in.address) {
          // An address is absolute, so the function's code start is added to the branch's end.
          distance = int64_t{*in.address} - (int64_t{code_start(i)} + after);
        } else {
          const size_t target = function.labels.at(in.label);
          const uint32_t to =
              target < function.code.size() ? function.code[target].offset : function.CodeSize();
          distance = int64_t{to} - after;
        }
        if (distance < INT32_MIN || distance > INT32_MAX) {
          error_at(in.line, "branch target out of reach");
          good = false;
          continue;
        }
        // A value from a round that widened something may be out of date, but the next round works
        // it out again; the round that returns changed nothing.
        in.value = static_cast<int32_t>(distance);
        const unsigned needed = width_for(distance);
        if (in.forced) {
          if (needed > in.forced) {
            error_at(in.line, "the branch does not fit in " + std::to_string(in.forced) + " bytes");
            good = false;
          }
        } else if (needed > in.width) {
          in.width = needed;  // widths only grow, so the layout settles
          grew = true;
        }
      }
    }
    if (!good) return false;
    if (!grew) {
      // With no width changed the offsets hold, and the image is built once more with its info.
      image = model(true);
      return true;
    }
  }
  errors_.push_back("the code layout does not settle");
  return false;
}

bool Builder::Finish(Image& image,
                     std::map<std::string, std::map<std::string, uint32_t>, std::less<>>& labels) {
  // A block left open stops everything, reported at the line that opened it.
  if (!open_.empty()) {
    const Func& open = functions_[static_cast<size_t>(open_.back())];
    error_at(open.line, open.name + " has no .end");
    return false;
  }
  // Makes the body exist even when the source had nothing.
  current_index();
  // Statements still open at the end close after each function's last instruction.
  for (Func& function : functions_) close_statement(function);
  Func& body = functions_[0];
  if (!expression_) {
    // The body's name is interned here, after every text the source used unless it is already
    // present.
    body.name_ident = ident(body.name);
    if (body.code.empty()) {
      // A module body must have code to run.
      for (const char* name : {"push_nil", "return"}) {
        Instr in;
        in.line = body.line;
        in.op = mnemonics().find(name)->second;
        body.code.push_back(in);
      }
    }
  }
  if (!resolve_operands()) return false;
  // Locals are sized before layout so each function record carries its final max_locals.
  for (Func& function : functions_) note_locals(function);
  if (!lay_out(image)) return false;

  bool good = true;
  for (size_t i = 0; i < functions_.size(); ++i) {
    Func& f = functions_[i];
    std::vector<StackStep> steps;
    for (size_t n = 0; n < f.code.size(); ++n) {
      const Instr& in = f.code[n];
      StackStep step;
      step.line = in.line;
      step.op = in.op.variable ? static_cast<int8_t>(Qelvm::kVarOp | in.op.number)
                               : static_cast<int8_t>(in.op.number);
      step.operand = in.value;
      step.extra = in.extra;
      step.net = in.net;
      if (in.IsBranch()) {
        // The unsigned add wraps, so a negative distance leads backwards.
        const uint32_t target = in.offset + in.Length() + static_cast<uint32_t>(in.value);
        for (size_t t = 0; t < f.code.size(); ++t) {
          // Only an exact instruction start counts, so a branch into an instruction's middle or
          // out of this code gets no target.
          if (f.code[t].offset == target) step.target = t;
        }
      }
      steps.push_back(step);
    }
    std::string message;
    int line = 0;
    const std::optional<int32_t> depth = MaxStackDepth(steps, message, line);
    if (!depth) {
      error_at(line, message);
      good = false;
      // A failing function is reported and the others are still checked.
      continue;
    }
    // .stack overrides the computed depth, but the check above must pass either way.
    const int32_t stack = f.stack.value_or(*depth);
    if (expression_) {
      image.max_stack = stack;
    } else {
      (*image.functions)[i]->max_stack = stack;
    }
    const uint32_t start = code_start(i);
    // Labels are kept by path, with "" giving the function's start: start 0x40 and a label at
    // offset 6 give 0x46.
    auto& named = labels[f.path];
    named[""] = start;
    for (const auto& [label, at] : f.labels) {
      named[label] = start + (at < f.code.size() ? f.code[at].offset : f.CodeSize());
    }
    // The plain name also finds the table unless that key is already there, so the first function
    // to claim a name keeps it.
    if (!labels.count(f.name)) labels[f.name] = named;
  }
  return good;
}

}  // namespace

bool Assembler::Assemble(std::string_view source) {
  // Each call starts from nothing.
  image_ = Image();
  errors_.clear();
  labels_.clear();
  Builder builder(errors_);
  int number = 1;
  // A text ending in '\n' gives one last empty line, and an empty text one empty line; lines count
  // from 1.
  for (size_t start = 0; start <= source.size(); ++number) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    builder.Line(number, source.substr(start, end - start));
    start = end + 1;
  }
  // Finish only runs when every line was read without fault.
  if (!errors_.empty()) return false;
  return builder.Finish(image_, labels_) && errors_.empty();
}

std::optional<uint32_t> Assembler::LabelAddress(std::string_view function,
                                                std::string_view label) const {
  const auto named = labels_.find(function);
  if (named == labels_.end()) return std::nullopt;
  const auto found = named->second.find(std::string(label));
  if (found == named->second.end()) return std::nullopt;
  return found->second;
}

std::string Assembler::Listing() const {
  std::string listing;
  const ModelTables tables(image_);
  auto list_code = [&](const std::string& name, const std::vector<uint8_t>& code, uint32_t start) {
    listing += name + ":\n";
    for (uint32_t at = 0; at < code.size();) {
      char line[256];
      // Advances by the byte count the disassembler returns for the instruction.
      at += Qelvm::DisassembleInstruction(
          &tables, start + at, reinterpret_cast<const signed char*>(code.data() + at),
          static_cast<unsigned>(code.size() - at), line, sizeof line, false, true);
      std::string text(line);
      // An all-blank line is emptied, as npos + 1 wraps to 0.
      text.erase(text.find_last_not_of(' ') + 1);
      listing += text + "\n";
    }
  };
  // The block is written again to learn where each function's code starts, so the listed addresses
  // match LabelAddress.
  ImageLayout layout;
  WriteImageBlock(image_, Bytes::Order::Big, &layout);
  // Type 1 is the expression image, as model writes it.
  if (image_.type == 1) {
    if (image_.code) list_code("<expression>", *image_.code, layout.expression_code + 4);
    return listing;
  }
  if (!image_.functions) return listing;
  for (size_t i = 0; i < image_.functions->size(); ++i) {
    const auto& function = (*image_.functions)[i];
    if (!function || !function->code) continue;
    const char* name = tables.IdentText(static_cast<int>(function->name));
    list_code(name ? name : "???", *function->code, layout.CodeStart(i));
  }
  return listing;
}

}  // namespace QelTool
