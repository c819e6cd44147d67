#pragma once
// Pieces of assembler text for a level script that calls the natives of the module
// "object": a call whose result goes into a module variable or is dropped, and the values
// pushed as its arguments.

#include <initializer_list>
#include <string>
#include <utility>

namespace ObjTest::LevelScript {

inline std::string Native(const char* name, const std::string& args, int count) {
  return "  push_str \"object\"\n  import\n  dot_s '" + std::string(name) + "'\n" + args + "  push_int " +
         std::to_string(count) + "\n";
}
// The native's result into the module variable.
inline std::string Store(const char* variable, const char* name, const std::string& args, int count) {
  return "  push_ident '" + std::string(variable) + "'\n" + Native(name, args, count) +
         "  call_p\n  ref module ->slot\n  assign\n";
}
inline std::string Do(const char* name, const std::string& args, int count) {
  return Native(name, args, count) + "  call\n";
}
// Module variables that start as nil.
inline std::string DeclareNil(std::initializer_list<const char*> variables) {
  std::string text;
  for (const char* variable : variables) text += "  push_nil\n  declare '" + std::string(variable) + "'->slot\n  assign\n";
  return text;
}

inline std::string Ident(const char* name) { return "  push_ident '" + std::string(name) + "'\n"; }
inline std::string Data(const char* name) { return "  push_data '" + std::string(name) + "'\n"; }
inline std::string Int(int value) { return "  push_int " + std::to_string(value) + "\n"; }
inline std::string True() { return "  push_true\n"; }
inline std::string EmptyStruct() { return "  push_int 1\n  new_struct\n"; }
// A struct of the keys with their pushed values.
inline std::string StructOf(std::initializer_list<std::pair<const char*, std::string>> entries) {
  std::string text = "  push_int " + std::to_string(entries.size()) + "\n  new_struct\n";
  for (const auto& [key, value] : entries) text += Ident(key) + value + "  add_entry\n";
  return text;
}
inline std::string StructWith(const char* key, const std::string& value) { return StructOf({{key, value}}); }
// An array of the integers.
inline std::string Ints(std::initializer_list<int> values) {
  std::string text = "  push_int " + std::to_string(values.size()) + "\n  new_array\n  push_int 0\n";
  for (int value : values) text += Int(value) + "  init_array\n";
  return text + "  drop\n";
}
inline std::string Position123() { return Ints({1, 2, 3}); }

}  // namespace ObjTest::LevelScript
