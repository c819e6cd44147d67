#pragma once
// The script machine: it owns the movable item heap every script object lives in, the
// string, identifier and enum banks, the table of fixed objects (modules, threads) that
// cells refer to by id, and the routing of its errors. It is configured by setters before
// Init and used from one thread.

#include <cstdint>

#include "script/vm/qel_base_interface.h"
#include "script/vm/qel_enums.h"
#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_machine_interface.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_thread_interface.h"
#include "script/vm/qelvm_image_info.h"
#include "script/vm/qelvm_image_machine.h"
#include "script/vm/qelvm_images.h"
#include "script/vm/qelvm_index_map.h"
#include "script/vm/qelvm_item_lists.h"
#include "script/vm/qelvm_module_installers.h"
#include "script/vm/vur_hbmemmanager.h"
#include "script/vm/vur_list.h"
#include "script/vm/vur_memory.h"
#include "script/vm/vur_pool.h"
#include "script/vm/xbool.h"

namespace Qel {
class ArrayInterface;
class ClassInterface;
class FunctionInterface;
class IdentInterface;
class ObjectInterface;
class StringInterface;
class StructInterface;
class TableInterface;
class Variant;
struct Params;
}  // namespace Qel

namespace Qelvm {

class ArrayObject;
class ClassObject;
class EnumsBank;
class IdentBank;
class IdentObject;
class ObjectObject;
class StringBank;
class StringObject;
class StructObject;
class FunctionObject;
class Item;
class Module;
class ModuleBank;
class TableObject;
class Thread;
class Variant;
class ThreadSide;

// Holds the data block the base interface fills, so that it exists before that base is
// built.
struct MachineBaseData {
  Qel::BaseData base_data_;
};

// What threads call into a debugger: a server and its two handlers. Threads copy the hook
// when they are made; this build only ever installs the null hook.
struct DebuggerHook {
  void* server;
  int (*decode)(void* server, Thread* thread);
  bool (*exception)(void* server, Thread* thread);
};

class Machine : private MachineBaseData, public Qel::MachineInterface, public ImageMachine {
 public:
  using Qel::BaseInterface::ReportError;

  // The allocation flags of the item heap's own heaps.
  static constexpr unsigned kHeapFlags = 2048;

  // A machine allocated from memory; null when memory is null or full, or when as many
  // machines live as there are handle spaces.
  static Machine* Create(VUR::Memory* memory);
  // Shuts down and gives the machine's memory back to the source it came from.
  void Delete() override;
  // Builds the heap and the banks from the configuration; true on success. A second
  // call warns and answers true.
  xbool Init() override;
  bool IsInitialised() const { return data_->initialised; }

  // Configuration, read by Init.
  void SetStringTableSize(int size) override { string_table_size_ = size < 1024 ? 1024 : size; }
  int GetStringTableSize() const override { return string_table_size_; }
  void SetIdentTableSize(int size) override { ident_table_size_ = size < 1024 ? 1024 : size; }
  int GetIdentTableSize() const override { return ident_table_size_; }
  void ConfigMemHandles(unsigned handles, unsigned grow) override {
    handles_ = handles;
    handle_grow_ = grow;
  }
  void SetInitialHeapSize(unsigned size, unsigned chunk) override {
    heap_size_ = size;
    heap_chunk_ = chunk;
  }
  unsigned GetInitialHeapSize() const override { return heap_size_; }
  unsigned GetInitialHeapChunkSize() const override { return heap_chunk_; }
  void SetMinGrowSize(unsigned size) override { min_grow_ = size; }
  unsigned GetMinGrowSize() const override { return min_grow_; }
  void SetDefaultStackSize(int size) override { stack_size_ = size < 1024 ? 1024 : size; }
  int GetDefaultStackSize() const override { return stack_size_; }
  void SetDefaultStackGrowSize(int size) override { stack_grow_ = size < 1024 ? 1024 : size; }
  int GetDefaultStackGrowSize() const override { return stack_grow_; }
  void SetDefaultStackMaxSize(int size) override { stack_max_ = size; }
  int GetDefaultStackMaxSize() const override { return stack_max_; }
  void SetMaxModules(int count) override { max_modules_ = count < 1 ? 1 : count; }
  int GetMaxModules() const override { return max_modules_; }
  void SetMaxModuleInstallers(int count) override { max_installers_ = count < 1 ? 1 : count; }
  int GetMaxModuleInstallers() const override { return max_installers_; }
  void SetMaxThreads(int count) override { max_threads_ = count < 1 ? 1 : count; }
  int GetMaxThreads() const override { return max_threads_; }
  // Image info is loaded only while the level is above 0.
  void SetDebugLevel(int level) override { debug_level_ = level; }
  int GetDebugLevel() const override { return debug_level_; }
  // Code addresses have no logical address here: always false.
  bool GetLAddress(const void*, const Qel::HBHandle<Qel::FunctionInterface>&,
                   uint32_t&) const override {
    return false;
  }
  void SetGCThreshold(unsigned bytes) override { gc_threshold_ = bytes; }
  unsigned GCThreshold() const override { return gc_threshold_; }
  void SetGCMode(int mode) override { gc_mode_ = mode; }
  int GetGCMode() const override { return gc_mode_; }

  // Copied into every thread, and into threads made later.
  void AttachDebugger(const DebuggerHook& hook);
  // Installs the null hook: decoding answers 0, exceptions are not taken.
  void DetachDebugger();
  const DebuggerHook& Debugger() const { return debugger_; }

  // Bytes in use in the item heap and in the machine's own memory, overheads included.
  unsigned TotalMemoryUsed() const override {
    return heap_.RealTotalUsed() + BaseMemory().RealTotalUsed();
  }
  // Bytes held by what the value refers to.
  static unsigned MemoryUsed(const Variant& value);

  // The real sizes of the machine object and of its banks.
  unsigned MemoryUsed() const override;

  // Listings for a developer, printed through VUR::Printf; they change nothing.
  void ListModules() const override;
  // Newest first.
  void ListInstallers() const override;
  void ListThreads() const override;
  void ListStrings() const override;
  void ListIdents() const override;
  void ListEnums() const override;
  // Reference counts are shown without the listing's own.
  void ListFunctions() const override;
  // The live items, then the weak ones.
  void ListData() const override;
  void ListSource(const Qel::HBHandle<Qel::FunctionInterface>& function) const override;
  void ListMemoryUsage() const override;
  void ListMemoryHeaps(xbool verbose) const override;
  void ListInfo() const override;
  // The value through the value printer, into 5,120 bytes, as an interned string.
  Qel::HBHandle<Qel::StringInterface> DumpToString(const Qel::Variant& value, int depth,
                                                   int indent, bool hide_nil) override;
  // The item or function whose handle id it is, as a value; false when there is none.
  bool FindFromHandle(uint32_t handle, Qel::Variant& value) const override;
  // DumpToString of what the handle id names, or "Bad handle".
  Qel::HBHandle<Qel::StringInterface> DumpHandleToString(uint32_t handle, int depth, int indent,
                                                         bool hide_nil) override;
  // Prints the modules, threads, functions and heap items that refer to the value, and
  // whether something outside holds it; answers how many refer to it.
  int ListDependents(const Qel::Variant& value) override;
  // This build has no profiler.
  bool HasProfiler() const override { return false; }
  bool StartProfiling() override { return false; }
  void StopProfiling() override {}
  void ClearProfilingData() override {}
  void PrintProfilingResults() const override;
  void PrintFunctionProfilingResults() const override;
  void PrintThreadProfilingResults() const override;

  // 1 on a big-endian host, 0 on a little-endian one.
  int Endian() const override { return endian_; }

  // Compaction is refused while any lock is held.
  bool HeapsAreLocked() const override { return heap_locks_ > 0; }
  void LockHeaps() override { ++heap_locks_; }
  // Answers whether no lock is left. An unlock without a lock changes nothing, so a later
  // lock still holds.
  bool UnlockHeaps() override {
    if (heap_locks_ > 0) --heap_locks_;
    return heap_locks_ == 0;
  }

  // Enum sets: registered after the initialisation test; the values are found by the
  // identifier checksum of their names.
  bool RegisterEnums(Qel::Enums* enums) override;
  bool UnregisterEnums(Qel::Enums* enums) override;
  bool UnregisterEnums(const char* name) override;
  void UnregisterAllEnums() override;
  bool GetEnumValue(uint32_t checksum, int& value) const override;
  bool GetEnumValue(const char* name, int& value) const override;

  // The identifiers every machine keeps interned from Init on; empty before.
  const Qel::HBHandle<IdentObject>& ModuleIdent() const { return predefined_[kModule]; }
  const Qel::HBHandle<IdentObject>& BaseIdent() const { return predefined_[kBase]; }
  const Qel::HBHandle<IdentObject>& InitIdent() const { return predefined_[kInit]; }
  const Qel::HBHandle<IdentObject>& DeinitIdent() const { return predefined_[kDeinit]; }
  const Qel::HBHandle<IdentObject>& ClassIdent() const { return predefined_[kClass]; }

  // Host factories: a counted handle, or null after raising the failure as a machine
  // exception.
  Qel::HBHandle<Qel::ArrayInterface> NewArray(int size) override;
  Qel::HBHandle<Qel::ArrayInterface> NewArray(const Qel::Params* arguments) override;
  Qel::HBHandle<Qel::StructInterface> NewStruct(int entries) override;
  Qel::HBHandle<Qel::TableInterface> NewTable(int entries) override;
  Qel::HBHandle<Qel::ObjectInterface> NewObject(const Qel::HBHandle<Qel::ClassInterface>& type,
                                                Qel::Params* arguments) override;
  Qel::HBHandle<Qel::ObjectInterface> NewObject(
      const Qel::HBHandle<Qel::ClassInterface>& type,
      const Qel::HBHandle<Qel::ArrayInterface>& arguments) override;
  // A class entered into the namespace of the module (a fixed-object id), under the
  // interned name.
  Qel::HBHandle<Qel::ClassInterface> NewClass(
      uint32_t module, const char* name, bool is_public,
      const Qel::HBHandle<Qel::StructInterface>& bases) override;

  // The same, raising failures on the thread (a script exception, or the machine's own
  // when the thread is null).
  Qel::HBHandle<ArrayObject> NewQelvmArray(int size, Thread* thread);
  Qel::HBHandle<StructObject> NewQelvmStruct(int entries, Thread* thread);
  Qel::HBHandle<TableObject> NewQelvmTable(int entries, Thread* thread);
  Qel::HBHandle<ClassObject> NewQelvmClass(uint32_t module, uint32_t name, bool is_public,
                                           uint32_t bases, Thread* thread);
  Qel::HBHandle<ObjectObject> NewQelvmObject(uint32_t type, Qel::Params* arguments,
                                             uint32_t argument_array, Thread* thread);

  // Strings and identifiers; null before Init.
  Qel::HBHandle<Qel::StringInterface> FindString(const char* text) const override;
  Qel::HBHandle<Qel::StringInterface> FindStringByCrc(uint32_t checksum) const override;
  Qel::HBHandle<Qel::IdentInterface> FindIdent(const char* text) const override;
  Qel::HBHandle<Qel::IdentInterface> FindIdentByCrc(uint32_t checksum) const override;
  Qel::HBHandle<Qel::StringInterface> GetString(const char* text) override;
  Qel::HBHandle<Qel::IdentInterface> GetIdent(const char* text) override;
  Qel::HBHandle<Qel::IdentInterface> GetIdent(
      const Qel::HBHandle<Qel::StringInterface>& text) override;
  // The string or identifier that names a value: its own text, a name, or its text form.
  Qel::HBHandle<Qel::StringInterface> GetString(const Qelvm::Variant& value) override;
  Qel::HBHandle<Qel::IdentInterface> GetIdent(const Qelvm::Variant& value) override;
  Qel::HBHandle<StringObject> GetQelvmString(const Qelvm::Variant& value, Thread* thread);
  Qel::HBHandle<IdentObject> GetQelvmIdent(const char* text, Thread* thread);
  Qel::HBHandle<IdentObject> GetQelvmIdent(const Qelvm::Variant& value, Thread* thread);
  // After the initialisation test, the interned concatenation.
  Qel::HBHandle<StringObject> ConcatQelvmStrings(const Qel::HBHandle<StringObject>& first,
                                                 const Qel::HBHandle<StringObject>& second,
                                                 Thread* thread);

  // Formats the message (at most 2,048 characters) and raises it as a machine error.
  Qel::Exception::Action Exception(Thread* thread, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));

  // Images and their infos, after the initialisation test; the memory forms copy size
  // bytes (MakeImage adopts them in place).
  Qel::ImageHandle LoadImage(const void* memory, uint32_t size) override;
  Qel::ImageHandle LoadImage(const VUR::Handle<VUR::FileInterface>& file) override;
  Qel::ImageHandle LoadImage(const char* name) override;
  // The string's text as the name; null for a null string.
  Qel::ImageHandle LoadImage(const Qel::HBHandle<Qel::StringInterface>& name) override;
  Qel::ImageHandle MakeImage(void* memory, uint32_t size) override;
  // True when the memory starts with an image container's header in either byte order.
  xbool IsImage(const void* memory) const override;
  Qel::ImageHandle FirstImage() const override;
  Qel::ImageInfoHandle LoadImageInfo(const void* memory, uint32_t size) override;
  Qel::ImageInfoHandle LoadImageInfo(const VUR::Handle<VUR::FileInterface>& file) override;
  Qel::ImageInfoHandle LoadImageInfo(const char* name) override;
  Qel::ImageInfoHandle LoadImageInfo(const Qel::HBHandle<Qel::StringInterface>& name) override;
  Qel::ImageInfoHandle FirstImageInfo() const override;
  // Deletes the images, infos and index maps nothing holds, in that order; answers how
  // many went.
  int FlushImages();
  ImageBank* Images() const { return images_; }
  ImageInfoBank* ImageInfos() const { return infos_; }
  IndexMapBank* IndexMaps() const { return maps_; }
  // The index map of an image, as the loaders build it; null before Init.
  IndexMapHandle NewIndexMap(const Qel::ImageInterface& image, Thread* thread) {
    return maps_ ? maps_->NewIndexMap(image, thread) : IndexMapHandle();
  }

  // What the image banks ask of the machine.
  VUR::Memory& FixedMemory() override { return BaseMemory(); }
  VUR::HBMemManager& HandleHeap() override { return heap_; }
  int DebugLevel() const override { return debug_level_; }
  xbool IsReadyFor(const char* operation) override { return check_init(operation); }
  VUR::Handle<VUR::FileInterface> OpenFile(const char* name, unsigned mode) override {
    return Open(name, mode);
  }
  void ReportError(const char* message) override { ReportError("%s", message); }
  void RaiseException(Thread* thread, const char* message) override {
    Exception(thread, "%s", message);
  }
  uint32_t InternString(const char* text) override;
  uint32_t InternIdent(const char* text) override;
  void ReleaseString(uint32_t id) override { HandleSpace::Release(id); }
  void ReleaseIdent(uint32_t id) override { HandleSpace::Release(id); }
  const char* StringText(uint32_t id) const override;
  const char* IdentText(uint32_t id) const override;

  // Interns the text; when the text is not null and no string results, raises
  // "Unable to create string '%s'".
  Qel::HBHandle<StringObject> GetQelvmString(const char* text, Thread* thread);

  StringBank* Strings() const { return strings_; }
  IdentBank* Idents() const { return idents_; }
  EnumsBank* Enums() const { return enums_; }

  VUR::HBMemManager& ItemHeap() { return heap_; }
  const VUR::HBMemManager& ItemHeap() const { return heap_; }
  // A zeroed block of the item heap and its handle id; null when there is none.
  void* NewBlock(uint64_t size, uint32_t& id);
  void FreeBlock(void* block) { heap_.Free(block); }
  // The object in the block of a handle id, at its current address.
  Qel::HandleInterface* Object(uint32_t id) const {
    return static_cast<Qel::HandleInterface*>(heap_.Block(id));
  }

  // Modules and threads stay where they are built; cells name them by these ids.
  uint32_t AddFixedObject(Qel::HandleInterface* object);
  void RemoveFixedObject(uint32_t id);
  Qel::HandleInterface* FixedObject(uint32_t id) const;

  uint32_t Space() const { return space_; }

  // The heads of the item and function lists.
  ItemLists& Lists() { return lists_; }
  const ItemLists& Lists() const { return lists_; }
  // What items ask of script threads; null until the thread side installs it.
  void SetThreadSide(ThreadSide* side) { thread_side_ = side; }

  // Native module installers (qelvm_machine_modules.cpp), registered after the
  // initialisation test and found by the identifier of their names, so case-insensitively.
  bool RegisterModule(const Qel::ModuleInstaller* installer,
                      const char* file_name = nullptr) override;
  // A null-terminated array; true when every one registered.
  bool RegisterModules(const Qel::ModuleInstaller* const* installers) override;
  // Modules made from the installer let go of it; an unknown name does nothing.
  void UnregisterModule(const Qel::ModuleInstaller* installer) override;
  void UnregisterModule(const char* name) override;
  void UnregisterModules(const Qel::ModuleInstaller* const* installers) override;
  void UnregisterAllModules() override;
  const InstallerRegistry& Installers() const { return installers_; }

  // Modules. NewModule makes or finds the module, attaches the installer of its name and
  // asks the install handler, whose false makes the answer null (the module stays).
  Qel::Handle<Qel::ModuleInterface> NewModule(const char* name,
                                              Qel::Handle<Qel::ThreadInterface> thread) override;
  Qel::Handle<Qel::ModuleInterface> FindModule(const char* name) const override;
  Qel::Handle<Qel::ModuleInterface> FindModule(
      const Qel::HBHandle<Qel::StringInterface>& name) const override;
  // In creation order.
  int NumModules() const override;
  Qel::Handle<Qel::ModuleInterface> GetModule(int i) const override;
  // The module of that name when there is one, else what the module loader makes of it.
  Qel::Handle<Qel::ModuleInterface> ImportModule(const char* name,
                                                 Qel::Handle<Qel::ThreadInterface> thread) override;
  Qel::Handle<Qel::ModuleInterface> ImportModule(const Qel::HBHandle<Qel::StringInterface>& name,
                                                 Qel::Handle<Qel::ThreadInterface> thread) override;
  // Each answers the hook it replaces.
  Qel::ModuleLoader SetModuleLoader(Qel::ModuleLoader loader) override;
  Qel::ImageLoader SetImageLoader(Qel::ImageLoader loader) override;
  // The default module loader: a native module binds its tables; any other loads the
  // image the image loader finds for its file name (the installer's, else the module
  // name), which must pass Qel::IsSafeModuleFileName.
  static Qel::Handle<Qel::ModuleInterface> s_standard_module_loader(
      Qel::PHandle<Qel::MachineInterface> machine, const Qel::HBHandle<Qel::StringInterface>& name,
      Qel::Handle<Qel::ThreadInterface> thread);
  ModuleBank* Modules() const { return modules_; }

  // Function objects: from the function table of a module image, of the module (a
  // fixed-object id); from a native row; from an expression image. Null when the record
  // is missing, after raising an allocation failure, or as reported.
  Qel::HBHandle<FunctionObject> LoadFunction(const Qel::ImageInterface& image, int index,
                                             uint32_t module);
  Qel::HBHandle<FunctionObject> LoadFunction(const Qel::NativeFunctionInfo& row, uint32_t module);
  Qel::HBHandle<Qel::FunctionInterface> LoadExpression(const Qel::ImageHandle& image) override;
  Qel::HBHandle<Qel::FunctionInterface> LoadExpression(void* memory, uint32_t size) override;

  // Garbage collection (qelvm_machine_collect.cpp): answers how many objects went; 0 at
  // once while a collection runs. The mode is passed on but changes nothing.
  int CollectGarbage(int mode) override;
  bool IsCollecting() const { return collecting_; }
  // Marks the item and what it holds. While a collection marks, an item nested deeper
  // than a few hundred levels waits on a list the collection works through afterwards,
  // so that long chains of values do not exhaust the native stack.
  void MarkItem(Item& item);
  unsigned NumGarbageCollections() const override { return collections_; }
  // False while the heaps are locked; otherwise compacts and answers ResolveMemory.
  bool CompactHeap() override;
  unsigned NumHeapCompactions() const override { return compactions_; }
  bool HasHandleBasedHeaps() const override { return true; }
  // After blocks moved: the functions' code moves and the threads' stacks; false after
  // raising "failed to resolve memory".
  bool ResolveMemory();

  // Script threads (qelvm_machine_threads.cpp). A new thread comes from the thread pool,
  // collecting garbage once when the pool is empty; the host form holds one reference.
  Qel::Handle<Qel::ThreadInterface> NewThread(const char* name, int stack_size) override;
  Thread* NewQelvmThread(const char* name, int stack_size);
  int NumThreads() const override { return threads_.NumLinks(); }
  // In creation order; null outside 0..NumThreads() - 1.
  Qel::Handle<Qel::ThreadInterface> GetThread(int index) const override;
  // The first thread of exactly that name.
  Qel::Handle<Qel::ThreadInterface> FindThread(const char* name) const override;
  // Runs the function on the machine thread.
  Qel::Variant Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                       Qel::Params* params) override;
  Qel::Variant Execute(const Qel::HBHandle<Qel::FunctionInterface>& function,
                       const Qel::HBHandle<Qel::ArrayInterface>& arguments) override;
  // "(machine)", made by Init: it runs Execute calls and module bodies given no thread.
  Thread* MachineThread() const { return machine_thread_; }
  const VUR::VoidList& Threads() const { return threads_; }
  // Where a deleted thread's memory goes back.
  void ReturnThreadItem(void* item) { thread_pool_.ReturnItem(item); }
  ThreadSide* GetThreadSide() const { return thread_side_; }

 private:
  enum Predefined { kModule, kBase, kInit, kDeinit, kClass, kPredefinedCount };

  Machine(VUR::Memory* memory, uint32_t space);
  ~Machine() override;

  // The initialisation test: reports the operation and answers false before Init.
  bool check_init(const char* operation) const;
  // The item heap's answer to a shortage, with the machine as the heap's user data.
  static void s_memory_exception(VUR::ExceptionSource* source, VUR::Exception* exception);
  bool intern_predefined();
  void uninit();
  // Clears the visit memos a dependents search leaves on modules, threads, functions and
  // items.
  void clear_search_memos();
  bool init_threads();
  // The module bank with its pool, and the installer pool.
  bool init_modules();
  void uninit_modules();
  // Unlinked from the registry: detaches its modules and gives the record back.
  void forget_installer(Installer* installer);
  Qel::Handle<Module> make_module(uint32_t name, Thread* thread, bool& created, bool& accepted);
  Qel::Handle<Qel::ModuleInterface> load_module(const Qel::HBHandle<Qel::StringInterface>& name,
                                                Qel::Handle<Qel::ThreadInterface> thread);
  bool load_into(Module& module, const Qel::HBHandle<Qel::StringInterface>& name,
                 Qel::Handle<Qel::ThreadInterface> thread);
  void mark_roots();
  // False when the waiting list cannot grow; the item is then marked at once.
  bool defer_mark(uint32_t item);
  void mark_deferred();
  void sweep();
  int flush();
  void uninit_threads();
  bool grow_fixed_objects();

  uint32_t space_;
  VUR::HBMemManager heap_;
  StringBank* strings_ = nullptr;
  IdentBank* idents_ = nullptr;
  EnumsBank* enums_ = nullptr;
  ImageInfoBank* infos_ = nullptr;
  IndexMapBank* maps_ = nullptr;
  ImageBank* images_ = nullptr;
  Qel::HandleInterface** fixed_ = nullptr;
  uint32_t fixed_capacity_ = 0;
  ItemLists lists_;
  ThreadSide* thread_side_ = nullptr;
  VUR::BasePool thread_pool_;
  VUR::VoidList threads_;
  Thread* machine_thread_ = nullptr;
  ModuleBank* modules_ = nullptr;
  InstallerRegistry installers_{*this};
  Qel::ModuleLoader module_loader_ = &Machine::s_standard_module_loader;
  Qel::ImageLoader image_loader_ = nullptr;
  bool collecting_ = false;
  int mark_depth_ = 0;
  uint32_t* deferred_marks_ = nullptr;
  uint32_t deferred_count_ = 0;
  uint32_t deferred_capacity_ = 0;
  unsigned collections_ = 0;
  unsigned compactions_ = 0;

  int string_table_size_ = 2048;
  int ident_table_size_ = 2048;
  unsigned handles_ = 10000;
  unsigned handle_grow_ = 5000;
  unsigned heap_size_ = 102400;
  unsigned heap_chunk_ = 0;
  unsigned min_grow_ = 101400;
  int stack_size_ = 1024;
  int stack_grow_ = 1024;
  int stack_max_ = 204800;
  int max_modules_ = 100;
  int max_installers_ = 100;
  int max_threads_ = 10;
  int debug_level_ = 2;
  unsigned gc_threshold_ = 0;
  int gc_mode_ = 2;
  int endian_;
  int heap_locks_ = 0;
  Qel::HBHandle<IdentObject> predefined_[kPredefinedCount];
  DebuggerHook debugger_;
};

}  // namespace Qelvm
