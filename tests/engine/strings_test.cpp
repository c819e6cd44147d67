/*
 * Tests a strings manager that loads string bank files from a start-up archive, answers 32-bit
 * keys from the most recently loaded bank that holds them, and otherwise makes "Missing Text"
 * strings cached on the debug heap. StringsTest boots a script host whose archive holds the files
 * a test gives plus a thread script, then sets the manager up. TearDown releases the native
 * caller, shuts the manager down and clears the system settings, in that order. Two parameterized
 * suites run one file in both byte orders and run a list of damaged files. Further tests cover
 * language tags that choose which file a name loads, and the "string_man" natives.
 */
#include "engine/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/mem.h"
#include "core/wad_manager.h"
#include "platform/sc.h"
#include "script/vm/qel_string.h"
#include "tests/support/native_call.h"
#include "tests/support/script_host.h"
#include "tests/support/script_image.h"
#include "tests/support/string_file.h"
#include "tests/support/wad_writer.h"

namespace {

using Blob = std::vector<uint8_t>;
using Support::NativeCall;
using Support::StringEntry;
using Support::StringFile;
using Support::StringFileOptions;

// Three keys sit on either side of the sign bit and one is all ones, so a search that compared
// keys as signed numbers would order them wrongly and miss some.
const std::vector<StringEntry> kEntries = {
    {0x00000001, "one"},
    {0x7FFFFFFF, "below the sign bit"},
    {0x80000000, "the sign bit"},
    {0xFFFFFFFF, "all ones"},
    {Crc::GenerateCRCFromString("menu_start"), "Start"},
};

// kEntries written with the options changed so.
Blob EntriesWith(const std::function<void(StringFileOptions&)>& change) {
  // Starts from the default options, so each caller changes only the field it is testing.
  StringFileOptions options;
  change(options);
  return StringFile(kEntries, options);
}

// A booted script host whose start-up archive holds the string files given, with the
// strings manager made.
class StringsTest : public Support::ScriptHostTest {
 protected:
  // call_ goes first because its NativeCall was made from the host's machine; the settings reset
  // undoes the Italian console set by one test.
  void TearDown() override {
    call_.reset();
    Strings::Manager::Shutdown();
    Plat::Test::SetSystemSettings({});
    ScriptHostTest::TearDown();
  }

  // The thread script is always added, so even an empty list boots with one file in the archive;
  // Boot and Setup are asserted so later lookups have a manager to use.
  void BootWith(std::vector<Support::WadEntry> files) {
    files.push_back({"scripts/thread.o", Support::AssembleScript(Support::kCountingThreadModule)});
    disc_.Write("wad/startup_scripts.wad", Support::WadArchive(files));
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(Strings::Manager::Setup());
  }
  static Strings::Manager& Strings() { return *Strings::g_Manager; }
  // Missing-text strings are cached on this heap, so tests compare its use before and after to see
  // the cache made and freed.
  static size_t DebugHeapUsed() { return Mem::g_Manager->GetAllocator(Mem::heap_debug)->MemUsed(); }
  // The file's bytes as the archives hold them.
  static Blob ArchiveBytes(const char* path) {
    // An empty blob stands for a file that is absent or has no data, so a comparison against the
    // written file then fails.
    Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
    if (!file || file->Data() == nullptr) return {};
    return Blob(file->Data(), file->Data() + file->Size());
  }
  // Made on first use, so one NativeCall serves every native call in a test.
  NativeCall& Call() {
    if (call_ == nullptr) call_ = std::make_unique<NativeCall>(Machine());
    return *call_;
  }

  std::unique_ptr<NativeCall> call_;
};

// The parameter is the byte order the whole file is written in.
class StringsInEitherOrder : public StringsTest, public testing::WithParamInterface<Bytes::Order> {};

TEST_P(StringsInEitherOrder, AnswersEveryKeyWithUnsignedSearchAndLeavesTheBytesAsTheyAre) {
  const Bytes::Order order = GetParam();
  const Blob file = EntriesWith([order](StringFileOptions& o) { o.order = order; });
  BootWith({{"strings/Twin.sf", file}});
  Strings::Bank* bank = Strings().Load("Twin");
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetNumStrings(), kEntries.size());
  EXPECT_EQ(Strings().GetFirstBank(), bank);
  for (const StringEntry& entry : kEntries) {
    EXPECT_STREQ(bank->GetString(entry.key), entry.text.c_str()) << std::hex << entry.key;
    EXPECT_STREQ(Strings().GetString(entry.key), entry.text.c_str()) << std::hex << entry.key;
  }
  // The bank itself answers unknown keys with null, whereas the manager makes a missing text;
  // 0x80000001 lies between two stored keys and 0 below all of them.
  EXPECT_EQ(bank->GetString(0x80000001), nullptr);
  EXPECT_EQ(bank->GetString(0), nullptr);
  // Comparing against the written file shows that a little-endian file is read without being
  // rewritten in the archive's buffer.
  EXPECT_EQ(ArchiveBytes("strings/Twin.sf"), file) << "nothing is swapped in place";
}

INSTANTIATE_TEST_SUITE_P(Orders, StringsInEitherOrder, testing::Values(Bytes::Order::Big, Bytes::Order::Little));

// Damage done to a good file of kEntries.
struct Damage {
  const char* what;
  std::function<Blob()> make;
};

// Takes the bytes by value, so the good file it starts from is left as it was.
Blob Patched(Blob bytes, size_t offset, uint32_t big_endian_word) {
  Bytes::StoreBE32(bytes.data() + offset, big_endian_word);
  return bytes;
}

class DamagedStringFile : public StringsTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedStringFile, IsRefusedAndLeavesTheManagerAsItWas) {
  // Good is loaded first, so the checks below can show that refusing Bad leaves the bank list and
  // its lookups untouched.
  BootWith({{"strings/Good.sf", StringFile({{0x10, "good"}})}, {"strings/Bad.sf", GetParam().make()}});
  ASSERT_NE(Strings().Load("Good"), nullptr);
  Strings::Bank* good = Strings().GetFirstBank();
  EXPECT_EQ(Strings().Load("Bad"), nullptr) << GetParam().what;
  EXPECT_EQ(Strings().GetNumBanks(), 1);
  EXPECT_EQ(Strings().GetFirstBank(), good);
  EXPECT_STREQ(Strings().GetString(0x10), "good");
}

// Each entry damages a single thing in an otherwise good file; the wrong-magic cases patch only
// the first word, in the file's own byte order.
const Damage kDamages[] = {
    {"version 2", [] { return EntriesWith([](StringFileOptions& o) { o.version = 2; }); }},
    {"version 2, little-endian", [] { return EntriesWith([](StringFileOptions& o) {
       o.order = Bytes::Order::Little;
       o.version = 2;
     }); }},
    {"a wrong magic", [] { return Patched(StringFile(kEntries), 0, 0x53545258); }},
    {"a wrong magic, little-endian",
     [] { return Patched(EntriesWith([](StringFileOptions& o) { o.order = Bytes::Order::Little; }), 0, 0x58525453); }},
    {"shorter than the header", [] { return Blob{'S', 'T', 'R', 'B', 0, 0, 0, 1}; }},
    {"an entry table longer than the file", [] { return EntriesWith([](StringFileOptions& o) { o.count = 100; }); }},
    {"a count that would wrap a 32-bit size", [] { return EntriesWith([](StringFileOptions& o) { o.count = 0x20000000; }); }},
    {"an offset at the end",
     [] {
       // An offset equal to the file size leaves no byte for the text or its terminator.
       const size_t size = StringFile(kEntries).size();
       return EntriesWith([size](StringFileOptions& o) { o.offsets[2] = static_cast<uint32_t>(size); });
     }},
    {"an offset past the end", [] { return EntriesWith([](StringFileOptions& o) { o.offsets[0] = 0xFFFFFFF0; }); }},
    {"a text without its terminator", [] { return EntriesWith([](StringFileOptions& o) { o.unterminated_last = true; }); }},
};

INSTANTIATE_TEST_SUITE_P(Damages, DamagedStringFile, testing::ValuesIn(kDamages));

// Both files hold 0x80000000, and New is loaded second, so it answers that key; 0x20 falls through
// to Old.
TEST_F(StringsTest, TheBankLoadedLastAnswersAKeyBothHold) {
  BootWith({{"strings/Old.sf", StringFile({{0x80000000, "old"}, {0x20, "only old"}})},
            {"strings/New.sf", StringFile({{0x80000000, "new"}})}});
  ASSERT_NE(Strings().Load("Old"), nullptr);
  ASSERT_NE(Strings().Load("New"), nullptr);
  EXPECT_EQ(Strings().GetNumBanks(), 2);
  EXPECT_STREQ(Strings().GetString(0x80000000), "new");
  EXPECT_STREQ(Strings().GetString(0x20), "only old");
  EXPECT_EQ(Strings().Load("Absent"), nullptr);
}

// The text is made on the first miss and the same pointer is returned after that; UnloadAll frees
// these cached strings along with the banks, so the heap returns to its earlier size.
TEST_F(StringsTest, AnUnknownKeyNamesItselfOnceAndUnloadAllEmptiesBanksAndCache) {
  BootWith({{"strings/A.sf", StringFile({{0x20, "twenty"}})}});
  ASSERT_NE(Strings().Load("A"), nullptr);
  const size_t debug_before = DebugHeapUsed();
  const char* missing = Strings().GetString(0xBEEF);
  EXPECT_STREQ(missing, "Missing Text: 0x0000beef");
  EXPECT_EQ(Strings().GetString(0xBEEF), missing) << "made once";
  EXPECT_STREQ(Strings().GetString(0xFEEDFACE), "Missing Text: 0xfeedface");
  EXPECT_GT(DebugHeapUsed(), debug_before);

  Strings().UnloadAll();
  EXPECT_EQ(Strings().GetNumBanks(), 0);
  EXPECT_EQ(DebugHeapUsed(), debug_before) << "the cache is freed";
  EXPECT_STREQ(Strings().GetString(0x20), "Missing Text: 0x00000020");
}

TEST_F(StringsTest, AFullDebugHeapGivesTheConstantMissingText) {
  BootWith({});
  const int depth = Mem::g_Manager->GetStackDepth();
  std::vector<void*> taken;
  // Blocks of three sizes are taken until each size fails, so that no smaller missing-text string
  // can still fit on the debug heap.
  for (size_t size : {1024u, 64u, 16u}) {
    while (void* block = Mem::AllocFrom(Mem::heap_debug, 0, size)) taken.push_back(block);
  }
  const char* missing = Strings().GetString(0xBEEF);
  EXPECT_STREQ(missing, "Missing Text");
  EXPECT_EQ(Strings().GetString(0xBEEF), missing);
  // The failed attempt leaves the allocator stack at its earlier depth, and freeing the blocks
  // brings the formatted text back, because the constant was not cached for the key.
  EXPECT_EQ(Mem::g_Manager->GetStackDepth(), depth) << "the one-shot allocator is gone again";
  for (void* block : taken) Mem::Free(block);
  EXPECT_STREQ(Strings().GetString(0xBEEF), "Missing Text: 0x0000beef");
}

TEST_F(StringsTest, TheLanguageTagChoosesTheFileOfLaterLoads) {
  BootWith({{"strings/GameStrings.sf", StringFile({{0x1, "Start"}})},
            {"strings/GameStrings_fr.sf", StringFile({{0x1, "Commencer"}})}});
  EXPECT_STREQ(Strings::LanguageTag(Config::language_french), "fr");
  EXPECT_STREQ(Strings::LanguageTag(Config::language_german), "gr");
  EXPECT_STREQ(Strings::LanguageTag(Config::language_spanish), "sp");
  EXPECT_STREQ(Strings::LanguageTag(Config::language_italian), "it");
  EXPECT_STREQ(Strings::LanguageTag(Config::language_jabberwocky), "jb");
  EXPECT_EQ(Strings::LanguageTag(Config::language_english), nullptr);
  EXPECT_EQ(Strings::LanguageTag(Config::language_dutch), nullptr);

  // SetLanguageTag stores "_" before the tag, and Load puts the stored tag after the name, so
  // "GameStrings" opens strings/GameStrings_fr.sf.
  ASSERT_TRUE(Strings().SetLanguageTag(Strings::LanguageTag(Config::language_french)));
  EXPECT_STREQ(Strings().GetLanguageTag(), "_fr");
  ASSERT_NE(Strings().Load("GameStrings"), nullptr);
  EXPECT_STREQ(Strings().GetString(0x1), "Commencer");

  // "_" plus 255 characters makes 256, one more than fits, so the old tag stays; 254 characters
  // give a tag of 255.
  EXPECT_FALSE(Strings().SetLanguageTag(std::string(255, 'x').c_str())) << "\"_\" and 255 do not fit";
  EXPECT_STREQ(Strings().GetLanguageTag(), "_fr");
  EXPECT_TRUE(Strings().SetLanguageTag(std::string(254, 'x').c_str()));
  EXPECT_EQ(std::strlen(Strings().GetLanguageTag()), 255u);
  EXPECT_EQ(Strings().Load("GameStrings"), nullptr) << "the path does not fit";
  EXPECT_EQ(Strings().Load(std::string(300, 'n').c_str()), nullptr);

  // A null tag clears the stored tag, so untagged files load again.
  EXPECT_TRUE(Strings().SetLanguageTag(nullptr));
  EXPECT_STREQ(Strings().GetLanguageTag(), "");
  ASSERT_NE(Strings().Load("GameStrings"), nullptr);
  EXPECT_STREQ(Strings().GetString(0x1), "Start");
}

TEST_F(StringsTest, AnItalianConsoleStillLoadsTheUntaggedStrings) {
  Plat::Test::SetSystemSettings({.language = Plat::Sc::kLanguageItalian});
  BootWith({{"strings/GameStrings.sf", StringFile({{0x1, "Start"}})},
            {"strings/GameStrings_it.sf", StringFile({{0x1, "Inizia"}})}});
  EXPECT_EQ(Config::GetTerritory(), Config::territory_europe);
  // The console language is Italian only when asked with true; with false the answer is English,
  // whose tag is null, so the untagged file loads.
  EXPECT_EQ(Config::GetLanguage(true), Config::language_italian);
  EXPECT_EQ(Config::GetLanguage(false), Config::language_english);
  EXPECT_TRUE(Strings().SetLanguageTag(Strings::LanguageTag(Config::GetLanguage(false))));
  EXPECT_STREQ(Strings().GetLanguageTag(), "");
  ASSERT_NE(Strings().Load("GameStrings"), nullptr);
  EXPECT_STREQ(Strings().GetString(0x1), "Start");
}

TEST_F(StringsTest, GetStringTakesAnIdentifierOrAnIntegerAsTheChecksum) {
  BootWith({{"strings/A.sf", StringFile({{Crc::GenerateCRCFromString("menu_start"), "Start"},
                                         {0x00001234, "by number"},
                                         {0, "checksum zero"}})}});
  ASSERT_TRUE(Machine().RegisterModule(&Strings::STRINGMAN_Module));
  ASSERT_NE(Strings().Load("A"), nullptr);
  struct Case {
    const char* what;
    Qel::Variant argument;
    const char* text;
  };
  // Only an identifier or an integer serves as the key: 4660.0 equals 0x1234 but, being a number,
  // it reads as key 0, as the string does.
  const Case cases[] = {
      {"an identifier, any letter case", Call().Ident("MENU_Start"), "Start"},
      {"an integer", NativeCall::Int(0x1234), "by number"},
      {"a number", NativeCall::Number(4660.0f), "checksum zero"},
      {"a string", Call().String("menu_start"), "checksum zero"},
  };
  for (const Case& c : cases) {
    Qel::HBHandle<Qel::StringInterface> text;
    ASSERT_TRUE(Call()("string_man", "GetString", {c.argument}).Get(text)) << c.what;
    EXPECT_STREQ(text->Text(), c.text) << c.what;
  }
  // With no argument the native returns nil rather than a string.
  EXPECT_TRUE(Call()("string_man", "GetString").IsNil());
}

TEST_F(StringsTest, GetStringWidthIsZeroWithoutTheFont) {
  BootWith({});
  ASSERT_TRUE(Machine().RegisterModule(&Strings::STRINGMAN_Module));
  int width = -1;
  // No font is loaded, so the width is 0 for a named font and for a non-string argument alike.
  EXPECT_TRUE(Call()("string_man", "GetStringWidth", {Call().String("Start"), Call().Ident("font_14")}).Get(width));
  EXPECT_EQ(width, 0);
  EXPECT_TRUE(Call()("string_man", "GetStringWidth", {NativeCall::Int(3)}).Get(width));
  EXPECT_EQ(width, 0);
}

TEST_F(StringsTest, ShutdownUnloadsEverythingAndSetupMakesAnEmptyManager) {
  BootWith({{"strings/A.sf", StringFile({{0x20, "twenty"}})}});
  const size_t debug_before = DebugHeapUsed();
  Strings::Manager* manager = Strings::g_Manager;
  // A second Setup keeps the manager that exists; Shutdown clears g_Manager and frees the banks
  // and the cached missing text.
  EXPECT_TRUE(Strings::Manager::Setup());
  EXPECT_EQ(Strings::g_Manager, manager);
  ASSERT_NE(Strings().Load("A"), nullptr);
  Strings().GetString(0xBEEF);
  Strings::Manager::Shutdown();
  EXPECT_EQ(Strings::g_Manager, nullptr);
  EXPECT_EQ(DebugHeapUsed(), debug_before);
}

}  // namespace
