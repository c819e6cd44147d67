/*
 * Exercises how the machine creates, imports, loads and releases script modules, how installers
 * bind native functions and see install events, and the limits on module names and pool sizes. The
 * hooks the machine calls are plain functions, so they write to a shared Record through s_record,
 * which the Modules fixture points at its own record for the life of each test. The fixture
 * installs image_loader, which serves images assembled from script text by add_file and records
 * every file it is asked for. Tests compare that record and the machine's reported messages
 * against the expected loads, install actions and native calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_module.h"
#include "script/vm/qelvm_module_bank.h"
#include "script/vm/qelvm_module_file_names.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_thread.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

using Qel::Handle;
using Qel::ModuleInterface;
using Qelvm::Variant;
using Strings = std::vector<std::string>;
namespace VType = Qelvm::VType;

// What the hooks and handlers below saw; they are plain functions, so they report here.
struct Record {
  // Maps a file name to the assembled image bytes that image_loader hands to the machine.
  std::map<std::string, std::vector<uint8_t>> files;
  // Every file name image_loader was asked for, in order, whether or not it was found.
  std::vector<std::string> loads;
  // One "module name:action number" entry per install handler call, in call order.
  std::vector<std::string> actions;
  int native_calls = 0;
  // The module the watched function reports while a native runs.
  const Qelvm::FunctionObject* watched = nullptr;
  uint32_t module_seen = 0;
  // The install handler's answer to each action.
  bool answer[4] = {true, true, true, true};
  // When set, the handler runs a collection on this machine while a module is being deleted and
  // keeps the result in collected_in_handler; -1 means no such collection ran.
  Qelvm::Machine* collect_in_handler = nullptr;
  int collected_in_handler = -1;
};
// The fixture points this at its record in its constructor and clears it in its destructor, so the
// plain hooks below work only while a Modules test is running.
Record* s_record = nullptr;

Qel::ImageHandle image_loader(Qel::PHandle<Qel::MachineInterface> machine,
                              const Qel::HBHandle<Qel::StringInterface>&,
                              const Qel::HBHandle<Qel::StringInterface>& file,
                              Qel::Handle<Qel::ThreadInterface>) {
  // The name is recorded before the lookup, so a failed lookup still shows up in loads.
  s_record->loads.push_back(file->Text());
  const auto found = s_record->files.find(file->Text());
  // An empty image handle makes the import fail; the bytes stay owned by the record's map while
  // the machine reads them.
  if (found == s_record->files.end()) return {};
  std::vector<uint8_t>& bytes = found->second;
  return machine->LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

xbool handler(Handle<ModuleInterface> module, Qel::InstallAction action) {
  // Each action is stored as its number; e.g. an import that succeeds shows as "kitchen:0",
  // "kitchen:1", "kitchen:2".
  s_record->actions.push_back(std::string(module->Name()->Text()) + ":" + std::to_string(action));
  if (action == Qel::ModuleDeleting && s_record->collect_in_handler) {
    s_record->collected_in_handler = s_record->collect_in_handler->CollectGarbage(0);
  }
  // The action indexes the four-entry answer table, so clearing an entry makes the handler refuse
  // that action.
  return s_record->answer[action];
}

void cook(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant& result) {
  ++s_record->native_calls;
  // Reading ModuleId during the call shows which module the function runs as at that moment, not
  // the one it was loaded into.
  if (s_record->watched) s_record->module_seen = s_record->watched->ModuleId();
  result = 7;
}
void serve(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant& result) { result = 8; }

// cook is declared native with no body, so only a native table can give it code; taste is private
// and holds salt as a nested function.
constexpr const char* kKitchen = R"(
.module "scripts/kitchen.q"
.function cook native
.end
.function serve
  push_nil
  return
.end
.function taste private
  push_nil
  return
  .function salt
    push_nil
    return
  .end
.end
)";

class Modules : public ::testing::Test {
 protected:
  Modules() {
    s_record = &record_;
    machine_->SetImageLoader(&image_loader);
  }
  ~Modules() override { s_record = nullptr; }

  void add_file(const char* name, const char* source) {
    // The bytes are stored under the name, which the loader matches exactly against the file name
    // it is asked for.
    record_.files[name] = Support::AssembleScript(source);
  }
  Handle<ModuleInterface> import(const char* name) { return machine_->ImportModule(name, {}); }
  // The namespace entry of the name; nil when there is none.
  Variant entry(const Handle<ModuleInterface>& module, const char* name) {
    auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(module->NamespaceHandle()));
    int index = 0;
    const Qelvm::Entry* found = names->GetEntry(Support::IdentCell(*machine_, name), index);
    return found ? found->value : Variant();
  }
  Qelvm::FunctionObject* function(const Handle<ModuleInterface>& module, const char* name) {
    const Variant value = entry(module, name);
    // Null when the name is missing or holds a non-function value, so tests can check both cases
    // through one call.
    return value.Is(VType::Function) ? static_cast<Qelvm::FunctionObject*>(value.Referent())
                                     : nullptr;
  }

  // record_ comes before machine_, so it is constructed first and destroyed after the machine.
  Record record_;
  Support::VmMachine machine_;
};

TEST_F(Modules, AnImportedModuleIsLoadedOnceAndFoundAfterwards) {
  add_file("kitchen", kKitchen);
  const Qel::ModuleInstaller installer("kitchen", &handler, "kitchen");
  ASSERT_TRUE(machine_->RegisterModule(&installer));

  const Handle<ModuleInterface> first = import("kitchen");
  // Module names are matched without regard to case, so the second import finds the first module
  // and loads nothing more.
  const Handle<ModuleInterface> second = import("KITCHEN");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(record_.loads, Strings{"kitchen"});
  EXPECT_EQ(record_.actions, (Strings{"kitchen:0", "kitchen:1", "kitchen:2"}));
  EXPECT_EQ(machine_->FindModule("Kitchen").Get(), first.Get());
  EXPECT_EQ(machine_->NumModules(), 1);
  EXPECT_EQ(machine_->GetModule(0).Get(), first.Get());
}

// The body calls the native the module's installer binds before the body runs.
constexpr const char* kThread = R"(
.module "scripts/thread.q"
.body
  push_data 'cook'
  push_nil
  push_int 0
  call
  push_nil
  return
.end
.function UpdateThreads
  push_nil
  return
.end
)";

TEST_F(Modules, ImportingThreadTwiceGivesOneModuleWhoseBodyRanOnce) {
  add_file("thread", kThread);
  // Native tables end at the row whose name and function are null.
  const Qel::NativeFunctionInfo natives[] = {{"cook", &cook, 0}, {nullptr, nullptr, 0}};
  const Qel::ModuleInstaller installer("thread", natives, "thread");
  ASSERT_TRUE(machine_->RegisterModule(&installer));
  const Qel::Handle<Qel::ThreadInterface> thread = machine_->NewThread("importer", 0);

  // The first import runs the body, which calls cook; the second import, without a thread, returns
  // the same module without running it again.
  const Handle<ModuleInterface> first = machine_->ImportModule("thread", thread);
  const Handle<ModuleInterface> second = machine_->ImportModule("thread", {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(record_.native_calls, 1);
  EXPECT_FALSE(thread->Error());
  EXPECT_NE(function(first, "UpdateThreads"), nullptr);
  EXPECT_TRUE(machine_.Messages().empty());
}

TEST_F(Modules, LoadingPutsTopLevelFunctionsInTheNamespaceAndNestsTheirChildren) {
  add_file("kitchen", kKitchen);
  const Handle<ModuleInterface> module = import("kitchen");
  ASSERT_TRUE(module);

  Qelvm::FunctionObject* serve_function = function(module, "serve");
  Qelvm::FunctionObject* taste = function(module, "taste");
  ASSERT_TRUE(serve_function && taste);
  // salt is only reachable as taste's child, its full name joining parent and child with a dot.
  EXPECT_FALSE(entry(module, "salt").Is(VType::Function));
  EXPECT_TRUE(entry(module, "taste").IsPrivate());
  EXPECT_FALSE(entry(module, "serve").IsPrivate());
  EXPECT_EQ(serve_function->ModuleId(), module->FixedId());
  EXPECT_EQ(serve_function->Fullname()->Text(), std::string("kitchen:serve"));
  ASSERT_EQ(taste->ChildCount(), 1);
  EXPECT_EQ(taste->GetChildFunction(0)->Fullname()->Text(), std::string("kitchen:taste.salt"));
  // A function declared native in the script is native in the namespace even with no installer
  // table bound.
  EXPECT_TRUE(function(module, "cook")->IsNative());
}

TEST_F(Modules, ANativeTableFillsDeclaredNativesAndSkipsCollidingRows) {
  add_file("kitchen", kKitchen);
  // Of these rows, only price clashes with the module made below, because a variable of that name
  // is added there first.
  const Qel::NativeFunctionInfo natives[] = {{"cook", &cook, 0},
                                             {"serve", &serve, 0},
                                             {"price", &serve, 0},
                                             {"plate", &serve, Qel::NativeFlag::Private},
                                             {nullptr, nullptr, 0}};
  const Qel::ModuleInstaller installer("kitchen", natives);
  ASSERT_TRUE(machine_->RegisterModule(&installer, "kitchen"));
  // A variable the scripts would have declared.
  {
    // The handle is dropped at the end of the block, but no collection runs, so FindModule still
    // finds the module.
    const Handle<ModuleInterface> made = machine_->NewModule("kitchen", {});
    auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(made->NamespaceHandle()));
    Qel::Variant price;
    price = 3;
    ASSERT_TRUE(names->AddValueByIdentString("price", price, false, false));
  }
  const Handle<ModuleInterface> module = machine_->FindModule("kitchen");
  machine_.ClearReports();
  // The call returns false because the price row could not be bound, yet cook and plate are bound,
  // as the checks below show.
  EXPECT_FALSE(module->BindNativeFunctions(natives));

  EXPECT_EQ(function(module, "cook")->NativeFunction(), &cook);
  EXPECT_EQ(machine_.Messages(), Strings{"Native function name 'price' collides with existing "
                                         "item in module kitchen"});
  EXPECT_EQ(function(module, "plate")->NativeFunction(), &serve);
  EXPECT_TRUE(function(module, "plate")->IsPrivate());

  machine_.ClearReports();
  // Loading the image binds the table again once the script's functions exist: serve then holds
  // the script's function with no native, and serve and price are each reported, in table order.
  ASSERT_TRUE(module->Load(
      Qel::ImageHandle(machine_->LoadImage(record_.files["kitchen"].data(),
                                           static_cast<uint32_t>(record_.files["kitchen"].size()))),
      {}));
  EXPECT_EQ(function(module, "cook")->NativeFunction(), &cook);
  EXPECT_EQ(function(module, "serve")->NativeFunction(), nullptr);
  EXPECT_EQ(machine_.Messages(),
            (Strings{"Function 'serve' already defined as a non-native function in module kitchen",
                     "Native function name 'price' collides with existing item in module "
                     "kitchen"}));
}

TEST_F(Modules, AModuleWithoutAFileIsMadeOfItsNativesAlone) {
  const Qel::NativeFunctionInfo natives[] = {{"cook", &cook, 0}, {nullptr, nullptr, 0}};
  const Qel::NativeFunctionInfo pans[] = {{"heat", &serve, 0}, {nullptr, nullptr, 0}};
  const Qel::NativeInfo info[] = {{nullptr, natives}, {"Pan", pans}, {nullptr, nullptr}};
  // The cast picks the constructor overload that takes a native table; the module's natives come
  // from info instead.
  Qel::ModuleInstaller installer("qel:kitchen",
                                 static_cast<const Qel::NativeFunctionInfo*>(nullptr));
  installer.info = info;
  ASSERT_TRUE(machine_->RegisterModule(&installer));

  const Handle<ModuleInterface> module = import("qel:kitchen");
  ASSERT_TRUE(module);
  EXPECT_TRUE(record_.loads.empty());
  ASSERT_NE(function(module, "cook"), nullptr);
  // Only the row with a null name binds into the module's namespace, so heat from the "Pan" row
  // does not appear there.
  EXPECT_EQ(function(module, "heat"), nullptr);
  EXPECT_EQ(module->GetNativeInfo(), info);

  const Qel::Variant result =
      module->Execute(Qel::HBHandle<Qel::FunctionInterface>(entry(module, "cook").Payload()),
                      static_cast<Qel::Params*>(nullptr), {});
  int value = 0;
  EXPECT_TRUE(result.Get(value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(record_.native_calls, 1);
}

TEST_F(Modules, InstallHandlersCanRefuseTheModuleOrItsImage) {
  add_file("kitchen", kKitchen);
  const Qel::ModuleInstaller installer("kitchen", &handler, "kitchen");
  ASSERT_TRUE(machine_->RegisterModule(&installer));

  record_.answer[Qel::ModuleCreated] = false;
  // Refusing creation stops both import and NewModule before the image loader is asked for
  // anything.
  EXPECT_FALSE(import("kitchen"));
  EXPECT_FALSE(machine_->NewModule("kitchen", {}));
  EXPECT_TRUE(record_.loads.empty());

  record_.answer[Qel::ModuleCreated] = true;
  record_.answer[Qel::ImageLoading] = false;
  const Handle<ModuleInterface> module = machine_->NewModule("kitchen", {});
  ASSERT_TRUE(module);
  EXPECT_FALSE(
      module->Load(machine_->LoadImage(record_.files["kitchen"].data(),
                                       static_cast<uint32_t>(record_.files["kitchen"].size())),
                   {}));
  EXPECT_EQ(function(module, "serve"), nullptr);
  // Two refused creations, then one accepted creation and the refused image load.
  EXPECT_EQ(record_.actions, (Strings{"kitchen:0", "kitchen:0", "kitchen:0", "kitchen:1"}));
}

TEST_F(Modules, AFailedImportLeavesNoModuleBehindAndTheNextImportTriesAgain) {
  // The failed import leaves no findable module, so the next import asks the loader again.
  EXPECT_FALSE(import("pantry"));
  EXPECT_FALSE(machine_->FindModule("pantry"));
  EXPECT_EQ(machine_->NumModules(), 0);

  add_file("pantry", kKitchen);
  const Handle<ModuleInterface> module = import("pantry");
  ASSERT_TRUE(module);
  EXPECT_EQ(record_.loads, (Strings{"pantry", "pantry"}));
  EXPECT_NE(function(module, "serve"), nullptr);

  // The retired module goes with the next collection.
  EXPECT_EQ(machine_->Modules()->ModulesInUse(), 2u);
  machine_->CollectGarbage(0);
  EXPECT_EQ(machine_->Modules()->ModulesInUse(), 1u);
}

TEST_F(Modules, WithoutAnImageLoaderAnImportRaisesAndFails) {
  machine_->SetImageLoader(nullptr);
  EXPECT_FALSE(import("kitchen"));
  // The message names both the module and the file it would have been loaded from.
  EXPECT_EQ(machine_.Messages(), Strings{"ModuleLoader: No image loader present to load module "
                                         "kitchen from file \"kitchen\""});
}

TEST_F(Modules, FileNamesThatLeaveTheScriptsFolderAreRefusedBeforeTheImageLoader) {
  for (const char* name : {"../secret", "ui/../../menu", "/etc/passwd", "a\\b", "c:menu"}) {
    machine_.ClearReports();
    EXPECT_FALSE(import(name)) << name;
    // Each refused name raises exactly one message, and loads stays empty, so the image loader is
    // never reached.
    EXPECT_EQ(machine_.Messages().size(), 1u) << name;
  }
  EXPECT_TRUE(record_.loads.empty());
  EXPECT_EQ(machine_->NumModules(), 0);
}

TEST(ModuleFileNames, OnlyNamesThatStayInsideTheScriptFolderPass) {
  // "ui/../menu" and "kitchen|recipes" pass, while "..", "../menu", "ui/..", a leading "/" or "|",
  // a second "|", empty or trailing segments, spaces, tabs, backslashes and colons are refused.
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"thread", true},          {"UserData/chef_01", true},
      {"ui/./menu", true},       {"mini-games/knife", true},
      {"ui/../menu", true},      {"kitchen|recipes", true},
      {"..", false},             {"../menu", false},
      {"ui/../../menu", false},  {"ui/..", false},
      {"kitchen|../x", false},   {"|recipes", false},
      {"a|b|c", false},          {"a//b", false},
      {"ui/", false},            {"/abs", false},
      {"", false},               {nullptr, false},
      {"a b", false},            {"tab\t", false},
      {"c:\\x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Qel::IsSafeModuleFileName(c.name), c.safe) << (c.name ? c.name : "null");
  }
  // A name of exactly kMaxModuleFileName characters passes and one more character fails.
  EXPECT_TRUE(Qel::IsSafeModuleFileName(std::string(Qel::kMaxModuleFileName, 'a').c_str()));
  EXPECT_FALSE(Qel::IsSafeModuleFileName(std::string(Qel::kMaxModuleFileName + 1, 'a').c_str()));
}

TEST_F(Modules, InstallersAreOneNameInAnyCaseAndComeBackToThePool) {
  Support::VmMachine small(false);
  // A pool of two installers fills with just two registrations, so the third distinct name is
  // refused.
  small->SetMaxModuleInstallers(2);
  ASSERT_TRUE(small->Init());

  const Qel::ModuleInstaller a("Kitchen", &handler), b("KITCHEN", &handler), c("pantry", &handler),
      d("cellar", &handler);
  EXPECT_TRUE(small->RegisterModule(&a));
  // "KITCHEN" differs from "Kitchen" only in case, so it counts as the same installer and is
  // refused.
  EXPECT_FALSE(small->RegisterModule(&b));
  EXPECT_TRUE(small->RegisterModule(&c));
  EXPECT_FALSE(small->RegisterModule(&d));
  EXPECT_EQ(small.Messages(),
            (Strings{"Installer \"KITCHEN\" already registered",
                     "No more installers avaiable. Increase installer pool size with "
                     "SetMaxInstallers()"}));
  // Unregistering by name also ignores case and returns the slot to the pool, so d now fits.
  small->UnregisterModule("kitchen");
  EXPECT_TRUE(small->RegisterModule(&d));
  EXPECT_EQ(small->Installers().Count(), 2);
  small->UnregisterAllModules();
  EXPECT_EQ(small->Installers().Count(), 0);
}

TEST_F(Modules, UnregisteringAnInstallerDetachesItsModules) {
  const Qel::ModuleInstaller first("kitchen", &handler), second("pantry", &handler);
  ASSERT_TRUE(machine_->RegisterModule(&first, nullptr));
  Handle<ModuleInterface> module = machine_->NewModule("kitchen", {});
  ASSERT_TRUE(module);
  // The module outlives its installer but no longer points to it.
  machine_->UnregisterModule(&first);
  EXPECT_EQ(static_cast<Qelvm::Module*>(module.Get())->GetInstaller(), nullptr);

  // The record goes to the next installer; the old module must not hear its handler.
  ASSERT_TRUE(machine_->RegisterModule(&second, nullptr));
  // Only handler calls from the release and collection below can show up after this.
  record_.actions.clear();
  module.Release();
  machine_->CollectGarbage(0);
  EXPECT_TRUE(record_.actions.empty());
  EXPECT_FALSE(machine_->FindModule("kitchen"));
}

TEST_F(Modules, ExecuteRunsOnTheMachineThreadAsAFunctionOfTheModule) {
  const Qel::NativeFunctionInfo natives[] = {{"cook", &cook, 0}, {nullptr, nullptr, 0}};
  const Qel::ModuleInstaller installer("kitchen", natives);
  ASSERT_TRUE(machine_->RegisterModule(&installer));
  const Handle<ModuleInterface> kitchen = import("kitchen");
  const Handle<ModuleInterface> pantry = machine_->NewModule("pantry", {});
  ASSERT_TRUE(kitchen && pantry);

  const Qel::HBHandle<Qel::FunctionInterface> cook_function(entry(kitchen, "cook").Payload());
  record_.watched = static_cast<Qelvm::FunctionObject*>(cook_function.Get());
  // Executing through pantry makes cook run as a function of pantry, as module_seen shows.
  const Qel::Variant result =
      pantry->Execute(cook_function, static_cast<Qel::Params*>(nullptr), {});
  int value = 0;
  EXPECT_TRUE(result.Get(value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(record_.module_seen, pantry->FixedId());
  // Restored after the call.
  EXPECT_EQ(static_cast<Qelvm::FunctionObject*>(cook_function.Get())->ModuleId(),
            kitchen->FixedId());
}

TEST_F(Modules, ModuleValuesRoundTripThroughHostVariants) {
  const Handle<ModuleInterface> module = machine_->NewModule("kitchen", {});
  // held is read first so the check below measures only the reference taken by the variant.
  const uint16_t held = module->RefCount();
  Qel::Variant value;
  value = module;
  EXPECT_EQ(value.Tag(), Qelvm::VTag::Module);
  EXPECT_EQ(module->RefCount(), held + 1);
  Handle<ModuleInterface> back;
  EXPECT_TRUE(value.Get(back));
  EXPECT_EQ(back.Get(), module.Get());
  Qel::HBHandle<Qel::StringInterface> not_a_string;
  // Reading into a different handle type fails rather than converting.
  EXPECT_FALSE(value.Get(not_a_string));
  value.MakeNil();
  EXPECT_FALSE(value.Get(back));
  EXPECT_EQ(back.Get(), module.Get()) << "a failed read leaves the output alone";
}

TEST_F(Modules, MembersAreReadByNameAndType) {
  const Handle<ModuleInterface> module = machine_->NewModule("options", {});
  auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(module->NamespaceHandle()));
  Qel::Variant value;
  value = 250;
  names->AddValueByIdentString("limit", value, false, false);
  value = machine_->NewQelvmStruct(1, nullptr);
  names->AddValueByIdentString("overrides", value, false, false);

  int limit = 0;
  // Names are matched without regard to case, so "LIMIT" reads the "limit" entry.
  EXPECT_TRUE(module->Get("LIMIT", limit));
  EXPECT_EQ(limit, 250);
  Qel::HBHandle<Qel::StructInterface> overrides;
  EXPECT_TRUE(module->Get(machine_->GetIdent("overrides"), overrides));
  EXPECT_EQ(overrides.GetHandle(), value.Payload());
  // A value of another type than the requested output fails to read.
  EXPECT_FALSE(module->Get("limit", overrides));
  EXPECT_FALSE(module->Get("missing", limit));
  EXPECT_FALSE(module->Get(static_cast<const char*>(nullptr), limit));
}

TEST_F(Modules, NamesMustBeValidAndTheModulePoolIsLimited) {
  EXPECT_FALSE(machine_->NewModule("  ", {}));
  EXPECT_EQ(machine_.Messages(), Strings{"Qelvm::MakeModule(): Must pass a valid name"});

  Support::VmMachine small(false);
  small->SetMaxModules(2);
  ASSERT_TRUE(small->Init());
  Handle<ModuleInterface> kept = small->NewModule("a", {});
  EXPECT_TRUE(small->NewModule("b", {}));
  // The pool is full of held and unheld modules: a collection frees "b".
  EXPECT_TRUE(small->NewModule("c", {}));
  EXPECT_EQ(small->NumGarbageCollections(), 1u);
  Handle<ModuleInterface> c = small->FindModule("c");
  // Now "a" and "c" are both held, so nothing can be freed and "d" fails with two messages.
  EXPECT_FALSE(small->NewModule("d", {}));
  EXPECT_EQ(small.Messages(),
            (Strings{"No more modules avaiable. Increase module pool size with SetMaxModules()",
                     "Failed to allocate new module."}));
}

TEST(ModulePools, PoolsThatCannotBeHadFailStartUp) {
  // A pool of 0x7FFFFFFF, printed as 2147483647, cannot be created, so Init fails and the machine
  // stays uninitialised.
  for (const bool modules : {true, false}) {
    Support::VmMachine machine(false);
    if (modules) {
      machine->SetMaxModules(0x7FFFFFFF);
    } else {
      machine->SetMaxModuleInstallers(0x7FFFFFFF);
    }
    EXPECT_FALSE(machine->Init());
    EXPECT_FALSE(machine->IsInitialised());
    EXPECT_EQ(machine.Messages(),
              Strings{modules ? "failed to create module pool of 2147483647 modules"
                              : "failed to create installer pool of 2147483647 installers"});
  }
}

TEST_F(Modules, OperationsBeforeInitAreRefused) {
  Support::VmMachine idle(false);
  const Qel::ModuleInstaller installer("kitchen", &handler);
  EXPECT_FALSE(idle->RegisterModule(&installer));
  EXPECT_FALSE(idle->NewModule("kitchen", {}));
  EXPECT_FALSE(idle->ImportModule("kitchen", {}));
  EXPECT_FALSE(idle->FindModule("kitchen"));
  // FindModule and CollectGarbage give no message, which is why only three messages are expected.
  EXPECT_EQ(idle->CollectGarbage(0), 0);
  EXPECT_EQ(idle.Messages(),
            (Strings{"Qel::MachineInterface::RegisterModule() must be called *after* "
                     "Qel::MachineInterface::Init()",
                     "Qel::MachineInterface::NewModule() must be called *after* "
                     "Qel::MachineInterface::Init()",
                     "Qel::MachineInterface::ImportModule() must be called *after* "
                     "Qel::MachineInterface::Init()"}));
}

TEST_F(Modules, ExpressionsBecomeFunctionsOfNoModule) {
  std::vector<uint8_t> bytes = Support::AssembleScript(".expression\n  push_int 1\n  return\n");
  const Qel::HBHandle<Qelvm::FunctionObject> expression(
      machine_->LoadExpression(bytes.data(), static_cast<uint32_t>(bytes.size())).GetHandle());
  ASSERT_TRUE(expression);
  // An expression image becomes a function named "<expr>" with the Expression flag and module id
  // 0, outside every module.
  EXPECT_EQ(expression->NameText(), std::string("<expr>"));
  EXPECT_TRUE(expression->Flags() & Qelvm::FunctionFlag::Expression);
  EXPECT_EQ(expression->ModuleId(), 0u);
  EXPECT_GT(expression->CodeSize(), 0u);

  EXPECT_FALSE(machine_->LoadExpression(Qel::ImageHandle()));
  std::vector<uint8_t> module = Support::AssembleScript(kKitchen);
  // A module image is refused, as is an empty image handle, each with its own message.
  EXPECT_FALSE(machine_->LoadExpression(module.data(), static_cast<uint32_t>(module.size())));
  EXPECT_EQ(machine_.Messages(), (Strings{"LoadExpression: No image passed",
                                          "LoadExpression: image is not an expression image"}));
}

}  // namespace
