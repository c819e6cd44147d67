#pragma once
// Script data written as a test describes it: a literal value (integer, number, boolean,
// identifier, array or struct, nested as deep as wanted) turned into the assembler code
// that builds it, and a module whose body declares variables holding such values.

#include <string>
#include <utility>
#include <vector>

namespace Support {

class ScriptLiteral {
 public:
  using Member = std::pair<std::string, ScriptLiteral>;

  static ScriptLiteral Int(int value);
  static ScriptLiteral Number(float value);
  static ScriptLiteral Bool(bool value);
  static ScriptLiteral Ident(std::string name);
  static ScriptLiteral String(std::string text);
  // The module's own member of that name (a function, say), as the body reads it.
  static ScriptLiteral ModuleMember(std::string name);
  static ScriptLiteral Array(std::vector<ScriptLiteral> elements);
  static ScriptLiteral Struct(std::vector<Member> members);

  // The code that leaves the value on the stack.
  std::string Code() const;

 private:
  enum class Kind { Int, Number, Bool, Ident, String, ModuleMember, Array, Struct };

  Kind kind_ = Kind::Int;
  std::string text_;  // the operand of a plain value
  std::vector<ScriptLiteral> elements_;
  std::vector<Member> members_;
};

// A module source whose body declares each variable with its value, in order.
std::string ModuleDeclaring(const std::vector<ScriptLiteral::Member>& variables);

}  // namespace Support
