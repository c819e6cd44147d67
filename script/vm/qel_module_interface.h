#pragma once
// The host's view of a module: a named namespace of the machine (a struct of functions,
// classes and variables that scripts reach by the module's name), filled from a compiled
// module image, from native tables, or both. Modules stay where they are built; value
// cells name them by their fixed-object id.

#include <cstdint>

#include "script/vm/qel_handle.h"
#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_native.h"
#include "script/vm/qel_phandle.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_images.h"
#include "script/vm/xbool.h"

namespace Qelvm {
class Machine;
class StringObject;
}  // namespace Qelvm

namespace Qel {

class ArrayInterface;
class FunctionInterface;
class IdentInterface;
class StringInterface;
class MachineInterface;
class ThreadInterface;

// What an install handler is told about its module.
enum InstallAction : int {
  // Made or found by NewModule (on every call).
  ModuleCreated = 0,
  ImageLoading = 1,
  ImageLoaded = 2,
  ModuleDeleting = 3,
};

class ModuleInterface;

// An install handler's false at ModuleCreated makes NewModule answer null; at
// ImageLoading it stops the load; at ImageLoaded it fails the load.
using InstallHandler = xbool (*)(Handle<ModuleInterface> module, InstallAction action);

// The hooks through which the host turns a module name into a module, and a module's file
// name into a loaded image.
using ModuleLoader = Handle<ModuleInterface> (*)(PHandle<MachineInterface> machine,
                                                 const HBHandle<StringInterface>& name,
                                                 Handle<ThreadInterface> thread);
using ImageLoader = ImageHandle (*)(PHandle<MachineInterface> machine,
                                    const HBHandle<StringInterface>& module_name,
                                    const HBHandle<StringInterface>& file_name,
                                    Handle<ThreadInterface> thread);

class ModuleInterface : public HandleInterface {
 public:
  // Calls the install handler with ModuleDeleting, then destroys the module.
  void Delete() override = 0;
  virtual HBHandle<Qelvm::StringObject> Name() const = 0;
  virtual void SetNativeInfo(const NativeInfo* table) = 0;
  virtual void SetNativeFunctions(const NativeFunctionInfo* table) = 0;
  virtual const NativeInfo* GetNativeInfo() const = 0;
  virtual const NativeFunctionInfo* GetNativeFunctionInfo() const = 0;
  // Without a table: the module's own rows of its native info, then its native function
  // table. True when no name collided; colliding rows are reported and skipped.
  virtual xbool BindNativeFunctions(const NativeFunctionInfo* table) = 0;
  // Adopts the memory in place as an image and loads that.
  virtual xbool Load(void* memory, uint32_t size, Handle<ThreadInterface> thread) = 0;
  // Creates the image's functions in the namespace, binds the natives and runs the body
  // once, on the thread or, without one, on the machine thread.
  virtual xbool Load(const ImageHandle& image, Handle<ThreadInterface> thread) = 0;
  // Runs the function as a function of this module; the result is counted.
  virtual Variant Execute(const HBHandle<FunctionInterface>& function, Params* params,
                          Handle<ThreadInterface> thread) = 0;
  virtual Variant Execute(const HBHandle<FunctionInterface>& function,
                          const HBHandle<ArrayInterface>& arguments,
                          Handle<ThreadInterface> thread) = 0;

  // The namespace member of that name, converted as Variant::Get converts it: true only
  // when the member exists and has that type.
  template <typename T>
  bool Get(const char* name, T& out) const {
    Variant member;
    return GetMember(name, member) && member.Get(out);
  }
  template <typename T>
  bool Get(const HBHandle<IdentInterface>& name, T& out) const {
    Variant member;
    return GetMember(name, member) && member.Get(out);
  }
  // The member itself; false, with out nil, when there is none.
  bool GetMember(const char* name, Variant& out) const;
  bool GetMember(const HBHandle<IdentInterface>& name, Variant& out) const;

  Qelvm::Machine* GetMachine() const { return machine_; }
  // The id value cells name the module by.
  uint32_t FixedId() const { return fixed_id_; }
  // The namespace struct: not counted, it lives because the collector marks it through
  // the module.
  uint32_t NamespaceHandle() const override { return namespace_; }

 protected:
  explicit ModuleInterface(Qelvm::Machine* machine) : machine_(machine) {}
  ~ModuleInterface() override = default;

  Qelvm::Machine* machine_;
  uint32_t namespace_ = 0;
  uint32_t fixed_id_ = 0;
};

}  // namespace Qel
