/*
 * Exercises Qelvm::Variant, a cell made of a tag and a 32-bit payload; the tag carries a type and
 * flags such as const, private, owned and inherited. Cells whose type names a heap item reach it
 * through the machine by handle. Comparison, text, copying, reference counts, marking and name
 * lookup all go through that referent. The tests therefore build referents from real strings and
 * identifiers, and from FakeItem and FakeFixed, which answer the handle interface from plain
 * fields. FormatString, the escaping and cutting behind string text, is tested on its own.
 * CommaDecimalLocale changes the numeric locale to show that conversions ignore it.
 */
#include "script/vm/qelvm_variant.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <string>

#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_string.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::Variant;
namespace VTag = Qelvm::VTag;
namespace VFlag = Qelvm::VFlag;
namespace VType = Qelvm::VType;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A stand-in for a heap item in a block of the machine's heap: it answers the cell
// hooks from plain fields, and copies itself when it is allowed to.
class FakeItem : public Qel::HandleInterface {
 public:
  // Builds a FakeItem in a block of the machine's heap and returns the block's id. Tests use the
  // id as a cell payload, and machine.Object(id) gives the item back.
  static uint32_t Make(Qelvm::Machine& machine, int entries, bool copyable = true) {
    uint32_t id = 0;
    void* block = machine.NewBlock(sizeof(FakeItem), id);
    new (block) FakeItem(&machine, entries, copyable);
    return id;
  }

  // The machine pointer is read first because the destructor ends the object; the block then goes
  // back to the machine that made it.
  void Delete() override {
    Qelvm::Machine* machine = machine_;
    this->~FakeItem();
    machine->FreeBlock(this);
  }
  int Entries() const override { return entries_; }
  // Returning 0 refuses the copy, which Variant::Copy turns into a failure and a nil cell.
  // Otherwise a new item with the same entry count is made, and its handle is passed out detached
  // from the local HBHandle.
  uint32_t CopyForCell(Qelvm::Thread*) override {
    if (!copyable_) return 0;
    return Qel::HBHandle<FakeItem>(Make(*machine_, entries_)).Detach();
  }
  // A fixed 48 lets the MemoryUsed test see that the cell forwards the item's answer.
  unsigned MemoryUsed() const override { return 48; }
  void Mark() override { marked = true; }
  bool IsGarbage() const override { return garbage; }
  // A cell is referenced when it equals held, which the collector test sets to an identifier cell.
  bool References(const Variant& target) override { return held == target; }
  const char* NameText() const override { return name_text; }
  uint32_t NameHandle() const override { return name; }

  // Tests set these public fields to choose what the hooks answer, and read them to see that a
  // hook ran.
  bool marked = false;
  bool garbage = false;
  Variant held;
  const char* name_text = nullptr;
  uint32_t name = 0;

 private:
  FakeItem(Qelvm::Machine* machine, int entries, bool copyable)
      : machine_(machine), entries_(entries), copyable_(copyable) {}

  Qelvm::Machine* machine_;
  int entries_;
  bool copyable_;
};

// A stand-in for a module or thread, which stays where it is built.
class FakeFixed : public Qel::HandleInterface {
 public:
  // Lives on the test's stack and is added with AddFixedObject. Each test removes it before it
  // goes out of scope, and Delete does nothing because no heap block holds it.
  explicit FakeFixed(const char* name, uint32_t name_handle = 0, uint32_t space = 0)
      : name_(name), name_handle_(name_handle), namespace_(space) {}
  void Delete() override {}
  const char* NameText() const override { return name_; }
  uint32_t NameHandle() const override { return name_handle_; }
  // GetContainer answers this for a module cell.
  uint32_t NamespaceHandle() const override { return namespace_; }

 private:
  const char* name_;
  uint32_t name_handle_;
  uint32_t namespace_;
};

// Makes the process's numeric locale one whose decimal point is a comma for as long as it
// lives: an installed German locale, or else one built from a five-line source.
class CommaDecimalLocale {
 public:
  // setlocale with a null name returns the current name. It is copied into previous_ because later
  // calls may overwrite the returned text.
  CommaDecimalLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) build();
  }
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;
  // Restores the numeric locale first. Then, only if a locale was built, it puts LOCPATH back as
  // it was and removes the folder.
  ~CommaDecimalLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    if (dir_.empty()) return;
    if (had_locpath_) {
      setenv("LOCPATH", previous_locpath_.c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Checks the effect rather than setlocale's answer: printing 0.5 must give 0,5.
  bool Active() const {
    char text[8];
    std::snprintf(text, sizeof(text), "%g", 0.5);
    return std::string(text) == "0,5";
  }

 private:
  void build() {
    char folder[] = "/tmp/qelvm_locale_XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder. On failure dir_ stays empty and
    // the destructor skips the cleanup.
    if (!mkdtemp(folder)) return;
    dir_ = folder;
    const std::filesystem::path source = dir_ / "comma.src";
    std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                             "grouping 3;3\nEND LC_NUMERIC\n";
    // The source defines one category only, so localedef warns and exits non-zero; what
    // counts is whether the locale loads.
    const std::string command = "localedef -c -i '" + source.string() + "' -f UTF-8 '" +
                                (dir_ / "comma.UTF-8").string() + "' >/dev/null 2>&1";
    // Only a failure to run the command stops here; any exit status from localedef is accepted.
    if (std::system(command.c_str()) == -1) return;
    if (const char* locpath = std::getenv("LOCPATH")) {
      had_locpath_ = true;
      previous_locpath_ = locpath;
    }
    // With LOCPATH set, setlocale looks for comma.UTF-8 in the new folder. If the locale did not
    // build, the call fails and Active reports false.
    setenv("LOCPATH", dir_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "comma.UTF-8");
  }

  std::string previous_;
  std::filesystem::path dir_;
  bool had_locpath_ = false;
  std::string previous_locpath_;
};

class VariantTest : public ::testing::Test {
 protected:
  // The cell takes only the handle's number; nothing is acquired for it.
  Variant string_cell(const char* text) {
    return Variant(VTag::String, machine_->Strings()->GetString(text, nullptr).GetHandle());
  }
  Variant ident_cell(const char* text) {
    return Variant(VTag::Ident, machine_->Idents()->GetIdentHandle(text, nullptr));
  }
  FakeItem* item(uint32_t id) { return static_cast<FakeItem*>(machine_->Object(id)); }

  // The buffer is filled with # and count is set to -7, so a ToString that left either untouched
  // would show. On success count must equal the length of the terminated text.
  std::string text_of(const Variant& cell, bool quote = false, int size = 256) {
    std::string buffer(size, '#');
    int count = -7;
    if (!cell.ToString(buffer.data(), size, quote, count)) return "<failed>";
    EXPECT_EQ(count, static_cast<int>(std::strlen(buffer.c_str())));
    return buffer.c_str();
  }

  Support::VmMachine machine_;
};

TEST_F(VariantTest, EqualityAndOrderFollowTheValueRules) {
  const Variant abc = string_cell("abc");
  const Variant xyz = string_cell("xyz");
  struct Case {
    const char* what;
    Variant a, b;
    bool eq, lt, le, gt, ge;
  };
  // Integer and number pairs compare by value with the integer taken as a float, so 16777217
  // equals 16777216.0. Between two numbers, == tells 0.0 from -0.0 and finds NaN equal to itself,
  // yet <= and >= hold for both pairs. NaN against 1.0 is in no order. Cells of different types,
  // and two different strings, are neither equal nor ordered.
  const Case cases[] = {
      {"2 and 2.0", Variant::Integer(2), Variant::Number(2.0f), true, false, true, false, true},
      {"2.0 and 2", Variant::Number(2.0f), Variant::Integer(2), true, false, true, false, true},
      {"2 and 2.5", Variant::Integer(2), Variant::Number(2.5f), false, true, true, false, false},
      {"16777217 and 16777216.0", Variant::Integer(16777217), Variant::Number(16777216.0f), true,
       false, true, false, true},
      {"-3 and 2", Variant::Integer(-3), Variant::Integer(2), false, true, true, false, false},
      {"0.0 and -0.0", Variant::Number(0.0f), Variant::Number(-0.0f), false, false, true, false,
       true},
      {"NaN and NaN", Variant::Number(kNaN), Variant::Number(kNaN), true, false, true, false, true},
      {"NaN and 1.0", Variant::Number(kNaN), Variant::Number(1.0f), false, false, false, false,
       false},
      {"nil and nil", Variant(), Variant(), true, false, true, false, true},
      {"true and 1", Variant::Boolean(true), Variant::Integer(1), false, false, false, false,
       false},
      {"a string and itself", abc, abc, true, false, true, false, true},
      {"two strings", abc, xyz, false, false, false, false, false},
      {"two strings the other way", xyz, abc, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.eq);
    EXPECT_EQ(c.a < c.b, c.lt);
    EXPECT_EQ(c.a <= c.b, c.le);
    EXPECT_EQ(c.a > c.b, c.gt);
    EXPECT_EQ(c.a >= c.b, c.ge);
  }
}

TEST_F(VariantTest, FlagsDoNotTakePartInEquality) {
  Variant a = string_cell("abc");
  Variant b = a;
  // The const and private flags change the tag but not equality.
  b.MakeConst();
  b.MakePrivate();
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(b.IsConst() && b.IsPrivate() && !a.IsConst());
}

TEST_F(VariantTest, TypeNamesAndHostCodes) {
  struct Case {
    uint32_t code;
    const char* name;
    int host;
  };
  const Case cases[] = {{VType::Nil, "nil", 0},
                        {VType::UserPointer, "user pointer", 15},
                        {VType::Number, "number", 1},
                        {VType::String, "string", 4},
                        {VType::Function, "function", 11},
                        {VType::Object, "object", 9},
                        {VType::UserHBHandle, "user hbhandle", 17},
                        {VType::Machine, "machine", 13},
                        {VType::Container, "container", 18}};
  for (const Case& c : cases) {
    EXPECT_STREQ(Qelvm::VTypeName(c.code), c.name);
    EXPECT_EQ(Variant(c.code, 0).Type(), c.host) << c.name;
  }
  // Codes outside the known types, 19 here and 0x3F in a tag, name themselves <bad type>.
  EXPECT_STREQ(Qelvm::VTypeName(19), "<bad type>");
  EXPECT_STREQ(Variant(0x3F, 0).VTypeName(), "<bad type>");
}

TEST_F(VariantTest, TextForms) {
  // Entry counts 0 and 2 choose the empty and the elided container forms; the named item serves
  // the function and class cases.
  const uint32_t empty = FakeItem::Make(*machine_, 0);
  const uint32_t full = FakeItem::Make(*machine_, 2);
  const uint32_t named = FakeItem::Make(*machine_, 0);
  item(named)->name_text = "Kitchen";
  FakeFixed module("game");
  const uint32_t module_id = machine_->AddFixedObject(&module);
  FakeFixed thread("worker");
  const uint32_t thread_id = machine_->AddFixedObject(&thread);
  struct Case {
    Variant cell;
    bool quote;
    const char* text;
  };
  // Number text without a point gets .0 appended, even after an exponent or inf. Strings escape
  // control characters but not embedded quotes. Quoting wraps strings in double quotes and
  // identifiers in single ones. Containers show whether they have entries. Objects print their
  // handle after 0h and user pointers after 0x, in eight hex digits. A thread prints its name
  // quoted, while modules, functions and classes print their names bare even when quoting.
  const Case cases[] = {
      {Variant(), false, "nil"},
      {Variant::Boolean(true), false, "true"},
      {Variant::Boolean(false), false, "false"},
      {Variant::Integer(-42), false, "-42"},
      {Variant::Number(5.0f), false, "5.0"},
      {Variant::Number(0.5f), false, "0.5"},
      {Variant::Number(1e20f), false, "1e+20.0"},
      {Variant::Number(kInf), false, "inf.0"},
      {Variant::Number(-kInf), false, "-inf.0"},
      {string_cell("a\nb"), false, "a\\nb"},
      {string_cell("say \"hi\"\n"), true, "\"say \"hi\"\\n\""},
      {ident_cell("Name"), true, "'Name'"},
      {ident_cell("Name"), false, "Name"},
      {Variant(VTag::Array, empty), false, "[]"},
      {Variant(VTag::Array, full), false, "[..]"},
      {Variant(VTag::Struct, empty), false, "{}"},
      {Variant(VTag::Struct, full), false, "{..}"},
      {Variant(VTag::Table, empty), false, "{:}"},
      {Variant(VTag::Table, full), false, "{..:..}"},
      {Variant(VTag::Object, 0x1234), false, "0h00001234"},
      {Variant(VTag::UserPointer, 0xBEEF), false, "0x0000beef"},
      {Variant(VType::Machine, 0), false, "machine"},
      {Variant(VTag::Thread, thread_id), true, "thread \"worker\""},
      {Variant(VTag::Module, module_id), true, "game"},
      {Variant(VTag::Function, named), true, "Kitchen"},
      {Variant(VTag::Class, named), false, "Kitchen"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.cell, c.quote), c.text);
  machine_->RemoveFixedObject(thread_id);
  machine_->RemoveFixedObject(module_id);
}

TEST_F(VariantTest, TextFormsThatDoNotExist) {
  char buffer[16] = "untouched";
  int count = 5;
  // Cells with no text form, and cells whose handle leads to no object, fail with count 0 and the
  // buffer unchanged.
  for (const Variant& cell : {Variant(VType::UserHandle, 1), Variant(VType::UserHBHandle, 1),
                              Variant(VTag::String, 0x7FFFFFFF), Variant(VTag::Thread, 0)}) {
    EXPECT_FALSE(cell.ToString(buffer, sizeof(buffer), false, count)) << cell.VTypeName();
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(buffer, "untouched");
  }
}

TEST_F(VariantTest, ToStringFailsWhenTheTextCannotBeShown) {
  // "ab\n" into 3 bytes stops right after the backslash; 2 bytes cannot show a cut.
  const Variant cell = string_cell("ab\ncd");
  char buffer[8];
  int count = 99;
  EXPECT_FALSE(cell.ToString(buffer, 4, false, count));
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(buffer, "ab");
  // abcdef needs a cut, and 3 bytes leave no room for three full stops after any text.
  EXPECT_FALSE(string_cell("abcdef").ToString(buffer, 3, false, count));
  EXPECT_STREQ(buffer, "ab");
}

TEST(FormatString, CutsLongTextWithFullStops) {
  const char* text = "abcdefghijklmnopqrst";
  char buffer[10];
  // 20 characters into 10 bytes leaves room for 9, so the text keeps 6 and ends with three full
  // stops. With quotes, both quote marks take room and the text keeps 4.
  EXPECT_EQ(Qelvm::FormatString(text, buffer, sizeof(buffer), 0), 9);
  EXPECT_STREQ(buffer, "abcdef...");
  EXPECT_EQ(Qelvm::FormatString(text, buffer, sizeof(buffer), '"'), 9);
  EXPECT_STREQ(buffer, "\"abcd...\"");
}

TEST(FormatString, EscapesControlCharactersAndCopiesEverythingElse) {
  char buffer[64];
  // Each of the seven control characters becomes two characters, 14 in all.
  EXPECT_EQ(Qelvm::FormatString("\a\b\t\n\v\f\r", buffer, sizeof(buffer), 0), 14);
  EXPECT_STREQ(buffer, "\\a\\b\\t\\n\\v\\f\\r");
  // The quote character, a backslash and other bytes are copied unescaped: four bytes plus two
  // quotes give 6.
  EXPECT_EQ(Qelvm::FormatString("'\\\x80\x06", buffer, sizeof(buffer), '\''), 6);
  EXPECT_STREQ(buffer, "''\\\x80\x06'");
  EXPECT_EQ(Qelvm::FormatString("", buffer, sizeof(buffer), '"'), 2);
  EXPECT_STREQ(buffer, "\"\"");
}

TEST(FormatString, FailsButAlwaysTerminates) {
  char buffer[8];
  // A null buffer fails, and so does a size of 0. A quoted "a" in 2 bytes also fails, having room
  // for neither both quotes nor the text.
  EXPECT_EQ(Qelvm::FormatString("a", nullptr, 8, 0), -1);
  EXPECT_EQ(Qelvm::FormatString("a", buffer, 0, 0), -1);
  EXPECT_EQ(Qelvm::FormatString("a", buffer, 2, '"'), -1);
  // Text that fits exactly is no cut, however small the buffer.
  EXPECT_EQ(Qelvm::FormatString("ab", buffer, 3, 0), 2);
  EXPECT_STREQ(buffer, "ab");
  // Too small to show a cut.
  std::memset(buffer, '#', sizeof(buffer));
  // 3 bytes hold two characters but no cut, so the call fails and leaves what fit.
  EXPECT_EQ(Qelvm::FormatString("abcd", buffer, 3, 0), -1);
  EXPECT_STREQ(buffer, "ab");
  std::memset(buffer, '#', sizeof(buffer));
  // With quotes, 5 bytes hold the opening quote and ab before the call fails.
  EXPECT_EQ(Qelvm::FormatString("abcd", buffer, 5, '"'), -1);
  EXPECT_STREQ(buffer, "\"ab");
  // An escape whose letter has no room.
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(Qelvm::FormatString("abc\n", buffer, 5, 0), -1);
  EXPECT_STREQ(buffer, "abc");
  // A cut may land inside an escape.
  EXPECT_EQ(Qelvm::FormatString("abc\ndefgh", buffer, 7, 0), 6);
  // Six characters fit: abc and the three full stops, which take the place of the escaped newline.
  EXPECT_STREQ(buffer, "abc...");
}

TEST_F(VariantTest, Conversions) {
  struct Case {
    Variant cell;
    int32_t integer;
    float number;
  };
  // ToInteger cuts toward zero and clamps to the int32 range, and NaN gives INT32_MIN. Text skips
  // leading white space and stops at the first character that does not fit. So 1e50 is 1 as an
  // integer but infinity as a number, -1e-50 keeps its sign as -0.0, and 0x1p4 reads 0 but 16.0.
  // An identifier converts through its spelling, and a table gives 0.
  const Case cases[] = {
      {Variant::Number(-2.7f), -2, -2.7f},
      {Variant::Number(2.9f), 2, 2.9f},
      {Variant::Number(kNaN), INT32_MIN, kNaN},
      {Variant::Number(1e10f), INT32_MAX, 1e10f},
      {Variant::Number(-1e10f), INT32_MIN, -1e10f},
      {Variant::Boolean(true), 1, 1.0f},
      {Variant::Integer(16777217), 16777217, 16777216.0f},
      {string_cell(" 42abc"), 42, 42.0f},
      {string_cell("x"), 0, 0.0f},
      {string_cell("\t-7.25e1 rest"), -7, -72.5f},
      {string_cell("+3"), 3, 3.0f},
      {string_cell("99999999999"), INT32_MAX, 99999999999.0f},
      {string_cell("-99999999999"), INT32_MIN, -99999999999.0f},
      {string_cell("1e50"), 1, kInf},
      {string_cell("-1e-50"), -1, -0.0f},
      {string_cell("0x1p4"), 0, 16.0f},
      {string_cell("+-1"), 0, 0.0f},
      {ident_cell("1.5"), 1, 1.5f},
      {Variant(VTag::Table, 7), 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text_of(c.cell));
    EXPECT_EQ(c.cell.ToInteger(), c.integer);
    const float number = c.cell.ToNumber();
    // NaN is checked with isnan because it equals nothing, and signbit tells -0.0 from 0.0, which
    // == cannot.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(number));
    } else {
      EXPECT_EQ(number, c.number);
      EXPECT_EQ(std::signbit(number), std::signbit(c.number));
    }
  }
}

TEST_F(VariantTest, TextUsesTheCLocaleWhateverTheProcessLocale) {
  const Variant one_and_a_half = string_cell("1.5");
  const Variant comma = string_cell("1,5");
  CommaDecimalLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  // Under a comma locale the text still uses a point. -1.25e-07 already has one, so no .0 is
  // added, and 1,5 reads only as far as the comma.
  EXPECT_EQ(text_of(Variant::Number(0.5f)), "0.5");
  EXPECT_EQ(text_of(Variant::Number(3.0f)), "3.0");
  EXPECT_EQ(text_of(Variant::Number(-1.25e-7f)), "-1.25e-07");
  EXPECT_EQ(one_and_a_half.ToNumber(), 1.5f);
  EXPECT_EQ(comma.ToNumber(), 1.0f);
}

TEST_F(VariantTest, TruthIsANonZeroPayload) {
  // Truth looks at the payload bits: -0.0 has its sign bit set and is true, while 0.0 is false.
  // String and identifier cells are true through their handle, whatever their text.
  EXPECT_TRUE(Variant::Number(-0.0f).ToBoolean());
  EXPECT_FALSE(Variant::Number(0.0f).ToBoolean());
  EXPECT_FALSE(Variant::Integer(0).ToBoolean());
  EXPECT_FALSE(Variant().ToBoolean());
  EXPECT_FALSE(Variant(VTag::UserPointer, 0).ToBoolean());
  EXPECT_TRUE(string_cell("").ToBoolean());
  EXPECT_TRUE(ident_cell("a").ToBoolean());
}

TEST_F(VariantTest, CopyOfAStructMakesAFreshCell) {
  // The source is built without acquiring, so its item's count stays 0. The copy gets a new item
  // from CopyForCell with a count of 1 and a plain Struct tag, having dropped every flag the
  // source had.
  Variant source(VTag::Struct | VFlag::Const | VFlag::Private | VFlag::Literal | VFlag::Owned,
                 FakeItem::Make(*machine_, 3));
  Variant copy;
  ASSERT_TRUE(copy.Copy(source, nullptr));
  EXPECT_EQ(copy.Tag(), VTag::Struct);
  EXPECT_NE(copy.Payload(), source.Payload());
  EXPECT_EQ(item(copy.Payload())->RefCount(), 1);
  EXPECT_EQ(item(source.Payload())->RefCount(), 0);
  EXPECT_EQ(item(copy.Payload())->Entries(), 3);
}

TEST_F(VariantTest, CopyOfAStringKeepsAllButOwnedAndInherited) {
  Variant source = string_cell("shared");
  source.AddFlags(VFlag::Const | VFlag::ConstValue | VFlag::Private | VFlag::Literal |
                  VFlag::Owned | VFlag::Inherited);
  Variant copy;
  ASSERT_TRUE(copy.Copy(source, nullptr));
  // A string is shared, not duplicated: the payload stays the same and its count rises to 1. The
  // copy's tag is the source's with the masked bits cleared.
  EXPECT_EQ(copy.Tag(), source.Tag() & ~0x4100u);
  EXPECT_EQ(copy.Payload(), source.Payload());
  EXPECT_EQ(copy.Referent()->RefCount(), 1);
}

TEST_F(VariantTest, FailedCopyLeavesNil) {
  const Variant object(VTag::Object, FakeItem::Make(*machine_, 0, false));
  Variant copy = Variant::Integer(5);
  // CopyForCell refuses, so Copy fails, and the cell that held 5 is left nil with tag and payload
  // 0.
  EXPECT_FALSE(copy.Copy(object, nullptr));
  EXPECT_TRUE(copy.IsNil());
  EXPECT_EQ(copy.Tag(), 0u);
  EXPECT_EQ(copy.Payload(), 0u);
  // A class is shared, not copied.
  const Variant klass(VTag::Class, FakeItem::Make(*machine_, 0, false));
  ASSERT_TRUE(copy.Copy(klass, nullptr));
  EXPECT_EQ(copy.Payload(), klass.Payload());
}

TEST_F(VariantTest, CountedCellsAcquireAndRelease) {
  Variant cell = string_cell("counted");
  Qel::HandleInterface* string = cell.Referent();
  // Counts are kept on the referent, not the cell: two acquires through one cell give 2, and Clear
  // releases once before making the cell nil.
  cell.Acquire();
  cell.Acquire();
  EXPECT_EQ(string->RefCount(), 2);
  cell.Clear();
  EXPECT_EQ(string->RefCount(), 1);
  EXPECT_TRUE(cell.IsNil());

  FakeFixed module("mod");
  Variant fixed;
  // The module setter sets the tag but takes no reference; only the later Acquire counts.
  fixed.SetModuleWithNoAcquire(machine_->AddFixedObject(&module));
  EXPECT_EQ(fixed.Tag(), VTag::Module);
  EXPECT_EQ(module.RefCount(), 0);
  fixed.Acquire();
  EXPECT_EQ(module.RefCount(), 1);

  // Cells without a handle flag count nothing.
  Variant plain = Variant::Integer(static_cast<int32_t>(fixed.Payload()));
  plain.Acquire();
  EXPECT_EQ(module.RefCount(), 1);
  machine_->RemoveFixedObject(fixed.Payload());
}

TEST_F(VariantTest, SettersBuildTheirTags) {
  const uint32_t id = FakeItem::Make(*machine_, 0);
  Variant cell;
  // SetStruct acquires, and the NoAcquire setters that follow leave the count at 1.
  cell.SetStruct(id);
  EXPECT_EQ(cell.Tag(), VTag::Struct);
  EXPECT_EQ(item(id)->RefCount(), 1);
  Variant container;
  container.SetContainerNoAcquire(id);
  EXPECT_EQ(container.Tag(), VTag::Container);
  EXPECT_EQ(item(id)->RefCount(), 1);
  Variant entry;
  // SetWithNoAcquire drops owned and inherited but keeps private. RawSetWithNoAcquire copies the
  // tag as given, even all ones.
  entry.SetWithNoAcquire(
      Variant(VTag::Struct | VFlag::Owned | VFlag::Inherited | VFlag::Private, id));
  EXPECT_EQ(entry.Tag(), VTag::Struct | VFlag::Private);
  entry.RawSetWithNoAcquire(Variant(0xFFFFFFFF, 7));
  EXPECT_EQ(entry.Tag(), 0xFFFFFFFFu);
  EXPECT_EQ(item(id)->RefCount(), 1);
}

TEST_F(VariantTest, ReferenceCountsSaturate) {
  const Variant cell = string_cell("popular");
  Qel::HandleInterface* string = cell.Referent();
  // 0x10000 + 5 acquires run past the counter's range, so the count pins at kPinned instead of
  // wrapping.
  for (int i = 0; i < 0x10000 + 5; ++i) cell.Acquire();
  EXPECT_EQ(string->RefCount(), Qel::HandleInterface::kPinned);
  // A pinned count is kept for good: a release could no longer be trusted.
  cell.Release();
  EXPECT_EQ(string->RefCount(), Qel::HandleInterface::kPinned);

  const Variant other = string_cell("lonely");
  // Releasing at a count of 0 leaves it at 0, and one Acquire then gives 1.
  other.Release();
  EXPECT_EQ(other.Referent()->RefCount(), 0);
  other.Acquire();
  EXPECT_EQ(other.Referent()->RefCount(), 1);
}

TEST_F(VariantTest, ChecksumsAndContainers) {
  // A string and an identifier with the same text give different checksums; an integer's checksum
  // is its value.
  EXPECT_EQ(string_cell("ABC").CRC(), 0x5C7CFCB7u);
  EXPECT_EQ(ident_cell("ABC").CRC(), 0xCADBBE3Du);
  EXPECT_EQ(Variant::Integer(77).CRC(), 77u);

  const uint32_t id = FakeItem::Make(*machine_, 0);
  // GetContainer gives the payload for arrays, objects and containers, and 0 for cells that are
  // not containers. For a module it gives the namespace handle of its referent.
  EXPECT_EQ(Variant(VTag::Array, id).GetContainer(), id);
  EXPECT_EQ(Variant(VTag::Object, id).GetContainer(), id);
  EXPECT_EQ(Variant(VTag::Container, id).GetContainer(), id);
  EXPECT_EQ(Variant::Integer(static_cast<int32_t>(id)).GetContainer(), 0u);
  EXPECT_EQ(string_cell("x").GetContainer(), 0u);
  FakeFixed module("mod", 0, id);
  const Variant module_cell(VTag::Module, machine_->AddFixedObject(&module));
  EXPECT_EQ(module_cell.GetContainer(), id);
  machine_->RemoveFixedObject(module_cell.Payload());
}

TEST_F(VariantTest, CollectorHooks) {
  const Variant ident = ident_cell("Marked");
  auto* ident_object = static_cast<Qelvm::IdentObject*>(ident.Referent());
  // A new identifier is garbage until marked. Marking it sets its own mark word and its spelling
  // string's to 1.
  EXPECT_TRUE(ident.IsGarbage());
  ident.Mark();
  EXPECT_FALSE(ident.IsGarbage());
  EXPECT_EQ(ident_object->MarkWord(), 1u);
  auto* string = static_cast<Qelvm::StringObject*>(machine_->Object(ident_object->StringHandle()));
  EXPECT_EQ(string->MarkWord(), 1u);

  const Variant array(VTag::Array, FakeItem::Make(*machine_, 1));
  item(array.Payload())->held = ident;
  // An array forwards Mark, IsGarbage and MemoryUsed to its item, so while the item answers false
  // the array is not garbage.
  EXPECT_FALSE(array.IsGarbage());
  array.Mark();
  EXPECT_TRUE(item(array.Payload())->marked);
  item(array.Payload())->garbage = true;
  EXPECT_TRUE(array.IsGarbage());
  EXPECT_EQ(array.MemoryUsed(), 48u);
  EXPECT_EQ(ident.MemoryUsed(), 0u);
  EXPECT_EQ(Variant::Integer(3).MemoryUsed(), 0u);

  // References holds for the cell itself and for the held identifier, but not the other way round.
  EXPECT_TRUE(array.References(array));
  EXPECT_TRUE(array.References(ident));
  EXPECT_FALSE(array.References(Variant::Integer(1)));
  EXPECT_FALSE(ident.References(array));

  EXPECT_FALSE(Variant::Integer(0).IsGarbage());
  // A string cell whose handle leads to no object counts as garbage, while an integer never does.
  EXPECT_TRUE(Variant(VTag::String, 0).IsGarbage());
}

TEST_F(VariantTest, NamesOfIdentifiersAndModules) {
  const Variant ident = ident_cell("MixedCase");
  const Qel::HBHandle<Qelvm::StringObject> spelling = ident.IdentString();
  ASSERT_TRUE(spelling);
  EXPECT_STREQ(spelling->Text(), "MixedCase");
  EXPECT_EQ(spelling->RefCount(), 2);  // the identifier's and this handle's
  EXPECT_FALSE(Variant::Integer(1).IdentString());

  const Qel::HBHandle<Qelvm::StringObject> name = machine_->GetQelvmString("game", nullptr);
  FakeFixed module("game", name.GetHandle());
  const Variant cell(VTag::Module, machine_->AddFixedObject(&module));
  // A module takes its name from its NameHandle string and has no name identifier. A function
  // takes its name identifier from the item's NameHandle and has no module name.
  EXPECT_EQ(cell.ModuleName().GetHandle(), name.GetHandle());
  EXPECT_FALSE(cell.NameIdent());
  EXPECT_EQ(text_of(cell, true), "game");

  const Variant function(VTag::Function, FakeItem::Make(*machine_, 0));
  item(function.Payload())->name = ident.Payload();
  EXPECT_EQ(function.NameIdent().GetHandle(), ident.Payload());
  EXPECT_FALSE(function.ModuleName());
  machine_->RemoveFixedObject(cell.Payload());
}

TEST(VariantHandleSpace, CellsOfAMachineThatIsGoneLeadNowhere) {
  Support::VmMachine first;
  Support::VmMachine second;
  const Variant a(VTag::String, first->Strings()->GetString("same", nullptr).GetHandle());
  const Variant b(VTag::String, second->Strings()->GetString("same", nullptr).GetHandle());
  // Each machine keeps its own handle space, so the same text gets different handles and the two
  // cells compare unequal.
  EXPECT_NE(a.Payload(), b.Payload());
  EXPECT_FALSE(a == b);
  EXPECT_NE(a.Referent(), nullptr);
  first.Delete();
  // Once the first machine is deleted, its handles resolve to nothing: text fails and the cell
  // counts as garbage. The second machine's cell still resolves.
  EXPECT_EQ(a.Referent(), nullptr);
  a.Acquire();  // harmless
  char buffer[8];
  int count = 0;
  EXPECT_FALSE(a.ToString(buffer, sizeof(buffer), false, count));
  EXPECT_TRUE(a.IsGarbage());
  EXPECT_NE(b.Referent(), nullptr);
}

}  // namespace
