/*
 * Renders a script value as indented text in a fixed buffer through a Cursor that every helper
 * advances and shrinks. print_value dispatches on the type; arrays, structs and tables call back
 * into it with one level less depth and four more spaces of indent. Class, object and module
 * values print a name line and, only for the value ViewValue was given, their namespace members
 * through print_namespace. A helper returns false as soon as a write does not fit, and each caller
 * passes that false straight up, so ViewValue can end the text with an ellipsis.
 */
#include "script/vm/qelvm_printer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_user_pointer.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"

namespace Qel {

namespace {

// Scalars and keys are rendered into this much text first, names of classes, objects,
// modules, threads and functions into kNameText, member names of namespaces into
// kMemberName.
constexpr int kScalarText = 60;
// The terminator is included, so a formatted name line keeps at most 39 characters; a cut name
// still counts as written.
constexpr int kNameText = 40;
constexpr int kMemberName = 1024;

// The moving output position and the characters still available. Every write takes its
// length first and fails when that leaves nothing, so a terminator always fits.
struct Cursor {
  char* at;
  // Characters not yet used, terminator included; after a failed take it is zero or below, so
  // every later take fails too.
  int room;
};

// Subtracts first and then checks, so a write succeeds only while one character stays free for the
// terminator: with room 4, three single characters fit and the fourth fails.
bool take(Cursor& out, int count) {
  out.room -= count;
  return out.room > 0;
}

// Terminates after every text, so the buffer holds a complete string after each successful call; a
// null text writes nothing and succeeds.
bool print_text(const char* text, Cursor& out) {
  if (!text) return true;
  for (; *text; ++text) {
    if (!take(out, 1)) {
      *out.at = '\0';
      return false;
    }
    *out.at++ = *text;
  }
  *out.at = '\0';
  return true;
}

// Takes all count characters at once and, unlike print_text, writes no terminator; the next text
// or ViewValue closes the string.
bool print_spaces(int count, Cursor& out) {
  if (count < 0) count = 0;
  if (!take(out, count)) return false;
  std::memset(out.at, ' ', static_cast<size_t>(count));
  out.at += count;
  return true;
}

// A line break, the indent and the opening bracket on a line of its own. The three
// characters are taken together before any of them is written.
bool print_opening(char bracket, int indent, Cursor& out) {
  if (!take(out, 3)) return false;
  *out.at++ = '\n';
  if (!print_spaces(indent, out)) return false;
  *out.at++ = bracket;
  *out.at++ = '\n';
  return true;
}

// A value's const mark: the cell's own or its item's.
bool is_const_value(const Variant& value) { return value.IsConstValue() || value.IsConstItem(); }

// The text of an identifier key without quotes; "???" for any other key.
void key_text(const Variant& key, char* text, int size) {
  int count;
  if (!key.Is(Qelvm::VType::Ident) || !key.ToString(text, size, false, count)) {
    std::snprintf(text, static_cast<size_t>(size), "???");
  }
}

// The full name a name handle carries, "???" when there is none.
template <typename T>
const char* full_name(const HBHandle<T>& named, HBHandle<Qelvm::StringObject>& keep) {
  if (named) keep = named->Fullname();
  return keep ? keep->Text() : "???";
}

bool print_value(const Variant& value, Cursor& out, int depth, int indent, bool expand,
                 bool hide_nil);
bool print_namespace(uint32_t container, Cursor& out, int indent, bool hide_nil);

bool print_array(const HBHandle<ArrayInterface>& array, Cursor& out, int depth, int indent,
                 bool hide_nil) {
  // An empty array prints as [] at any depth; only a non-empty one is cut to [...] once depth is
  // used up.
  if (array->Entries() == 0) return print_text("[]", out);
  if (depth <= 0) return print_text("[...]", out);
  // One element per line at indent + 4, a comma after all but the last, the closing bracket back
  // at indent.
  if (!print_opening('[', indent, out)) return false;
  for (int i = 0; i < array->Entries(); ++i) {
    if (!print_spaces(indent + 4, out)) return false;
    Variant element;
    const bool printed = array->GetValueByIndex(i, element)
                             ? print_value(element, out, depth - 1, indent + 4, false, hide_nil)
                             : print_text("???", out);
    if (!printed) return false;
    if (i + 1 < array->Entries() && !print_text(",", out)) return false;
    if (!print_text("\n", out)) return false;
  }
  return print_spaces(indent, out) && print_text("]", out);
}

bool print_struct(const HBHandle<StructInterface>& assoc, Cursor& out, int depth, int indent,
                  bool hide_nil) {
  if (assoc->Entries() == 0) return print_text("{}", out);
  if (depth <= 0) return print_text("{...}", out);
  if (!print_opening('{', indent, out)) return false;
  for (int i = 0; i < assoc->Entries(); ++i) {
    Variant key;
    Variant entry;
    const bool readable = assoc->GetKeyByIndex(i, key, false) &&
                          key.Is(Qelvm::VType::Ident) && assoc->GetValueByIndex(i, entry);
    // hide_nil drops only readable nil entries; unreadable ones still take a line.
    if (readable && hide_nil && entry.IsNil()) continue;
    if (!print_spaces(indent + 4, out)) return false;
    if (readable) {
      char name[kScalarText];
      key_text(key, name, sizeof(name));
      // The first const marks the entry, the one after " = " the value cell or its item, so a line
      // can read "const a = const 1".
      if (!print_text(entry.IsConst() ? "const " : "", out) || !print_text(name, out) ||
          !print_text(" = ", out) || !print_text(is_const_value(entry) ? "const " : "", out) ||
          !print_value(entry, out, depth - 1, indent + 4, false, hide_nil)) {
        return false;
      }
    } else if (!print_text("???", out)) {
      return false;
    }
    if (i + 1 < assoc->Entries() && !print_text(",", out)) return false;
    if (!print_text("\n", out)) return false;
  }
  return print_spaces(indent, out) && print_text("}", out);
}

const char* weak_suffix(const TableInterface& table) {
  if (table.HasWeakKeys() && table.HasWeakValues()) return " (weak keys and values)";
  if (table.HasWeakKeys()) return " (weak keys)";
  if (table.HasWeakValues()) return " (weak values)";
  return "";
}

bool print_table(const HBHandle<TableInterface>& table, Cursor& out, int depth, int indent,
                 bool hide_nil) {
  const char* suffix = weak_suffix(*table.Get());
  // The short forms take the weak suffix too; with the longest suffix they still fit well within
  // kScalarText.
  if (table->Entries() == 0 || depth <= 0) {
    char text[kScalarText];
    std::snprintf(text, sizeof(text), table->Entries() == 0 ? "{:}%s" : "{..:..}%s", suffix);
    return print_text(text, out);
  }
  if (!print_opening('{', indent, out)) return false;
  for (int i = 0; i < table->Entries(); ++i) {
    if (!print_spaces(indent + 4, out)) return false;
    Variant key;
    Variant entry;
    // hide_nil never skips a table entry here; it only reaches structs nested in the values.
    if (table->GetKeyByIndex(i, key, false) && table->GetValueByIndex(i, entry)) {
      // Keys print at depth 0, so a non-empty container key shows only as [...] or {...}.
      if (!print_text(entry.IsConst() ? "const " : "", out) ||
          !print_value(key, out, 0, indent + 4, false, hide_nil) || !take(out, 3) ||
          !print_text(" : ", out) || !print_text(is_const_value(entry) ? "const " : "", out) ||
          !print_value(entry, out, depth - 1, indent + 4, false, hide_nil)) {
        return false;
      }
    } else if (!print_text("???", out)) {
      return false;
    }
    if (i + 1 < table->Entries() && !print_text(",", out)) return false;
    if (!print_text("\n", out)) return false;
  }
  return print_spaces(indent, out) && print_text("}", out) && print_text(suffix, out);
}

// A name line (class<...>, object<...>, module<...>) and, for the value being viewed,
// its members below it.
bool print_named(const char* format, const char* name, uint32_t members, Cursor& out,
                 int depth, int indent, bool expand, bool hide_nil) {
  char text[kNameText];
  std::snprintf(text, sizeof(text), format, name ? name : "???");
  if (!print_text(text, out)) return false;
  // expand is true only for the outermost value, since every nested print_value call passes false;
  // members also need depth above zero.
  if (!expand || depth <= 0) return true;
  return print_text("\n", out) && print_namespace(members, out, indent + 4, hide_nil);
}

bool print_value(const Variant& value, Cursor& out, int depth, int indent, bool expand,
                 bool hide_nil) {
  char text[kScalarText];
  switch (value.Type()) {
    case VarType::Nil:
    case VarType::Number:
    case VarType::Integer:
    case VarType::Boolean:
    case VarType::String:
    case VarType::Ident: {
      int count;
      return print_text(value.ToString(text, sizeof(text), true, count) ? text : "???", out);
    }
    case VarType::Array: {
      HBHandle<ArrayInterface> array;
      if (!value.Get(array) || !array) return print_text("???", out);
      return print_array(array, out, depth, indent, hide_nil);
    }
    case VarType::Struct: {
      HBHandle<StructInterface> assoc;
      if (!value.Get(assoc) || !assoc) return print_text("???", out);
      return print_struct(assoc, out, depth, indent, hide_nil);
    }
    case VarType::Table: {
      HBHandle<TableInterface> table;
      if (!value.Get(table) || !table) return print_text("???", out);
      return print_table(table, out, depth, indent, hide_nil);
    }
    case VarType::Class: {
      HBHandle<ClassInterface> type;
      value.Get(type);
      HBHandle<Qelvm::StringObject> name;
      return print_named("class<%s>", full_name(type, name), type.GetHandle(), out, depth,
                         indent, expand, hide_nil);
    }
    case VarType::Object: {
      HBHandle<ObjectInterface> object;
      value.Get(object);
      HBHandle<ClassInterface> type;
      if (object) type = object->Class();
      HBHandle<Qelvm::StringObject> name;
      // The name comes from the object's class, but the members listed are those under the
      // object's own handle.
      return print_named("object<%s>", full_name(type, name), object.GetHandle(), out, depth,
                         indent, expand, hide_nil);
    }
    case VarType::Module: {
      const HandleInterface* module = value.Referent();
      return print_named("module<%s>", module ? module->NameText() : nullptr,
                         module ? module->NamespaceHandle() : 0, out, depth, indent, expand,
                         hide_nil);
    }
    case VarType::Function: {
      HBHandle<FunctionInterface> function;
      value.Get(function);
      HBHandle<Qelvm::StringObject> name;
      // The size passed is kNameText, not the array's kScalarText, so the line is cut at 39
      // characters.
      std::snprintf(text, kNameText, "function %s()", full_name(function, name));
      return print_text(text, out);
    }
    case VarType::Thread: {
      const HandleInterface* thread = value.Referent();
      const char* name = thread ? thread->NameText() : nullptr;
      std::snprintf(text, kNameText, "Thread \"%s\"", name ? name : "");
      return print_text(text, out);
    }
    case VarType::UserPointer: {
      UserPointer pointer;
      value.Get(pointer);
      std::snprintf(text, sizeof(text), "User Pointer %p", pointer.pointer);
      return print_text(text, out);
    }
    case VarType::Machine:
      return print_text("machine", out);
    default:
      return print_text("???", out);
  }
}

// One member of a namespace on a line of its own.
bool print_member(const Variant& key, const Variant& member, Cursor& out, int indent,
                  bool hide_nil) {
  char name[kMemberName];
  key_text(key, name, sizeof(name));
  char line[kMemberName + 64];
  const char* entry_const = member.IsConst() ? "const " : "";
  bool with_value = false;
  // Literal functions and classes print as declarations without a value; every other member prints
  // as a var line whose value follows.
  if (member.Is(Qelvm::VType::Function) && member.IsLiteral()) {
    HBHandle<FunctionInterface> function;
    member.Get(function);
    const bool native = function && function->IsNative();
    std::snprintf(line, sizeof(line), "    %sfunction %s()%s", entry_const, name,
                  native ? " native" : "");
  } else if (member.Is(Qelvm::VType::Class) && member.IsLiteral()) {
    // Class lines take const from the value cell or its item, while function and var lines put the
    // entry's own const first.
    std::snprintf(line, sizeof(line), "    %sclass %s", is_const_value(member) ? "const " : "",
                  name);
  } else {
    std::snprintf(line, sizeof(line), "    %svar %s = %s", entry_const, name,
                  is_const_value(member) ? "const " : "");
    with_value = true;
  }
  // Indent spaces come first and then the four inside the format, so members sit one step right of
  // the section headings.
  if (!print_spaces(indent, out) || !print_text(line, out)) return false;
  // At depth 0 a container member prints only in its short form.
  if (with_value && !print_value(member, out, 0, indent + 4, false, hide_nil)) return false;
  return print_text("\n", out);
}

// The private members, then every other one, each section in entry order.
bool print_namespace(uint32_t container, Cursor& out, int indent, bool hide_nil) {
  // container is a handle id; a null handle, a cursor without a buffer or no room fails before
  // anything is written.
  const HBHandle<Qelvm::Assoc> members(container);
  if (!members || !out.at || out.room < 1) return false;
  // Two passes over the same entries, private first; both headings print even when their section
  // is empty.
  for (const bool private_section : {true, false}) {
    const char* title = private_section ? "private\n" : "public\n";
    if (!print_spaces(indent, out) || !print_text(title, out)) return false;
    for (int i = 0; i < members->Entries(); ++i) {
      Variant key;
      Variant member;
      if (!members->GetKeyByIndex(i, key, false) || !members->GetValueByIndex(i, member)) continue;
      if (member.IsPrivate() != private_section) continue;
      if (!print_member(key, member, out, indent, hide_nil)) return false;
    }
  }
  *out.at = '\0';
  return true;
}

}  // namespace

bool ViewValue(const Variant& value, char* buffer, int size, int depth, int indent,
               bool hide_nil) {
  // Four bytes is what the failure path writes: three dots and a terminator.
  if (!buffer || size < 4) return false;
  *buffer = '\0';
  // An indent the buffer cannot hold fails like any text that does not fit.
  indent = std::clamp(indent, 0, size);
  Cursor out{buffer, size};
  if (print_value(value, out, depth, indent, true, hide_nil)) {
    *out.at = '\0';
    return true;
  }
  // The cursor never passes buffer + size - 1, so the dots go at the cursor or overwrite the last
  // characters: with size 10 and the cursor at 9, dots fill 6 to 8 and the terminator 9.
  char* end = std::min(out.at, buffer + size - 4);
  std::memcpy(end, "...", 4);
  return false;
}

}  // namespace Qel
