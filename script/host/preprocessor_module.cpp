/*
 * Answers the "preprocessor" module's build questions with constants fixed in the table, one
 * s_build_is instantiation per answer. Language and territory are forwarded to the Config
 * functions and answered as ints.
 */
#include "script/host/preprocessor_module.h"

#include "core/config.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"

namespace Config {

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;

template <bool Answer>
void s_build_is(Handle<ThreadInterface>, Params*, Variant& result) {
  // The answer is fixed when the table is built; nothing is asked at run time.
  result = Answer;
}

void s_get_language(Handle<ThreadInterface>, Params* params, Variant& result) {
  const bool console = Qel::Builtin::ArgumentOr(params, 0, false);
  result = static_cast<int>(GetLanguage(console));
}

void s_get_territory(Handle<ThreadInterface>, Params*, Variant& result) {
  result = static_cast<int>(GetTerritory());
}

// Made on the host's machine, so a call from code, with no thread, answers too.
void s_get_platform(Handle<ThreadInterface>, Params*, Variant& result) {
  // With no manager, the result is left as the caller passed it.
  if (Script::g_Manager != nullptr) result = Script::g_Manager->GetIdent("wii");
}

}  // namespace

const Qel::NativeFunctionInfo s_preprocessor_function_table[] = {
    {"IfDefDebug", &s_build_is<false>, 0},
    {"IfdefOptFinal", &s_build_is<true>, 0},
    {"IfdefOptRelease", &s_build_is<false>, 0},
    {"IfdefOptDbgModule", &s_build_is<false>, 0},
    {"GetLanguage", &s_get_language, 0},
    {"GetTerritory", &s_get_territory, 0},
    {"GetPlatform", &s_get_platform, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller PREPROCESSOR_Module("preprocessor", s_preprocessor_function_table);

}  // namespace Config
