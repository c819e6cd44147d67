/*
 * Turns literal descriptions into assembler text. Each factory stores a kind and either an operand
 * text or child literals. Code walks the children recursively, emitting a push for a plain value
 * and a build sequence for an array or struct. ModuleDeclaring joins these into a module body that
 * declares and assigns each variable in order, then returns nil.
 */
#include "tests/support/script_literal.h"

#include <cstdio>

namespace Support {

ScriptLiteral ScriptLiteral::Int(int value) {
  ScriptLiteral literal;
  literal.kind_ = Kind::Int;
  literal.text_ = std::to_string(value);
  return literal;
}

ScriptLiteral ScriptLiteral::Number(float value) {
  ScriptLiteral literal;
  literal.kind_ = Kind::Number;
  char text[64];
  // "%.9g" prints enough digits for a float to read back unchanged: 0.1f prints as "0.100000001".
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  // For example, 3.0f prints "3" and gets ".0" appended to become "3.0", while 1e20f prints
  // "1e+20" and is kept as is.
  literal.text_ = text;
  // The assembler reads a number only where it has a point or an exponent.
  if (literal.text_.find_first_of(".e") == std::string::npos) literal.text_ += ".0";
  return literal;
}

ScriptLiteral ScriptLiteral::Bool(bool value) {
  ScriptLiteral literal;
  literal.kind_ = Kind::Bool;
  // Bool keeps the whole instruction in text_, because true and false have their own opcodes and
  // take no operand.
  literal.text_ = value ? "push_true" : "push_false";
  return literal;
}

ScriptLiteral ScriptLiteral::Ident(std::string name) {
  ScriptLiteral literal;
  literal.kind_ = Kind::Ident;
  literal.text_ = std::move(name);
  return literal;
}

ScriptLiteral ScriptLiteral::String(std::string text) {
  ScriptLiteral literal;
  literal.kind_ = Kind::String;
  literal.text_ = std::move(text);
  return literal;
}

ScriptLiteral ScriptLiteral::ModuleMember(std::string name) {
  ScriptLiteral literal;
  literal.kind_ = Kind::ModuleMember;
  literal.text_ = std::move(name);
  return literal;
}

ScriptLiteral ScriptLiteral::Array(std::vector<ScriptLiteral> elements) {
  ScriptLiteral literal;
  literal.kind_ = Kind::Array;
  literal.elements_ = std::move(elements);
  return literal;
}

ScriptLiteral ScriptLiteral::Struct(std::vector<Member> members) {
  ScriptLiteral literal;
  literal.kind_ = Kind::Struct;
  literal.members_ = std::move(members);
  return literal;
}

std::string ScriptLiteral::Code() const {
  switch (kind_) {
    case Kind::Int:
      return "push_int " + text_ + "\n";
    case Kind::Number:
      return "push_num " + text_ + "\n";
    case Kind::Bool:
      return text_ + "\n";
    case Kind::Ident:
      return "push_ident '" + text_ + "'\n";
    case Kind::String:
      return "push_str \"" + text_ + "\"\n";
    case Kind::ModuleMember:
      return "push_data '" + text_ + "'\n";
    case Kind::Array: {
      // The size, the array, then an index that each init_array stores at and counts up.
      std::string code = "push_int " + std::to_string(elements_.size()) + "\nnew_array\npush_int 0\n";
      // Array({Int(7), Int(8)}) emits push_int 2, new_array, push_int 0, push_int 7, init_array,
      // push_int 8, init_array; the drop then removes the index, leaving the array.
      for (const ScriptLiteral& element : elements_) code += element.Code() + "init_array\n";
      return code + "drop\n";
    }
    case Kind::Struct: {
      // Each entry pushes its key identifier and its value, then add_entry, which leaves the
      // struct on the stack for the next entry, so no drop follows.
      std::string code = "push_int " + std::to_string(members_.size()) + "\nnew_struct\n";
      for (const auto& [key, value] : members_) {
        code += "push_ident '" + key + "'\n" + value.Code() + "add_entry\n";
      }
      return code;
    }
  }
  // Reached only when kind_ holds no listed enumerator; the result is then empty code.
  return {};
}

std::string ModuleDeclaring(const std::vector<ScriptLiteral::Member>& variables) {
  std::string source = ".body\n";
  for (const auto& [name, value] : variables) {
    // {{"x", Int(1)}} gives ".body", "push_int 1", "declare 'x'->slot", "assign", then the
    // push_nil, return and .end added below.
    source += value.Code() + "declare '" + name + "'->slot\nassign\n";
  }
  return source + "push_nil\nreturn\n.end\n";
}

}  // namespace Support
