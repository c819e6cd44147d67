/*
 * Declares, as pure virtual members only, the full operation set of a script machine on top of
 * BaseInterface: module installers and modules, images and expressions, threads and execution,
 * identifiers and strings, enum sets, heap and collector control, profiling, value creation,
 * configuration and developer listings. Fixed objects such as modules and threads come back as
 * counted Handle references. Strings, identifiers, functions and containers come back as HBHandle
 * ids, which stay good across heap compaction.
 */
#pragma once
// The host's whole view of a script machine: every operation the host, the engine's
// native modules and the script host reach a machine through, in the order the machine
// offers them. It adds no data to the base interface; the machine implements it.

#include <cstdint>

#include "script/vm/qel_base_interface.h"
#include "script/vm/qel_enums.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"
#include "script/vm/qel_thread_interface.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_image_info.h"
#include "script/vm/qelvm_images.h"
#include "script/vm/vur_file.h"
#include "script/vm/xbool.h"

namespace Qelvm {
// Forward-declared so members can take the machine's own thread type without its definition.
class Thread;
}

namespace Qel {

// HBHandle stores only an id, so these interfaces can stay incomplete here.
class ArrayInterface;
class ClassInterface;
class FunctionInterface;
class IdentInterface;
class ObjectInterface;
class StringInterface;
class StructInterface;
class TableInterface;

// The host reaches the machine through this class and ends it through the base's Delete; copying
// is already deleted in the base.
class MachineInterface : public BaseInterface {
 public:
  // Hands the shared data block and the host's memory to the base, which clears the block and adds
  // the memory as its heap; the block must outlive the interface, since the base destructor still
  // releases its file system.
  MachineInterface(BaseData* data, VUR::Memory* memory) : BaseInterface(data, memory, 1800, 0) {}

  virtual int Endian() const = 0;
  // Raised on the thread as a script exception, or as a machine error without one.
  virtual Qel::Exception::Action Exception(Qelvm::Thread* thread, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;

  // Native module installers.
  virtual bool RegisterModule(const ModuleInstaller* installer,
                              const char* file_name = nullptr) = 0;
  // The plural forms take an array of installer pointers; only the single form can also be given a
  // file name.
  virtual bool RegisterModules(const ModuleInstaller* const* installers) = 0;
  virtual void UnregisterModule(const ModuleInstaller* installer) = 0;
  virtual void UnregisterModules(const ModuleInstaller* const* installers) = 0;
  // Removes an installer by its registered name, such as "qel:machine", rather than by pointer.
  virtual void UnregisterModule(const char* name) = 0;
  virtual void UnregisterAllModules() = 0;

  // Modules.
  virtual Handle<ModuleInterface> ImportModule(const char* name,
                                               Handle<ThreadInterface> thread) = 0;
  // The same import with the name as a string handle; the thread is the importing one.
  virtual Handle<ModuleInterface> ImportModule(const HBHandle<StringInterface>& name,
                                               Handle<ThreadInterface> thread) = 0;
  virtual ModuleLoader SetModuleLoader(ModuleLoader loader) = 0;
  virtual ImageLoader SetImageLoader(ImageLoader loader) = 0;
  // Const, unlike NewModule; the machine module's FindModule native passes the name's text here.
  virtual Handle<ModuleInterface> FindModule(const char* name) const = 0;
  virtual Handle<ModuleInterface> FindModule(const HBHandle<StringInterface>& name) const = 0;
  virtual int NumModules() const = 0;
  // The machine module's GetModule native passes a script's index here with no range check of its
  // own.
  virtual Handle<ModuleInterface> GetModule(int index) const = 0;
  // Takes the calling thread; the "qel:machine" installer guards against being told ModuleCreated
  // more than once for one module.
  virtual Handle<ModuleInterface> NewModule(const char* name, Handle<ThreadInterface> thread) = 0;

  // Images, their infos and expressions.
  virtual xbool IsImage(const void* memory) const = 0;
  // MakeImage takes writable memory, while LoadImage only reads it; both answer an ImageHandle.
  virtual ImageHandle MakeImage(void* memory, uint32_t size) = 0;
  virtual ImageHandle LoadImage(const void* memory, uint32_t size) = 0;
  // A file handle such as BaseInterface::Open returns; Open gives a null handle when no file
  // system is installed.
  virtual ImageHandle LoadImage(const VUR::Handle<VUR::FileInterface>& file) = 0;
  virtual ImageHandle LoadImage(const char* name) = 0;
  virtual ImageHandle LoadImage(const HBHandle<StringInterface>& name) = 0;
  virtual ImageHandle FirstImage() const = 0;
  // The info loaders take the same four sources as LoadImage.
  virtual ImageInfoHandle LoadImageInfo(const void* memory, uint32_t size) = 0;
  virtual ImageInfoHandle LoadImageInfo(const VUR::Handle<VUR::FileInterface>& file) = 0;
  virtual ImageInfoHandle LoadImageInfo(const char* name) = 0;
  virtual ImageInfoHandle LoadImageInfo(const HBHandle<StringInterface>& name) = 0;
  virtual ImageInfoHandle FirstImageInfo() const = 0;
  // An expression loads from raw memory or from an image already loaded and comes back as a
  // movable function handle.
  virtual HBHandle<FunctionInterface> LoadExpression(void* memory, uint32_t size) = 0;
  virtual HBHandle<FunctionInterface> LoadExpression(const ImageHandle& image) = 0;

  // Threads.
  virtual Handle<ThreadInterface> NewThread(const char* name, int stack_size) = 0;
  // Stack defaults are kept as separate size, maximum and grow amounts.
  virtual void SetDefaultStackSize(int size) = 0;
  virtual int GetDefaultStackSize() const = 0;
  virtual void SetDefaultStackMaxSize(int size) = 0;
  virtual int GetDefaultStackMaxSize() const = 0;
  virtual void SetDefaultStackGrowSize(int size) = 0;
  virtual int GetDefaultStackGrowSize() const = 0;
  // Arguments come as Params or as an array handle; the result is returned by value as a Variant.
  virtual Variant Execute(const HBHandle<FunctionInterface>& function, Params* params) = 0;
  virtual Variant Execute(const HBHandle<FunctionInterface>& function,
                          const HBHandle<ArrayInterface>& arguments) = 0;
  // Threads are counted Handle references, found by index or by name.
  virtual int NumThreads() const = 0;
  virtual Handle<ThreadInterface> GetThread(int index) const = 0;
  virtual Handle<ThreadInterface> FindThread(const char* name) const = 0;

  // Identifiers and strings.
  virtual HBHandle<IdentInterface> FindIdentByCrc(uint32_t checksum) const = 0;
  // The Find overloads are const members and the Get overloads are not; the machine module uses
  // FindIdent so that a missing identifier simply answers false.
  virtual HBHandle<IdentInterface> FindIdent(const char* text) const = 0;
  virtual HBHandle<IdentInterface> GetIdent(const char* text) = 0;
  virtual HBHandle<IdentInterface> GetIdent(const HBHandle<StringInterface>& text) = 0;
  // An identifier or string can also be taken from a Qelvm::Variant.
  virtual HBHandle<IdentInterface> GetIdent(const Qelvm::Variant& value) = 0;
  virtual HBHandle<StringInterface> FindStringByCrc(uint32_t checksum) const = 0;
  virtual HBHandle<StringInterface> FindString(const char* text) const = 0;
  virtual HBHandle<StringInterface> GetString(const char* text) = 0;
  virtual HBHandle<StringInterface> GetString(const Qelvm::Variant& value) = 0;

  // Enum sets.
  virtual bool RegisterEnums(Enums* enums) = 0;
  // Registration takes a non-const Enums because it writes each named item's checksum and sorts
  // the items in place; a set is removed by pointer or by its name.
  virtual bool UnregisterEnums(Enums* enums) = 0;
  virtual bool UnregisterEnums(const char* name) = 0;
  virtual void UnregisterAllEnums() = 0;
  // Both lookups answer whether a value was found and write it to value.
  virtual bool GetEnumValue(uint32_t checksum, int& value) const = 0;
  virtual bool GetEnumValue(const char* name, int& value) const = 0;

  // The heap.
  virtual bool HeapsAreLocked() const = 0;
  virtual void LockHeaps() = 0;
  // The machine module answers the result of UnlockHeaps to scripts as it is.
  virtual bool UnlockHeaps() = 0;
  // Compaction moves movable objects, so an address from HBHandle::Get taken before it is stale
  // afterwards; the ids stay good.
  virtual bool CompactHeap() = 0;
  virtual unsigned NumHeapCompactions() const = 0;
  // The machine module's native answers true without calling this.
  virtual bool HasHandleBasedHeaps() const = 0;

  // Garbage collection.
  virtual void SetGCMode(int mode) = 0;
  virtual int GetGCMode() const = 0;
  // The machine module always passes 0 here, its "qel.gc_current" value.
  virtual int CollectGarbage(int mode) = 0;
  virtual unsigned NumGarbageCollections() const = 0;
  // The threshold is in bytes, as unsigned.
  virtual void SetGCThreshold(unsigned bytes) = 0;
  virtual unsigned GCThreshold() const = 0;

  // Profiling; a build without a profiler answers false and prints nothing.
  virtual bool HasProfiler() const = 0;
  virtual void ClearProfilingData() = 0;
  virtual bool StartProfiling() = 0;
  virtual void StopProfiling() = 0;
  virtual void PrintProfilingResults() const = 0;
  virtual void PrintFunctionProfilingResults() const = 0;
  virtual void PrintThreadProfilingResults() const = 0;

  // Values.
  virtual HBHandle<ArrayInterface> NewArray(int size) = 0;
  // Containers come back as HBHandle ids; an array can also be filled from Params.
  virtual HBHandle<ArrayInterface> NewArray(const Params* arguments) = 0;
  virtual HBHandle<StructInterface> NewStruct(int entries) = 0;
  virtual HBHandle<TableInterface> NewTable(int entries) = 0;
  // The module is given as a raw handle id, not an HBHandle, and the base classes as a struct.
  virtual HBHandle<ClassInterface> NewClass(uint32_t module, const char* name, bool is_public,
                                            const HBHandle<StructInterface>& bases) = 0;
  // Objects are built from a class with arguments as Params or as an array, like Execute.
  virtual HBHandle<ObjectInterface> NewObject(const HBHandle<ClassInterface>& type,
                                              Params* arguments) = 0;
  virtual HBHandle<ObjectInterface> NewObject(const HBHandle<ClassInterface>& type,
                                              const HBHandle<ArrayInterface>& arguments) = 0;

  // The levels match the qel.dbg_* values the machine module registers: 0 none, 1 minimum, 2 full.
  virtual void SetDebugLevel(int level) = 0;
  virtual int GetDebugLevel() const = 0;
  // Code addresses have no logical address in this build: always false.
  virtual bool GetLAddress(const void* address, const HBHandle<FunctionInterface>& function,
                           uint32_t& laddress) const = 0;

  // Configuration, read by Init.
  virtual void SetStringTableSize(int size) = 0;
  virtual void SetIdentTableSize(int size) = 0;
  // Memory handles are configured as an initial count and a grow amount.
  virtual void ConfigMemHandles(unsigned handles, unsigned grow) = 0;
  // The initial heap takes a size and a chunk size, each read back by its own getter.
  virtual void SetInitialHeapSize(unsigned size, unsigned chunk) = 0;
  virtual void SetMinGrowSize(unsigned size) = 0;
  virtual void SetMaxModules(int count) = 0;
  virtual void SetMaxModuleInstallers(int count) = 0;
  virtual void SetMaxThreads(int count) = 0;
  // The getters for the configuration above; the machine module answers each to scripts as an int.
  virtual int GetStringTableSize() const = 0;
  virtual int GetIdentTableSize() const = 0;
  virtual unsigned GetInitialHeapSize() const = 0;
  virtual unsigned GetInitialHeapChunkSize() const = 0;
  virtual unsigned GetMinGrowSize() const = 0;
  virtual int GetMaxModules() const = 0;
  virtual int GetMaxModuleInstallers() const = 0;
  virtual int GetMaxThreads() const = 0;

  // Listings for a developer.
  virtual void ListModules() const = 0;
  virtual void ListInstallers() const = 0;
  virtual void ListThreads() const = 0;
  virtual void ListStrings() const = 0;
  virtual void ListIdents() const = 0;
  virtual void ListEnums() const = 0;
  virtual void ListMemoryUsage() const = 0;
  // The only listing with a verbosity flag; the machine module's native passes false.
  virtual void ListMemoryHeaps(xbool verbose) const = 0;
  virtual void ListFunctions() const = 0;
  virtual void ListData() const = 0;
  virtual void ListInfo() const = 0;
  virtual void ListSource(const HBHandle<FunctionInterface>& function) const = 0;
  // Not const, and answers an int that the machine module hands back to scripts.
  virtual int ListDependents(const Variant& value) = 0;

  // DumpToString takes a value and DumpHandleToString a raw handle id; both also take depth,
  // indent and whether to hide nils, and answer a string handle.
  virtual HBHandle<StringInterface> DumpToString(const Variant& value, int depth, int indent,
                                                 bool hide_nil) = 0;
  virtual HBHandle<StringInterface> DumpHandleToString(uint32_t handle, int depth, int indent,
                                                       bool hide_nil) = 0;
  // Turns a raw handle id back into a Variant, answering whether it could.
  virtual bool FindFromHandle(uint32_t handle, Variant& value) const = 0;
  // The machine module reports both memory figures to scripts as int.
  virtual unsigned TotalMemoryUsed() const = 0;
  virtual unsigned MemoryUsed() const = 0;
};

// A machine allocated from memory as a fixed block; null when memory is null or full.
// The host sees it only through its interface and ends it with Delete.
MachineInterface* CreateMachine(VUR::Memory* memory);

}  // namespace Qel
