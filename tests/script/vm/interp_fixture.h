#pragma once
// A started machine with a script thread, on which tests load modules written for the
// assembler and run their functions: synchronously (Execute) or as the thread's entry
// (Start and Run). Values come back as the text the value printer's cells show
// (strings in double quotes, identifiers in single quotes); a run that raised an
// exception gives "! " and the exception's reason.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_thread.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace InterpTests {

// Images offered to imports, by module name, while a fixture lives.
inline std::map<std::string, std::vector<uint8_t>>*& ModuleFiles() {
  static std::map<std::string, std::vector<uint8_t>>* files = nullptr;
  return files;
}

inline Qel::ImageHandle LoadModuleFile(Qel::PHandle<Qel::MachineInterface> machine,
                                       const Qel::HBHandle<Qel::StringInterface>&,
                                       const Qel::HBHandle<Qel::StringInterface>& file,
                                       Qel::Handle<Qel::ThreadInterface>) {
  if (!ModuleFiles()) return {};
  const auto found = ModuleFiles()->find(file->Text());
  if (found == ModuleFiles()->end()) return {};
  return machine->LoadImage(found->second.data(), static_cast<uint32_t>(found->second.size()));
}

class ScriptTest : public testing::Test {
 protected:
  ScriptTest() {
    ModuleFiles() = &files_;
    machine_->SetImageLoader(&LoadModuleFile);
    thread_handle_ = machine_->NewThread("tester", 0);
    thread_ = static_cast<Qelvm::Thread*>(thread_handle_.Get());
  }
  ~ScriptTest() override { ModuleFiles() = nullptr; }

  // Offers the image of the source under the module name to imports.
  void AddModuleFile(const std::string& name, std::string_view source) {
    files_[name] = Support::AssembleScript(source);
  }
  // Imports the module; the test fails when it does not load.
  Qel::Handle<Qel::ModuleInterface> Load(const std::string& name, std::string_view source) {
    AddModuleFile(name, source);
    module_ = machine_->ImportModule(name.c_str(), thread_handle_);
    EXPECT_TRUE(module_) << "module " << name << " did not load";
    return module_;
  }
  // The module's namespace entry of the name; nil when there is none.
  Qelvm::Variant NamespaceValue(const Qel::Handle<Qel::ModuleInterface>& module,
                                const char* name) const {
    if (!module) return {};
    auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(module->NamespaceHandle()));
    int index = 0;
    const Qelvm::Entry* entry =
        names ? names->GetEntry(Support::IdentCell(*machine_, name), index) : nullptr;
    return entry ? entry->value : Qelvm::Variant();
  }
  Qel::HBHandle<Qel::FunctionInterface> Function(const char* name) const {
    const Qelvm::Variant value = NamespaceValue(module_, name);
    if (!value.Is(Qelvm::VType::Function)) return {};
    return Qel::HBHandle<Qel::FunctionInterface>(value.Payload());
  }
  // The function of the last loaded module run synchronously on the thread.
  std::string Call(const char* name, std::initializer_list<Qel::Variant> args = {}) {
    const auto function = Function(name);
    if (!function) return "<no function>";
    std::vector<Qel::Variant> cells(args);
    Qel::Params params{static_cast<int32_t>(cells.size()), cells.data()};
    machine_.ClearReports();
    const Qel::Variant result = thread_->Execute(function, &params);
    return Shown(result);
  }
  // A module "test" of the source; its function "f" run with the arguments.
  std::string Run(std::string_view source, std::initializer_list<Qel::Variant> args = {}) {
    std::string text = ".module \"scripts/test.q\"\n";
    text += source;
    if (!Load("test" + std::to_string(++modules_), text)) return "<not loaded>";
    return Call("f", args);
  }
  // The text a value shows; "! " and the reason after an exception.
  std::string Shown(const Qel::Variant& value) const {
    if (thread_->Error()) return "! " + LastReason();
    return Show(value);
  }
  static std::string Show(const Qelvm::Variant& value) {
    char text[256];
    int count = 0;
    if (!value.ToString(text, sizeof(text), true, count)) return "<no text>";
    return std::string(text, static_cast<size_t>(count));
  }
  // The reason line of the last exception the machine handled; "" without one.
  std::string LastReason() const {
    const std::string report = LastReport();
    return report.substr(0, report.find('\n'));
  }
  std::string LastReport() const {
    return machine_.Reports().empty() ? "" : machine_.Reports().back().message;
  }

  Qelvm::Thread& Thread() const { return *thread_; }

  Support::VmMachine machine_;
  std::map<std::string, std::vector<uint8_t>> files_;
  Qel::Handle<Qel::ModuleInterface> module_;
  Qel::Handle<Qel::ThreadInterface> thread_handle_;
  Qelvm::Thread* thread_ = nullptr;
  int modules_ = 0;
};

}  // namespace InterpTests
