/*
 * Checks the text ViewValue writes for each kind of value. Scalars appear in literal form, and
 * containers expand one entry per line down to a given depth and collapse to a marker below it.
 * Classes, objects, functions and other handles appear as named headers. The fixture builds values
 * on a support machine with one module named m, and View runs ViewValue into a buffer prefilled
 * with '#'. It reads the result back up to the first terminator and records in fits_ whether the
 * text fit. Later tests pin down truncation with dots, out-of-range indents and hidden nil
 * entries.
 */
#include "script/vm/qelvm_printer.h"

#include <gtest/gtest.h>

#include <string>

#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::Variant;
namespace VFlag = Qelvm::VFlag;
namespace VTag = Qelvm::VTag;

// An empty native body; the tests only need its address to build native member functions.
void native(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant&) {}

class Printer : public ::testing::Test {
 protected:
  Printer() : module_(*machine_, "m") {}

  std::string View(const Qel::Variant& value, int depth, int indent = 0, bool hide_nil = false,
                   int size = 5120) {
    // Prefilling with '#' means a missing terminator would show as trailing '#' characters in the
    // returned text.
    std::string buffer(static_cast<size_t>(size), '#');
    fits_ = Qel::ViewValue(value, buffer.data(), size, depth, indent, hide_nil);
    return buffer.c_str();
  }
  template <typename T>
  static Qel::Variant Of(const T& value) {
    // Assigning through the Variant's assignment operator picks the matching overload, so Of turns
    // ints, floats, bools, strings, idents and handles into cells.
    Qel::Variant variant;
    variant = value;
    return variant;
  }
  Qel::Variant Ident(const char* name) { return Of(machine_->GetIdent(name)); }
  Qel::Variant String(const char* text) { return Of(machine_->GetString(text)); }
  Qel::HBHandle<Qel::ArrayInterface> IntArray(std::initializer_list<int> values) {
    Qel::HBHandle<Qel::ArrayInterface> array = machine_->NewArray(static_cast<int>(values.size()));
    int i = 0;
    for (int value : values) array->SetValueByIndex(i++, Of(value));
    return array;
  }
  Qel::HBHandle<Qelvm::ClassObject> Class(const char* name) {
    // Each class belongs to the fixture module m, which is why views show names as m:C.
    return Qelvm::ClassObject::New(*machine_, machine_->GetIdent(name).GetHandle(), module_.Id(),
                                   nullptr);
  }
  // A literal member function of the class: a script function, or a native one.
  void Method(const Qel::HBHandle<Qelvm::ClassObject>& type, const char* name, bool is_native,
              bool is_private = false) {
    Qel::HBHandle<Qelvm::FunctionObject> function;
    if (is_native) {
      function = Qelvm::FunctionObject::NewNative(*machine_, {name, &native, 0}, module_.Id());
    } else {
      function = Qelvm::FunctionObject::New(*machine_, {});
      function->SetIdent(machine_->GetIdent(name).GetHandle());
      function->SetModule(module_.Id());
    }
    function->SetQelvmClass(type.GetHandle());
    // Function, Owned and Literal mark the cell as a declared member, and adding Private is what
    // places it under the private heading in a class view.
    uint32_t tag = VTag::Function | VFlag::Owned | VFlag::Literal;
    if (is_private) tag |= VFlag::Private;
    ASSERT_TRUE(type->SetQelvmValue(Support::IdentCell(*machine_, name),
                                    Variant(tag, function.GetHandle()), true, true, nullptr));
  }

  Support::VmMachine machine_;
  Support::VmModule module_;
  bool fits_ = false;
};

TEST_F(Printer, ScalarsPrintInTheirValueForm) {
  const struct {
    Qel::Variant value;
    const char* text;
  } cases[] = {
      {Qel::Variant(), "nil"},
      {Of(3.0f), "3.0"},
      {Of(0.5f), "0.5"},
      {Of(-12), "-12"},
      {Of(true), "true"},
      {Of(false), "false"},
      {String("say \"hi\""), "\"say \"hi\"\""},
      {Ident("name"), "'name'"},
  };
  // Each scalar prints as its value form. Numbers keep a decimal point (3.0), strings are wrapped
  // in double quotes with inner quotes left as they are, and idents are wrapped in single quotes.
  for (const auto& c : cases) {
    EXPECT_EQ(View(c.value, 1), c.text);
    EXPECT_TRUE(fits_);
  }
}

TEST_F(Printer, ArraysExpandOneElementALineToTheDepth) {
  // An expanded array starts on a new line, puts each element four spaces deeper than the bracket,
  // separates elements with commas and adds the given indent to every line. Depth 0 collapses it
  // to [...], and an empty array is [] at any depth.
  EXPECT_EQ(View(Of(IntArray({1, 2})), 1), "\n[\n    1,\n    2\n]");
  EXPECT_EQ(View(Of(IntArray({1, 2})), 1, 2), "\n  [\n      1,\n      2\n  ]");
  EXPECT_EQ(View(Of(IntArray({1, 2})), 0), "[...]");
  EXPECT_EQ(View(Of(IntArray({})), 3), "[]");

  Qel::HBHandle<Qel::ArrayInterface> outer = machine_->NewArray(2);
  outer->SetValueByIndex(0, Of(IntArray({7})));
  outer->SetValueByIndex(1, Of(IntArray({})));
  // At depth 1 the inner arrays collapse. At depth 2 the non-empty one expands, and because an
  // expanded array opens with a newline, its element line holds only the indent before the inner
  // bracket.
  EXPECT_EQ(View(Of(outer), 1), "\n[\n    [...],\n    []\n]");
  EXPECT_EQ(View(Of(outer), 2), "\n[\n    \n    [\n        7\n    ],\n    []\n]");
}

TEST_F(Printer, StructsShowConstEntriesAndConstValues) {
  Qel::HBHandle<Qel::StructInterface> inner = machine_->NewStruct(0);
  inner->MakeConstItem(true);
  Qel::HBHandle<Qel::StructInterface> s = machine_->NewStruct(2);
  // The fourth argument makes a a const entry, printed with a leading const. b is a plain entry
  // holding a struct made const, printed as const {}.
  ASSERT_TRUE(s->AddValueByIdentString("a", Of(1), false, true));
  ASSERT_TRUE(s->AddValueByIdentString("b", Of(inner), false, false));

  EXPECT_EQ(View(Of(s), 1), "\n{\n    const a = 1,\n    b = const {}\n}");
  EXPECT_EQ(View(Of(s), 0), "{...}");
  // Emptiness, not capacity, decides the marker: a struct made with room for four entries but
  // holding none shows {} at depth 0.
  EXPECT_EQ(View(Of(machine_->NewStruct(4)), 0), "{}");
}

TEST_F(Printer, HiddenNilEntriesKeepThePreviousEntrysComma) {
  Qel::HBHandle<Qel::StructInterface> s = machine_->NewStruct(2);
  ASSERT_TRUE(s->AddValueByIdentString("a", Of(1), false, false));
  ASSERT_TRUE(s->AddValueByIdentString("b", Qel::Variant(), false, false));

  EXPECT_EQ(View(Of(s), 1, 0, false), "\n{\n    a = 1,\n    b = nil\n}");
  // With hide_nil the nil entry b is dropped, but a keeps the comma it got as a non-final entry,
  // so the last printed entry line ends in a comma.
  EXPECT_EQ(View(Of(s), 1, 0, true), "\n{\n    a = 1,\n}");
}

TEST_F(Printer, TablesPrintKeysAsValuesAndTheirWeakness) {
  Qel::HBHandle<Qel::TableInterface> table = machine_->NewTable(2);
  // Tables print {:} when empty and {..:..} when collapsed with entries, and their weakness is
  // appended after the closing brace in every form.
  EXPECT_EQ(View(Of(table), 0), "{:}");
  table->MakeKeysWeak(true);
  EXPECT_EQ(View(Of(table), 0), "{:} (weak keys)");

  ASSERT_TRUE(table->AddValueByKey(String("k"), Of(1), false, false));
  ASSERT_TRUE(table->AddValueByKey(Ident("i"), Of(2.5f), false, false));
  EXPECT_EQ(View(Of(table), 0), "{..:..} (weak keys)");
  table->MakeValuesWeak(true);
  // Keys print as values, so a string key keeps double quotes and an ident key single quotes, with
  // ' : ' between key and value.
  EXPECT_EQ(View(Of(table), 1), "\n{\n    \"k\" : 1,\n    'i' : 2.5\n} (weak keys and values)");
  table->MakeKeysWeak(false);
  EXPECT_EQ(View(Of(table), 0), "{..:..} (weak values)");
}

TEST_F(Printer, TextThatDoesNotFitEndsInDotsInsideTheBuffer) {
  // A 4-byte buffer holds nil and its terminator. 1234 needs five bytes, so the text is replaced
  // by dots that still end inside the buffer, and fits_ turns false.
  EXPECT_EQ(View(Qel::Variant(), 0, 0, false, 4), "nil");
  EXPECT_TRUE(fits_);
  EXPECT_EQ(View(Of(1234), 0, 0, false, 4), "...");
  EXPECT_FALSE(fits_);

  std::string buffer(12, '#');
  // Truncation keeps as much as fits: eleven characters, the last three being dots, then the
  // terminator in the twelfth byte.
  EXPECT_FALSE(Qel::ViewValue(Of(IntArray({100, 200, 300})), buffer.data(), 12, 1, 0, false));
  EXPECT_EQ(buffer.substr(0, 12), std::string("\n[\n    1...") + '\0');

  char small[3] = {'#', '#', '#'};
  // A 3-byte buffer is too small even for the dots, so nothing is written, and a null buffer also
  // returns false.
  EXPECT_FALSE(Qel::ViewValue(Qel::Variant(), small, 3, 0, 0, false));
  EXPECT_EQ(small[0], '#');
  EXPECT_FALSE(Qel::ViewValue(Qel::Variant(), nullptr, 64, 0, 0, false));
}

TEST_F(Printer, IndentsOutsideTheBufferFailCleanly) {
  // A negative indent prints the same as no indent at all.
  EXPECT_EQ(View(Of(IntArray({1})), 1, -8), "\n[\n    1\n]");
  // An indent far beyond the 64-byte buffer yields only the opening newline and dots instead of
  // running past the end.
  EXPECT_EQ(View(Of(IntArray({1})), 1, 1 << 30, false, 64), "\n...");
  EXPECT_FALSE(fits_);
}

TEST_F(Printer, AViewedClassListsItsPrivateThenPublicMembers) {
  Qel::HBHandle<Qelvm::ClassObject> type = Class("C");
  Qel::HBHandle<Qelvm::ClassObject> nested = Class("D");
  Method(type, "f", false);
  Method(type, "g", true);
  Method(type, "h", false, true);
  // x is added private and y const; both are listed with var, and the const entry gets a const
  // prefix.
  ASSERT_TRUE(type->AddValueByIdentString("x", Of(1), true, false));
  ASSERT_TRUE(type->AddValueByIdentString("y", String("s"), false, true));
  // A nested class stored as an owned literal member is listed by name as class D rather than
  // expanded.
  ASSERT_TRUE(type->SetQelvmValue(Support::IdentCell(*machine_, "D"),
                                  Variant(VTag::Class | VFlag::Owned | VFlag::Literal,
                                          nested.GetHandle()),
                                  true, true, nullptr));
  const Qel::Variant value = Of(Qel::HBHandle<Qel::ClassInterface>(type));

  // The header names the module and the class. Private members come first, then public ones, each
  // heading indented four spaces and its members eight. Functions show an empty parameter list,
  // native ones end in native, and every line ends with a newline.
  EXPECT_EQ(View(value, 1),
            "class<m:C>\n"
            "    private\n"
            "        function h()\n"
            "        var x = 1\n"
            "    public\n"
            "        function f()\n"
            "        function g() native\n"
            "        const var y = \"s\"\n"
            "        class D\n");
  EXPECT_EQ(View(value, 0), "class<m:C>");

  // Nested in a container a class is one name.
  Qel::HBHandle<Qel::ArrayInterface> array = machine_->NewArray(1);
  array->SetValueByIndex(0, value);
  // Even at depth 4, a class inside a container prints only its header.
  EXPECT_EQ(View(Of(array), 4), "\n[\n    class<m:C>\n]");
}

TEST_F(Printer, AViewedObjectListsItsOwnMembers) {
  Qel::HBHandle<Qelvm::ClassObject> type = Class("C");
  Method(type, "f", false);
  Qel::HBHandle<Qelvm::ObjectObject> object =
      Qelvm::ObjectObject::New(*machine_, type.GetHandle(), nullptr);
  ASSERT_TRUE(object->AddValueByIdentString("n", Of(2), false, false));
  const Qel::Variant value = Of(Qel::HBHandle<Qel::ObjectInterface>(object));

  // An object lists only its own entries: its class's method f is absent, and the empty private
  // heading is still printed.
  EXPECT_EQ(View(value, 1), "object<m:C>\n    private\n    public\n        var n = 2\n");
  EXPECT_EQ(View(value, 0), "object<m:C>");
}

TEST_F(Printer, NamedValuesPrintTheirNames) {
  Qel::HBHandle<Qelvm::ClassObject> type = Class("C");
  Method(type, "f", false);
  Qel::Variant function;
  ASSERT_TRUE(type->GetValueByIdentString("f", function));
  // A member function prints as function, then its module, class and name, then empty parentheses.
  EXPECT_EQ(View(function, 1), "function m:C.f()");

  Qel::Variant pointer;
  int target = 0;
  pointer = Qel::UserPointer{&target, 3};
  char expected[64];
  // The pointer text uses the platform's %p form, so the expected string is built with the same
  // format.
  std::snprintf(expected, sizeof(expected), "User Pointer %p", static_cast<void*>(&target));
  EXPECT_EQ(View(pointer, 1), expected);

  EXPECT_EQ(View(Qel::Variant(Qelvm::VType::Machine, 0), 1), "machine");
  EXPECT_EQ(View(Qel::Variant(Qelvm::VType::UserHandle, 5), 1), "???");
}

}  // namespace
