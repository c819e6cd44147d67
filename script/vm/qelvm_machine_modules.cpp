// The machine's modules: the installer registry, making, finding and importing modules
// through the loader hooks, and the function objects made from images and native rows.

#include <new>

#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_module.h"
#include "script/vm/qelvm_module_bank.h"
#include "script/vm/qelvm_module_file_names.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_thread.h"

namespace Qelvm {

namespace {

Thread* thread_of(const Qel::Handle<Qel::ThreadInterface>& thread) {
  return static_cast<Thread*>(thread.Get());
}

const char* text_of(const Qel::HBHandle<Qel::StringInterface>& string) {
  const Qel::StringInterface* object = string.Get();
  return object ? object->Text() : "";
}

}  // namespace

// Each step returns false at its first failure, and only the two pool failures are reported. The
// bank is built in place in a fixed block from base memory that meets the bank's alignment. It
// then gets its hash buckets, a pool of max_modules_ modules and, last, an installer pool of
// max_installers_ records.
bool Machine::init_modules() {
  void* block = BaseMemory().Allocate(
      sizeof(ModuleBank), VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, alignof(ModuleBank)));
  if (!block) return false;
  modules_ = new (block) ModuleBank(*this);
  if (!modules_->Init(ModuleBank::kBuckets)) return false;
  if (!modules_->CreatePool(max_modules_)) {
    ReportError("failed to create module pool of %d modules", max_modules_);
    return false;
  }
  if (!installers_.Create(max_installers_)) {
    ReportError("failed to create installer pool of %d installers", max_installers_);
    return false;
  }
  return true;
}

void Machine::uninit_modules() {
  // Nulling the pointer afterwards makes FindModule, NumModules and GetModule return empty results
  // instead of reaching into freed memory.
  VUR::DeleteOn<ModuleBank>(&BaseMemory(), modules_);
  modules_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Installers

bool Machine::RegisterModule(const Qel::ModuleInstaller* installer, const char* file_name) {
  // Calls made before the machine is initialised fail here, with no record made.
  if (!check_init("RegisterModule")) return false;
  if (!installer) {
    ReportError("Null name string pointer found in Qel::Installer");
    return false;
  }
  // A null file_name registers a native-only installer: load_into later binds its native rows and
  // never asks the image loader for a file.
  return installers_.Register(*installer, file_name);
}

// Walks a null-terminated array. A failure does not stop the walk, because RegisterModule is
// called before `&& all` is tested. The result is true only if every entry registered. A null or
// empty array gives true.
bool Machine::RegisterModules(const Qel::ModuleInstaller* const* installers) {
  bool all = true;
  for (; installers && *installers; ++installers) {
    all = RegisterModule(*installers, nullptr) && all;
  }
  return all;
}

void Machine::UnregisterModule(const Qel::ModuleInstaller* installer) {
  if (installer) UnregisterModule(installer->name);
}

void Machine::UnregisterModule(const char* name) {
  // Unlink gives null for a name with no installer, and forget_installer ignores null.
  if (check_init("UnregisterModule")) forget_installer(installers_.Unlink(name));
}

void Machine::UnregisterModules(const Qel::ModuleInstaller* const* installers) {
  for (; installers && *installers; ++installers) UnregisterModule(*installers);
}

void Machine::UnregisterAllModules() {
  // Drains the list from its front until UnlinkFirst finds nothing left.
  if (!IsInitialised()) return;
  while (Installer* first = installers_.UnlinkFirst()) forget_installer(first);
}

// A module made from the installer must not keep pointing at a record the pool may hand
// to the next installer.
void Machine::forget_installer(Installer* installer) {
  if (!installer) return;
  // Modules are detached first, so none keeps pointing at the record once Free returns it to the
  // pool.
  modules_->ForgetInstaller(installer);
  installers_.Free(installer);
}

// ---------------------------------------------------------------------------------------
// Modules

Qel::Handle<Module> Machine::make_module(uint32_t name, Thread* thread, bool& created,
                                         bool& accepted) {
  // Reset first so that a failed MakeModule returns an empty handle with accepted false. `created`
  // is set by the bank.
  accepted = false;
  Qel::Handle<Module> module(modules_->MakeModule(name, thread, &created));
  if (!module) return {};
  // A module with no registered installer is accepted as it stands.
  accepted = true;
  // The installer is found by the module's identifier, and its ModuleCreated handler decides
  // acceptance. The module is returned even when refused, so load_module can retire one it
  // created.
  if (Installer* installer = installers_.Find(module->IdentHandle())) {
    module->AttachInstaller(installer);
    accepted = module->CallInstallHandler(Qel::ModuleCreated);
  }
  return module;
}

Qel::Handle<Qel::ModuleInterface> Machine::NewModule(const char* name,
                                                     Qel::Handle<Qel::ThreadInterface> thread) {
  if (!check_init("NewModule")) return {};
  // A null name gives a null string handle, and its handle value is what MakeModule receives.
  const Qel::HBHandle<StringObject> string =
      name ? GetQelvmString(name, thread_of(thread)) : Qel::HBHandle<StringObject>();
  bool created = false;
  bool accepted = false;
  Qel::Handle<Module> module =
      make_module(string.GetHandle(), thread_of(thread), created, accepted);
  if (!accepted) return {};
  return Qel::Handle<Qel::ModuleInterface>(module.Get());
}

Qel::Handle<Qel::ModuleInterface> Machine::FindModule(const char* name) const {
  // FindIdent only looks names up, so an unknown name gives an empty handle without adding an
  // identifier. The call also works before initialisation and after uninit.
  if (!name || !idents_ || !modules_) return {};
  const Qel::HBHandle<IdentObject> ident = idents_->FindIdent(name);
  return Qel::Handle<Qel::ModuleInterface>(ident ? modules_->FindModule(ident.GetHandle())
                                                 : nullptr);
}

Qel::Handle<Qel::ModuleInterface> Machine::FindModule(
    const Qel::HBHandle<Qel::StringInterface>& name) const {
  return name ? FindModule(name->Text()) : Qel::Handle<Qel::ModuleInterface>();
}

int Machine::NumModules() const { return modules_ ? modules_->Count() : 0; }

Qel::Handle<Qel::ModuleInterface> Machine::GetModule(int i) const {
  return Qel::Handle<Qel::ModuleInterface>(modules_ ? modules_->Get(i) : nullptr);
}

Qel::Handle<Qel::ModuleInterface> Machine::ImportModule(
    const Qel::HBHandle<Qel::StringInterface>& name, Qel::Handle<Qel::ThreadInterface> thread) {
  if (!name) return {};
  // A module already in the table is returned at once, without the init check and without calling
  // the loader.
  if (Qel::Handle<Qel::ModuleInterface> loaded = FindModule(name)) return loaded;
  // With no loader set, an unknown module cannot be imported and the result is empty.
  if (!check_init("ImportModule") || !module_loader_) return {};
  return module_loader_(this, name, thread);
}

Qel::Handle<Qel::ModuleInterface> Machine::ImportModule(const char* name,
                                                        Qel::Handle<Qel::ThreadInterface> thread) {
  if (!name) return {};
  if (!check_init("ImportModule")) return {};
  // The text is turned into a machine string, and the string overload then does the lookup and the
  // loading.
  return ImportModule(GetQelvmString(name, thread_of(thread)), thread);
}

Qel::ModuleLoader Machine::SetModuleLoader(Qel::ModuleLoader loader) {
  // The previous hook is returned so a caller can chain to it or put it back later.
  const Qel::ModuleLoader previous = module_loader_;
  module_loader_ = loader;
  return previous;
}

Qel::ImageLoader Machine::SetImageLoader(Qel::ImageLoader loader) {
  const Qel::ImageLoader previous = image_loader_;
  image_loader_ = loader;
  return previous;
}

Qel::Handle<Qel::ModuleInterface> Machine::s_standard_module_loader(
    Qel::PHandle<Qel::MachineInterface> machine, const Qel::HBHandle<Qel::StringInterface>& name,
    Qel::Handle<Qel::ThreadInterface> thread) {
  // Only a machine calls its module loader, with itself.
  return static_cast<Machine*>(machine.Get())->load_module(name, thread);
}

// A module this import made and could not load leaves the table, so that the next
// import of the name tries again instead of finding an empty module.
Qel::Handle<Qel::ModuleInterface> Machine::load_module(
    const Qel::HBHandle<Qel::StringInterface>& name, Qel::Handle<Qel::ThreadInterface> thread) {
  bool created = false;
  bool accepted = false;
  Qel::Handle<Module> module = make_module(name.GetHandle(), thread_of(thread), created, accepted);
  if (!module) return {};
  if (accepted && load_into(*module.Get(), name, thread)) {
    return Qel::Handle<Qel::ModuleInterface>(module.Get());
  }
  // Only a module this call created is retired. A module that already existed, for example one
  // made by NewModule, stays in the table after a failed load.
  if (created) modules_->Retire(module.Get());
  return {};
}

bool Machine::load_into(Module& module, const Qel::HBHandle<Qel::StringInterface>& name,
                        Qel::Handle<Qel::ThreadInterface> thread) {
  const Installer* installer = module.GetInstaller();
  // An installer with no file name marks a native-only module. Its installer rows are bound and no
  // image is loaded.
  if (installer && !installer->file_name) {
    module.BindNativeFunctions(nullptr);
    return true;
  }
  const Qel::HBHandle<Qel::StringInterface> file =
      installer ? Qel::HBHandle<Qel::StringInterface>(installer->file_name) : name;
  if (!image_loader_) {
    Exception(thread_of(thread),
              "ModuleLoader: No image loader present to load module %s from file \"%s\"",
              text_of(name), text_of(file));
    return false;
  }
  // The file name must pass IsSafeModuleFileName before the image loader ever sees it.
  if (!Qel::IsSafeModuleFileName(text_of(file))) {
    Exception(thread_of(thread), "ModuleLoader: Refused file name \"%s\" of module %s",
              text_of(file), text_of(name));
    return false;
  }
  const Qel::ImageHandle image = image_loader_(this, name, file, thread);
  // A loader that returns no image fails the import, and Module::Load decides the rest.
  return image && module.Load(image, thread);
}

// ---------------------------------------------------------------------------------------
// Functions

Qel::HBHandle<FunctionObject> Machine::LoadFunction(const Qel::ImageInterface& image, int index,
                                                    uint32_t module) {
  Qel::FunctionImage record;
  // Only module images qualify. An index the image does not hold fails in GetFunctionImage.
  if (!image.IsModuleImage() || !image.GetFunctionImage(index, record)) return {};
  Qel::CodeImage code;
  record.GetBodyCodeImage(code);
  const FunctionObject::Shape shape{code.Size(), record.NumChildFunctions(), record.NumParams()};
  Qel::HBHandle<FunctionObject> function = FunctionObject::New(*this, shape);
  if (!function) return {};

  // The image is taken to be the machine's ImageObject, which carries the index map and info used
  // below.
  const auto& bound = static_cast<const ImageObject&>(image);
  const IndexMapObject* map = bound.IndexMap().Get();
  function->SetFrame(record.MaxLocals(), record.MaxStackCells());
  if (index == 0) {
    function->SetSpan(1, 1, record.SourceEndLine(), record.SourceEndColumn());
  } else {
    function->SetSpan(record.SourceStartLine(), record.SourceStartColumn(), record.SourceEndLine(),
                      record.SourceEndColumn());
  }
  uint32_t flags = 0;
  if (record.IsPrivate()) flags |= FunctionFlag::Private;
  if (record.IsNative()) flags |= FunctionFlag::Native;
  function->SetFlags(flags);
  Qel::FunctionImage parent;
  // -1 means no parent function. load_functions puts such functions straight into the module's
  // namespace.
  function->SetIndexes(index, record.GetParentFunctionImage(parent) ? parent.Index() : -1);
  function->SetModule(module);
  function->SetImage(bound.IndexMap().Get(), bound.Info().Get());
  // Without an index map the function gets no name identifier, and the loop below sets no
  // parameter names.
  if (map) function->SetIdent(map->GetIdent(record.NameIdentIndex()));
  uint32_t first_code = 0;
  // An empty code image leaves the local address base at 0.
  if (code) bound.GetLAddress(code.Address(), first_code);
  function->SetLocalAddressBase(first_code);
  function->SetCode(reinterpret_cast<const uint8_t*>(code.Address()));
  for (int i = 0; map && i < shape.params; ++i) {
    function->SetParam(i, map->GetIdent(record.ParamIdentIndex(i)), record.ParamConst(i));
  }
  return function;
}

Qel::HBHandle<FunctionObject> Machine::LoadFunction(const Qel::NativeFunctionInfo& row,
                                                    uint32_t module) {
  // Native rows have no image, so the function object is built from the row alone and tagged with
  // the module.
  return FunctionObject::NewNative(*this, row, module);
}

Qel::HBHandle<Qel::FunctionInterface> Machine::LoadExpression(const Qel::ImageHandle& image) {
  if (!image) {
    ReportError("LoadExpression: No image passed");
    return {};
  }
  if (!image->IsExpressionImage()) {
    ReportError("LoadExpression: image is not an expression image");
    return {};
  }
  Qel::CodeImage code;
  // An expression image with no code gives an empty handle, without a report.
  if (!image->GetCodeImage(code)) return {};
  // An expression has no child functions and no parameters, so only its code size shapes the
  // object.
  Qel::HBHandle<FunctionObject> function = FunctionObject::New(*this, {code.Size(), 0, 0});
  if (!function) return {};
  // Every expression shares the identifier "<expr>", which GetIdentHandle adds if it is not there
  // yet.
  const uint32_t name = idents_->GetIdentHandle("<expr>", nullptr);
  const auto& bound = static_cast<const ImageObject&>(*image.Get());
  function->SetIdent(name);
  function->SetFlags(FunctionFlag::Expression);
  // An expression frame has no locals, only the image's stack cells.
  function->SetFrame(0, image->MaxStackCells());
  function->SetImage(bound.IndexMap().Get(), bound.Info().Get());
  uint32_t first_code = 0;
  image->GetLAddress(code.Address(), first_code);
  function->SetLocalAddressBase(first_code);
  function->SetCode(reinterpret_cast<const uint8_t*>(code.Address()));
  return function;
}

Qel::HBHandle<Qel::FunctionInterface> Machine::LoadExpression(void* memory, uint32_t size) {
  // A null image from MakeImage is reported by the overload above.
  return LoadExpression(MakeImage(memory, size));
}

}  // namespace Qelvm
