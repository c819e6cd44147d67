// The "preprocessor" natives: the build configuration scripts see, and the territory,
// language and platform, answered from the configuration start-up stored.

#include "script/host/preprocessor_module.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "core/crc.h"
#include "script/vm/qel_string.h"
#include "tests/support/native_call.h"
#include "tests/support/script_host.h"
#include "tests/support/vm_machine.h"

namespace {

using Support::NativeCall;

class PreprocessorModule : public testing::Test {
 protected:
  PreprocessorModule() { EXPECT_TRUE(machine_->RegisterModule(&Config::PREPROCESSOR_Module)); }
  // The configuration is the program's own: leave it as it was found.
  ~PreprocessorModule() override {
    Config::SetTerritory(territory_);
    Config::SetLanguage(language_);
  }

  Qel::Variant Ask(const char* name, std::vector<Qel::Variant> args = {}) {
    return call_("preprocessor", name, std::move(args));
  }
  // The integer an answer carries, as the checksum it stands for; 0 for anything else.
  uint32_t Identifier(const char* name, std::vector<Qel::Variant> args = {}) {
    const Qel::Variant result = Ask(name, std::move(args));
    EXPECT_TRUE(result.Is(Qelvm::VType::Integer)) << name << ": " << Support::Describe(result);
    return result.Is(Qelvm::VType::Integer) ? result.Payload() : 0;
  }

  const Config::Territory territory_ = Config::GetTerritory();
  const Config::Language language_ = Config::GetLanguage(true);
  Support::VmMachine machine_;
  NativeCall call_{*machine_};
};

TEST_F(PreprocessorModule, TellsScriptsTheyRunInTheFinalBuild) {
  const struct {
    const char* name;
    bool answer;
  } rows[] = {
      {"IfDefDebug", false},
      {"IfdefOptFinal", true},
      {"IfdefOptRelease", false},
      {"IfdefOptDbgModule", false},
  };
  for (const auto& row : rows) {
    const Qel::Variant result = Ask(row.name, {NativeCall::Bool(!row.answer)});
    bool answer = !row.answer;
    EXPECT_TRUE(result.Get(answer)) << row.name << ": " << Support::Describe(result);
    EXPECT_EQ(answer, row.answer) << row.name;
  }
}

TEST_F(PreprocessorModule, LanguageIsEnglishUnlessTheConsoleLanguageIsAskedFor) {
  Config::SetLanguage(Config::language_french);
  EXPECT_EQ(Identifier("GetLanguage"), 0xD37CFDFFu);
  EXPECT_EQ(Identifier("GetLanguage", {NativeCall::Bool(true)}), 0x508A31A1u);
  EXPECT_EQ(Identifier("GetLanguage", {NativeCall::Bool(false)}), Config::language_english);
  // Only a boolean asks for the console's language.
  EXPECT_EQ(Identifier("GetLanguage", {NativeCall::Int(1)}), Config::language_english);
  EXPECT_EQ(Identifier("GetLanguage", {call_.Ident("true")}), Config::language_english);
}

TEST_F(PreprocessorModule, TerritoryIsTheOneStored) {
  Config::SetTerritory(Config::territory_europe);
  EXPECT_EQ(Identifier("GetTerritory"), Crc::GenerateCRCFromString("europe"));
  Config::SetTerritory(Config::territory_north_america);
  EXPECT_EQ(Identifier("GetTerritory", {NativeCall::Bool(true)}), Crc::GenerateCRCFromString("north_america"));
}

// The platform is made on the host's machine: a script thread and code calling with no
// thread at all get the same identifier.
class PreprocessorPlatform : public Support::ScriptHostTest {};

TEST_F(PreprocessorPlatform, IsTheHostsIdentifierWiiWithOrWithoutAThread) {
  WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(Machine().RegisterModule(&Config::PREPROCESSOR_Module));
  const Qel::NativeFunctionInfo* row = Config::s_preprocessor_function_table;
  while (row->name != nullptr && std::strcmp(row->name, "GetPlatform") != 0) ++row;
  ASSERT_NE(row->function, nullptr);

  Qel::Variant from_code;
  Qel::Params none;
  row->function(Qel::Handle<Qel::ThreadInterface>(), &none, from_code);
  const Qel::Variant from_script = NativeCall(Machine())("preprocessor", "GetPlatform");
  for (const Qel::Variant& result : {from_code, from_script}) {
    Qel::HBHandle<Qel::IdentInterface> ident;
    ASSERT_TRUE(result.Get(ident) && ident) << Support::Describe(result);
    EXPECT_STREQ(ident->Text(), "wii");
    EXPECT_EQ(ident.GetHandle(), Host().GetIdent("WII").GetHandle());
  }
}

}  // namespace
