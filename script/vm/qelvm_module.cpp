/*
 * Implements script modules: reading namespace members through the public interface, module
 * teardown, installer hooks, binding native functions and loading compiled images. A module's
 * names live in a struct object reached by the handle namespace_. AddFunction and bind_table write
 * into it, while GetMember reads it. Load asks the installer handler first, builds an array with
 * one cell per image function, binds native rows, runs function 0 as the module body, and then
 * tells the handler the image is loaded. Marking, reference searches and memory counts all reach
 * through the same namespace handle.
 */
#include "script/vm/qelvm_module.h"

#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_module_bank.h"
#include "script/vm/qelvm_module_installers.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_thread.h"

namespace Qel {

bool ModuleInterface::GetMember(const char* name, Variant& out) const {
  // The output is nil before anything is tried, so every failure leaves it nil. FindIdent adds no
  // identifier, so an unknown name simply fails.
  out.MakeNil();
  const Qelvm::IdentBank* idents = machine_->Idents();
  return name && idents && GetMember(idents->FindIdent(name), out);
}

bool ModuleInterface::GetMember(const HBHandle<IdentInterface>& name, Variant& out) const {
  out.MakeNil();
  // A namespace that is missing or is not an Assoc makes the lookup fail.
  auto* names = dynamic_cast<Qelvm::Assoc*>(machine_->Object(namespace_));
  int index = 0;
  const Qelvm::Entry* entry =
      name && names ? names->GetEntry(Qelvm::Variant(Qelvm::VTag::Ident, name.GetHandle()), index)
                    : nullptr;
  if (!entry) return false;
  out = entry->value;
  return true;
}

}  // namespace Qel

namespace Qelvm {

namespace {

Thread* thread_of(const Qel::Handle<Qel::ThreadInterface>& thread) {
  return static_cast<Thread*>(thread.Get());
}

}  // namespace

void Module::Delete() {
  // The handler runs while the module is still linked and whole. The bank pointer is saved because
  // the destructor ends the object before its memory goes back to the pool.
  CallInstallHandler(Qel::ModuleDeleting);
  ModuleBank* bank = bank_;
  bank->Unlink(this);
  machine_->RemoveFixedObject(fixed_id_);
  this->~Module();
  bank->ReturnToPool(this);
}

const char* Module::NameText() const {
  const StringObject* name = name_.Get();
  return name ? name->Text() : nullptr;
}

void Module::AttachInstaller(Installer* installer) {
  installer_ = installer;
  // The installer's tables are copied into the module so BindNativeFunctions can work from the
  // module alone.
  native_info_ = installer->info;
  native_functions_ = installer->functions;
}

bool Module::CallInstallHandler(Qel::InstallAction action) {
  // With no installer or no handler, every action is allowed.
  if (!installer_ || !installer_->handler) return true;
  return installer_->handler(Qel::Handle<Qel::ModuleInterface>(this), action);
}

bool Module::EnsureNamespace(Thread* thread) {
  // An existing struct namespace is kept. Otherwise the handle is zeroed first, so a failed
  // allocation leaves 0 and returns false.
  if (dynamic_cast<StructObject*>(machine_->Object(namespace_))) return true;
  namespace_ = 0;
  const Qel::HBHandle<StructObject> names =
      machine_->NewQelvmStruct(ModuleBank::kNamespaceEntries, thread);
  namespace_ = names.GetHandle();
  return namespace_ != 0;
}

bool Module::AddFunction(uint32_t function, Thread* thread) {
  const auto* made = static_cast<const FunctionObject*>(machine_->Object(function));
  auto* names = static_cast<Assoc*>(machine_->Object(namespace_));
  // Functions without a name identifier cannot be keyed in the namespace, so they are refused.
  if (!made || !names || !made->NameHandle()) return false;
  // The private flag of the function carries over into the namespace entry's tag.
  const uint32_t tag =
      VTag::Function | VFlag::Literal | VFlag::Owned | (made->IsPrivate() ? VFlag::Private : 0u);
  return names->SetQelvmValue(Variant(VTag::Ident, made->NameHandle()), Variant(tag, function),
                              true, true, thread);
}

xbool Module::BindNativeFunctions(const Qel::NativeFunctionInfo* table) {
  // A table passed in binds only that table. With null, the installer's tables are used.
  if (table) return bind_table(table);
  // Rows run until the first row whose functions pointer is null.
  for (const Qel::NativeInfo* row = native_info_; row && row->functions; ++row) {
    // Class rows are bound when their class is made.
    if (!row->class_name && !bind_table(row->functions)) return false;
  }
  // The installer's loose function table is bound after its non-class info rows.
  return native_functions_ ? bind_table(native_functions_) : true;
}

bool Module::bind_table(const Qel::NativeFunctionInfo* table) {
  int collisions = 0;
  // The table ends at the first row with a null name.
  for (const Qel::NativeFunctionInfo* row = table; row->name; ++row) {
    const Qel::HBHandle<IdentObject> name = machine_->GetQelvmIdent(row->name, nullptr);
    // The namespace is looked up again for each row instead of holding the pointer across the
    // LoadFunction and AddFunction calls.
    auto* names = static_cast<Assoc*>(machine_->Object(namespace_));
    if (!name || !names) return false;
    int index = 0;
    const Entry* entry = names->GetEntry(Variant(VTag::Ident, name.GetHandle()), index);
    // A free name gets a fresh native function object.
    if (!entry) {
      const Qel::HBHandle<FunctionObject> function = machine_->LoadFunction(*row, fixed_id_);
      if (function) AddFunction(function.GetHandle(), nullptr);
      continue;
    }
    auto* declared = entry->value.Is(VType::Function)
                         ? static_cast<FunctionObject*>(entry->value.Referent())
                         : nullptr;
    // A native function the image already declared receives the C function from the row.
    if (declared && declared->IsNative()) {
      declared->SetNativeFunction(row->function);
      continue;
    }
    // Any other clash is reported and counted, and binding goes on with the rest. One clash makes
    // the whole result false.
    if (declared) {
      machine_->ReportError("Function '%s' already defined as a non-native function in module %s",
                            row->name, NameText());
    } else {
      machine_->ReportError("Native function name '%s' collides with existing item in module %s",
                            row->name, NameText());
    }
    ++collisions;
  }
  return collisions == 0;
}

xbool Module::Load(void* memory, uint32_t size, Qel::Handle<Qel::ThreadInterface> thread) {
  const Qel::ImageHandle image = machine_->MakeImage(memory, size);
  return image && Load(image, thread);
}

xbool Module::Load(const Qel::ImageHandle& image, Qel::Handle<Qel::ThreadInterface> thread) {
  // Expression images and null images are refused.
  if (!image || !image->IsModuleImage()) {
    machine_->ReportError("Only module images can be loaded into modules.");
    return false;
  }
  if (!CallInstallHandler(Qel::ImageLoading)) return false;
  // An image with no functions runs no body and goes straight to the ImageLoaded handler.
  if (const int count = image->NumFunctions(); count > 0) {
    const Qel::HBHandle<ArrayObject> functions = machine_->NewQelvmArray(count, thread_of(thread));
    if (!functions) return false;
    load_functions(*image.Get(), functions.GetHandle(), thread_of(thread));
    // Binding comes after the image's functions exist, so functions the image declares as native
    // receive their rows. Its result does not fail the load.
    BindNativeFunctions(nullptr);
    run_body(functions.GetHandle(), thread_of(thread));
  }
  return CallInstallHandler(Qel::ImageLoaded);
}

// Functions come in table order, so a parent is always made before its children.
void Module::load_functions(const Qel::ImageInterface& image, uint32_t array, Thread* thread) {
  const int count = image.NumFunctions();
  for (int i = 0; i < count; ++i) {
    const Qel::HBHandle<FunctionObject> function = machine_->LoadFunction(image, i, fixed_id_);
    // A function that fails to load leaves its cell unset, and any child naming it as parent hits
    // the error below.
    if (!function) continue;
    auto* functions = static_cast<ArrayObject*>(machine_->Object(array));
    // Function 0, the body, goes into neither the namespace nor a parent. It lives only in cell 0.
    if (i > 0) {
      const int32_t parent = function->ParentIndex();
      if (parent == -1) {
        AddFunction(function.GetHandle(), thread);
      } else if (parent >= 0 && parent < count && functions->Cells()[parent].Is(VType::Function)) {
        auto* owner = static_cast<FunctionObject*>(functions->Cells()[parent].Referent());
        owner->AddChildFunction(function.GetHandle());
      } else {
        machine_->ReportError(
            "Bad parent index or badly sorted function list while loading image into module %s",
            NameText());
      }
      // The array is looked up again after adding, rather than reusing the earlier pointer.
      functions = static_cast<ArrayObject*>(machine_->Object(array));
    }
    functions->SetQelvmValue(i, Variant(VTag::Function, function.GetHandle()));
  }
}

// The body's result is dropped, and an error inside it does not fail the load.
void Module::run_body(uint32_t array, Thread* thread) {
  const auto* functions = static_cast<const ArrayObject*>(machine_->Object(array));
  // If function 0 failed to load, cell 0 is not a function and no body runs.
  const Variant body = functions->Cells()[0];
  if (!body.Is(VType::Function)) return;
  const Qel::HBHandle<Qel::FunctionInterface> function(body.Payload());
  // The whole function array is passed as the body's argument array.
  const Qel::HBHandle<Qel::ArrayInterface> arguments(array);
  if (Thread* runner = thread ? thread : machine_->MachineThread()) {
    runner->Execute(function, arguments);
  }
}

Qel::Variant Module::Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                             Qel::Params* params, Qel::Handle<Qel::ThreadInterface> thread) {
  return execute(function, params, {}, thread);
}

Qel::Variant Module::Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                             const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                             Qel::Handle<Qel::ThreadInterface> thread) {
  return execute(function, nullptr, arguments, thread);
}

// The function reports this module as its own for the length of the call.
Qel::Variant Module::execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                             Qel::Params* params,
                             const Qel::HBHandle<Qel::ArrayInterface>& arguments,
                             Qel::Handle<Qel::ThreadInterface> thread) {
  Thread* runner = thread ? thread_of(thread) : machine_->MachineThread();
  if (!runner) {
    machine_->ReportError("Qel::Module::Execute:No base thread available to execute function.");
    return {};
  }
  auto* callee = dynamic_cast<FunctionObject*>(function.Get());
  if (!callee) return {};
  // The callee's own module is saved here and put back after the call.
  const uint32_t own_module = callee->ModuleId();
  callee->SetModule(fixed_id_);
  Qel::Variant result = runner->Execute(function.GetHandle(), params, arguments.GetHandle(), 0);
  // The function is looked up again after the call, and its module is restored only if it is still
  // a FunctionObject.
  if (auto* after = dynamic_cast<FunctionObject*>(function.Get())) after->SetModule(own_module);
  return result;
}

unsigned Module::MemoryUsed() const {
  const Qel::HandleInterface* names = machine_->Object(namespace_);
  return sizeof(Module) + (names ? names->MemoryUsed() : 0);
}

void Module::Mark() {
  // The mark_ flag stops a second walk when the same module is reached again during one marking
  // pass.
  if (mark_) return;
  mark_ = 1;
  if (auto* names = dynamic_cast<Item*>(machine_->Object(namespace_))) names->MarkAllItems();
}

bool Module::References(const Qelvm::Variant& target) {
  // visited_ caches the answer, so a cycle back to this module returns found_ instead of
  // recursing.
  if (visited_) return found_;
  visited_ = true;
  // A module refers to a value through its name string, its name identifier, its
  // namespace or anything the namespace holds.
  found_ = (name_ && Variant(VTag::String, name_.GetHandle()).References(target)) ||
           (ident_ && Variant(VTag::Ident, ident_.GetHandle()).References(target)) ||
           (namespace_ && Variant(VTag::Struct, namespace_).References(target));
  return found_;
}

}  // namespace Qelvm
