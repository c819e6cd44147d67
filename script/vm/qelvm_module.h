#pragma once
// The machine's module object: an item of the machine's module pool, named by a string
// and its identifier, with a namespace struct on the item heap, the native tables it
// took from its installer, and its places in the module bank (a hash bucket and the list
// of all modules in creation order).

#include <cstdint>

#include "script/vm/qel_module_interface.h"

namespace Qelvm {

class FunctionObject;
class IdentObject;
class ModuleBank;
class Thread;
struct Installer;

class Module final : public Qel::ModuleInterface {
 public:
  void Delete() override;
  Qel::HBHandle<StringObject> Name() const override { return name_; }
  void SetNativeInfo(const Qel::NativeInfo* table) override { native_info_ = table; }
  void SetNativeFunctions(const Qel::NativeFunctionInfo* table) override {
    native_functions_ = table;
  }
  const Qel::NativeInfo* GetNativeInfo() const override { return native_info_; }
  const Qel::NativeFunctionInfo* GetNativeFunctionInfo() const override {
    return native_functions_;
  }
  xbool BindNativeFunctions(const Qel::NativeFunctionInfo* table) override;
  xbool Load(void* memory, uint32_t size, Qel::Handle<Qel::ThreadInterface> thread) override;
  xbool Load(const Qel::ImageHandle& image, Qel::Handle<Qel::ThreadInterface> thread) override;
  Qel::Variant Execute(const Qel::HBHandle<Qel::FunctionInterface>& function, Qel::Params* params,
                       Qel::Handle<Qel::ThreadInterface> thread) override;
  Qel::Variant Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                       const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                       Qel::Handle<Qel::ThreadInterface> thread) override;
  // The module object and what its namespace holds.
  unsigned MemoryUsed() const override;

  // The collector's hooks: marking spreads into the namespace once per collection.
  void Mark() override;
  bool IsMarked() const { return mark_ != 0; }
  void ClearMark() { mark_ = 0; }
  bool IsGarbage() const override { return mark_ == 0; }
  bool References(const Qelvm::Variant& target) override;
  void ClearSearchMemo() { visited_ = found_ = false; }

  const char* NameText() const override;
  uint32_t NameHandle() const override { return name_.GetHandle(); }
  const Qel::NativeInfo* NativeInfoTable() const override { return native_info_; }
  uint32_t IdentHandle() const { return ident_.GetHandle(); }
  // The installer the module took its tables from; null when none is attached.
  Installer* GetInstaller() const { return installer_; }
  // Takes the installer's tables.
  void AttachInstaller(Installer* installer);
  void ForgetInstaller() { installer_ = nullptr; }
  // Asks the installer's handler, when there is one; true without one.
  bool CallInstallHandler(Qel::InstallAction action);
  // Gives the module a fresh empty namespace when its own is gone; false when none could
  // be made.
  bool EnsureNamespace(Thread* thread);
  // Enters the function into the namespace under its name, replacing an entry of that
  // name.
  bool AddFunction(uint32_t function, Thread* thread);

 private:
  friend class ModuleBank;

  Module(Machine* machine, ModuleBank* bank) : ModuleInterface(machine), bank_(bank) {}
  ~Module() override = default;

  // One native table into the namespace; false when a row collided.
  bool bind_table(const Qel::NativeFunctionInfo* table);
  // Creates the image's functions into the array and the namespace.
  void load_functions(const Qel::ImageInterface& image, uint32_t array, Thread* thread);
  void run_body(uint32_t array, Thread* thread);
  Qel::Variant execute(const Qel::HBHandle<Qel::FunctionInterface>& function, Qel::Params* params,
                       const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                       Qel::Handle<Qel::ThreadInterface> thread);

  ModuleBank* bank_;
  Qel::HBHandle<StringObject> name_;
  Qel::HBHandle<IdentObject> ident_;
  Installer* installer_ = nullptr;
  const Qel::NativeInfo* native_info_ = nullptr;
  const Qel::NativeFunctionInfo* native_functions_ = nullptr;
  uint32_t mark_ = 0;
  // The memo of a dependents search.
  bool visited_ = false;
  bool found_ = false;
  // The bank's links: the hash bucket, and the list of all modules.
  Module* bucket_next_ = nullptr;
  Module* next_ = nullptr;
  Module* previous_ = nullptr;
  // Out of its bucket: no name finds it any longer.
  bool retired_ = false;
};

}  // namespace Qelvm
