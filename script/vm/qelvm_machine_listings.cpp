// The machine describing itself for a developer: tables of its banks, functions and heap
// items, its build configuration and memory, values rendered as text, and the profiler
// entries of a build without a profiler. Everything prints through VUR::Printf.

#include <cstdint>

#include "script/vm/qel_string.h"
#include "script/vm/qelvm_enums.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_image_info.h"
#include "script/vm/qelvm_item.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_module.h"
#include "script/vm/qelvm_module_bank.h"
#include "script/vm/qelvm_module_installers.h"
#include "script/vm/qelvm_printer.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_thread.h"
#include "script/vm/vur_heap.h"
#include "script/vm/vur_list.h"
#include "script/vm/vur_mem_summary.h"
#include "script/vm/vur_output.h"

namespace Qelvm {

namespace {

// DumpToString renders into this many bytes; longer text ends in "...".
constexpr int kDumpBuffer = 5120;

// Gives "" for exactly 1 and "s" for any other count, so 0 prints as "0 modules".
const char* plural(int count) { return count == 1 ? "" : "s"; }

// Keeps a null name from reaching a %s conversion.
const char* or_empty(const char* text) { return text ? text : ""; }

const char* text_or_empty(const Qel::HBHandle<StringObject>& string) {
  return string ? string->Text() : "";
}

// The tag of a value that names an item of that type; 0 for any other type.
uint32_t item_tag(uint32_t type) {
  switch (type) {
    case ItemType::Array: return VTag::Array;
    case ItemType::Struct: return VTag::Struct;
    case ItemType::Table: return VTag::Table;
    case ItemType::Class: return VTag::Class;
    case ItemType::Object: return VTag::Object;
    default: return 0;
  }
}

// The type names the dependents listing shows.
const char* dependent_type_name(uint32_t type) {
  switch (type) {
    case ItemType::Array: return "Array";
    case ItemType::Struct: return "Struct";
    case ItemType::Table: return "Table";
    case ItemType::Class: return "Class";
    case ItemType::Object: return "Object";
    default: return "???";
  }
}

}  // namespace

void Machine::ListModules() const {
  const int count = NumModules();
  if (count == 0) {
    VUR::Printf(" No modules loaded\n");
  } else {
    // A total of zero becomes 1 so that share never divides by zero.
    const unsigned total = TotalMemoryUsed() ? TotalMemoryUsed() : 1;
    // A share of the total in tenths of a percent.
    const auto share = [total](unsigned bytes) {
      // Widened to 64 bits so that bytes * 1000 cannot overflow; for example, 1234 bytes of 5000
      // gives 246, printed as 24.6 %.
      return static_cast<unsigned>(uint64_t{bytes} * 1000 / total);
    };
    VUR::Printf(" # : Module Name                   :  Refs  :  %% Mem   :  Mem Used :\n");
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) {
      const Module* module = modules_->Get(i);
      const unsigned used = module->MemoryUsed();
      VUR::Printf("%2d : %-30s:%7u :  %3u.%u %% :  %8u :\n", i + 1, or_empty(module->NameText()),
                  unsigned{module->RefCount()}, share(used) / 10, share(used) % 10, used);
      sum += used;
    }
    // Clamped to 0 when the modules together report more than the total.
    const unsigned remaining = total > sum ? total - sum : 0;
    VUR::Printf("\n-- : %-30s: ------ :  %3u.%u %% :  %8u :\n", "<total module memory>",
                share(sum) / 10, share(sum) % 10, sum);
    VUR::Printf("-- : %-30s: ------ :  %3u.%u %% :  %8u :\n", "<remaining memory>",
                share(remaining) / 10, share(remaining) % 10, remaining);
    // The total row is fixed at 100.0 % rather than computed.
    VUR::Printf("-- : %-30s: ------ :  %3u.%u %% :  %8u :\n", "<total memory>", 100u, 0u, total);
  }
  VUR::Printf("%d module%s resident\n", count, plural(count));
}

void Machine::ListInstallers() const {
  VUR::Printf(" # : Installer Name                : Loaded : Filename\n");
  // Installer rows are numbered from 0, while module rows are numbered from 1.
  int row = 0;
  for (const Installer* installer = installers_.First(); installer; installer = installer->next) {
    // The registry keeps no load count: the column always reads 0.
    VUR::Printf("%2d : %-30s: %-6d : %s\n", row++,
                installer->name ? installer->name->Text() : "<no name>", 0,
                installer->file_name ? installer->file_name->Text() : "");
  }
}

void Machine::ListThreads() const {
  VUR::Printf(" # : State :  Refs  : Stack Size : Thread Name                   :\n");
  int row = 0;
  VUR::VoidListIterator threads(threads_);
  for (void* item = threads.First(); item; item = threads.Next()) {
    const auto* thread = static_cast<const Thread*>(item);
    // The first state that matches wins: suspended, then executing, then running; a thread in none
    // of these shows as idle.
    const char* state = thread->IsSuspended()   ? "susp"
                        : thread->IsExecuting() ? "exec"
                        : thread->IsRunning()   ? "run"
                                                : "idle";
    VUR::Printf("%2d : %5s :%7u : %10u : %-30s:\n", row++, state, unsigned{thread->RefCount()},
                thread->StackSize(), or_empty(thread->NameText()));
  }
}

// Asks every counted module, thread, function and item whether it refers to value, prints those
// that do by section, and returns how many were found; a count from outside these objects is
// reported but not counted.
int Machine::ListDependents(const Qel::Variant& value) {
  const Qel::HBHandle<Qel::StringInterface> shown = DumpToString(value, 0, 0, false);
  VUR::Printf("Dependents of %s\n", shown ? shown->Text() : "");
  // Scalars are held by value and cannot be referred to, so the search stops here with 0.
  switch (value.Code()) {
    case VType::Nil:
    case VType::Boolean:
    case VType::Integer:
    case VType::Number:
      VUR::Printf("No dependents\n");
      return 0;
    default:
      break;
  }
  // The value itself holds one reference.
  const Qel::HandleInterface* object = value.Referent();
  // The value itself holds one count, so any count above 1 means some other holder exists.
  const bool external = object && object->RefCount() > 1;

  int found = 0;
  // Prints the section's title before its first hit.
  const auto hit = [&found](bool& titled, const char* title) {
    if (!titled) VUR::Printf("%s", title);
    titled = true;
    ++found;
  };
  bool titled = false;
  for (int i = 0; i < NumModules(); ++i) {
    Module* module = modules_->Get(i);
    // Modules with no count are skipped, even if they hold the value.
    if (module->RefCount() == 0 || !module->References(value)) continue;
    hit(titled, "  Modules:\n");
    VUR::Printf("          %s\n", or_empty(module->NameText()));
  }
  titled = false;
  VUR::VoidListIterator threads(threads_);
  for (void* item = threads.First(); item; item = threads.Next()) {
    auto* thread = static_cast<Thread*>(item);
    if (thread->RefCount() == 0 || !thread->References(value)) continue;
    hit(titled, "  Threads:\n");
    VUR::Printf("          %s\n", or_empty(thread->NameText()));
  }
  titled = false;
  for (uint32_t id = lists_.live_functions; id;) {
    auto* function = static_cast<FunctionObject*>(Object(id));
    if (function->RefCount() > 0 && function->References(value)) {
      hit(titled, "  Functions:\n");
      // Naming interns: the function is held while it does.
      const Qel::HBHandle<FunctionObject> held(id);
      const Qel::HBHandle<StringObject> name = held->Fullname();
      VUR::Printf("            %s\n", text_or_empty(name));
      // The pointer is refreshed from the hold before the next id is read from it, as the
      // interning may have moved the function.
      function = held.Get();
    }
    id = function->NextFunction();
  }
  titled = false;
  for (const uint32_t head : {lists_.live_items, lists_.weak_items}) {
    for (uint32_t id = head; id;) {
      auto* item = static_cast<Item*>(Object(id));
      if (item->RefCount() > 0 && item->References(value)) {
        hit(titled, "  Data:\n");
        const Qel::HBHandle<Item> held(id);
        VUR::Printf("       %s @ %p = ", dependent_type_name(item->ItemType()),
                    reinterpret_cast<void*>(uintptr_t{id}));
        Qel::Variant shown_item;
        // An item type that item_tag does not know gives tag 0 here.
        shown_item = Variant(item_tag(item->ItemType()), id);
        const Qel::HBHandle<Qel::StringInterface> text = DumpToString(shown_item, 1, 20, false);
        VUR::Printf("%s\n", text ? text->Text() : "");
        // Re-read after dumping, which interns a string, before the next id is taken from the
        // item.
        item = held.Get();
      }
      id = item->NextItem();
    }
  }
  // Strings and idents are left out of the external report even when their count is above 1.
  const bool reported = external && !value.Is(VType::String) && !value.Is(VType::Ident);
  if (reported) VUR::Printf("  %s direct external reference\n", found ? "And by" : "By");
  if (!found && !reported) VUR::Printf("  none\n");
  // The References calls above leave memo state on the objects they visited; this resets it so the
  // next search starts afresh.
  clear_search_memos();
  return found;
}

// Threads are reset through ClearCollectionFlags; modules, functions and items are reset through
// their search memo calls.
void Machine::clear_search_memos() {
  if (modules_) modules_->ClearSearchMemos();
  VUR::VoidListIterator threads(threads_);
  for (void* item = threads.First(); item; item = threads.Next()) {
    static_cast<Thread*>(item)->ClearCollectionFlags();
  }
  for (uint32_t id = lists_.live_functions; id;) {
    auto* function = static_cast<FunctionObject*>(Object(id));
    function->ClearSearchMemo();
    id = function->NextFunction();
  }
  for (const uint32_t head : {lists_.live_items, lists_.weak_items}) {
    for (uint32_t id = head; id;) {
      auto* item = static_cast<Item*>(Object(id));
      item->ClearSearchMemo();
      id = item->NextItem();
    }
  }
}

void Machine::ListStrings() const {
  // check_init guards use of the bank; when it fails, nothing is listed.
  if (check_init("ListStrings")) strings_->List();
}

void Machine::ListIdents() const {
  if (check_init("ListIdents")) idents_->List();
}

void Machine::ListEnums() const {
  if (check_init("ListEnums")) enums_->List();
}

void Machine::ListFunctions() const {
  VUR::Printf("Function list:\n");
  VUR::Printf("Handle    :    size : code size :  Refs  : Name\n");
  int count = 0;
  unsigned bytes = 0;
  // Names are interned as the list is printed, so each function is re-read by its id.
  for (uint32_t id = lists_.live_functions; id;) {
    const Qel::HBHandle<FunctionObject> function(id);
    const Qel::HBHandle<StringObject> name = function->Fullname();
    // The size column is the real heap block minus the code size, and the code size gets its own
    // column.
    const unsigned size = heap_.GetRealSize(function.Get());
    VUR::Printf("0x%08x:%8d : %9d :%7u : %s\n", id,
                static_cast<int>(size - function->CodeSize()),
                static_cast<int>(function->CodeSize()), function->RefCount() - 1u,
                text_or_empty(name));
    bytes += size;
    ++count;
    id = function->NextFunction();
  }
  VUR::Printf("Total : %d bytes in %d function%s\n", static_cast<int>(bytes), count,
              plural(count));
}

void Machine::ListData() const {
  VUR::Printf("Data list:\n");
  VUR::Printf("Handle    :    size : Entries :   Type  :  Refs  : Path\n");
  int count = 0;
  unsigned bytes = 0;
  unsigned references = 0;
  for (const uint32_t head : {lists_.live_items, lists_.weak_items}) {
    for (uint32_t id = head; id;) {
      // Paths are interned as the list is printed: the item is held while its path is
      // made, and its count shown without that hold.
      const Qel::HBHandle<Item> item(id);
      const Qel::HBHandle<StringObject> path = item->ItemPath();
      const unsigned size = item->TotalItemSize();
      // One is taken off so that the total below sums only references from outside this listing.
      const unsigned refs = item->RefCount() - 1u;
      VUR::Printf("0x%08x:%8d : %7d :%9s:%7u : %s\n", id, static_cast<int>(size),
                  item->ItemEntries(), Item::ItemTypeName(item->ItemType()), refs,
                  text_or_empty(path));
      bytes += size;
      references += refs;
      ++count;
      id = item->NextItem();
    }
  }
  VUR::Printf("Total : %d bytes in %d data item%s (%d external references)\n",
              static_cast<int>(bytes), count, plural(count), static_cast<int>(references));
}

void Machine::ListSource(const Qel::HBHandle<Qel::FunctionInterface>& function) const {
  if (!function) return;
  const auto* object = static_cast<const FunctionObject*>(function.Get());
  const Qel::ImageInfoInterface* info = object->ImageInfo();
  const int start = object->StartLine();
  const int end = object->EndLine();
  // Prints the fallback when the start line is negative, when no source is attached, or when the
  // range has no lines; lines the info cannot supply are skipped.
  if (start < 0 || !info || !info->HasSource() || end - start + 1 <= 0) {
    VUR::Printf("No source code available\n");
    return;
  }
  for (int line = start; line <= end; ++line) {
    if (const char* text = info->GetSourceLine(line)) VUR::Printf("%s\n", text);
  }
}

void Machine::ListMemoryUsage() const {
  if (!check_init("ListMemoryUage")) return;
  // Prints this fixed message whenever check_init succeeds.
  VUR::Printf("Sorry, no usage info as library was not compiled with __VUR_OPT_MEM_STATS__.\n");
}

void Machine::ListMemoryHeaps(xbool verbose) const {
  VUR::PrintMemSummaryTitle();
  VUR::PrintMemSummary("Machine", BaseMemory(), verbose);
  VUR::PrintHeapSummaryTitle();
  int index = 1;
  // Heaps are numbered from 1 in the order the heap chain links them.
  for (const VUR::Heap* heap = heap_.FirstHeap(); heap; heap = heap->NextHeap()) {
    VUR::PrintHeapSummary(index++, *heap, verbose);
  }
  VUR::PrintHeapSummaryTotal(heap_, verbose);
}

void Machine::ListInfo() const {
  const auto enabled = [](bool on) { return on ? "Enabled" : "Disabled"; };
  // Only the version, the build banner, the endian and memory tracking rows vary; every other row
  // prints fixed text.
  const Qel::VersionRecord& version = Version();
  VUR::Printf("Machine Info:\n");
  VUR::Printf("    Version          : V%u.%u.%u\n", unsigned{version.major},
              unsigned{version.minor}, unsigned{version.update});
  VUR::Printf("    Compiler         : %s\n", BuildBanner() ? BuildBanner() : "");
  // A nonzero endian_ prints as big, and zero prints as little.
  VUR::Printf("    Endian           : %s\n", endian_ ? "big" : "little");
  VUR::Printf("    Data             : %d bit\n", 32);
  VUR::Printf("    Pointers         : %d bit\n", 32);
  VUR::Printf("    Integers         : %d bit\n", 32);
  VUR::Printf("    Numbers          : %d bit\n", 32);
  VUR::Printf("    Ref Count        : %d bit\n", 16);
  VUR::Printf("    Idents           : %s\n", "CRC's and text");
  VUR::Printf("    User Handles     : %s\n", enabled(false));
  VUR::Printf("    User HBHandles   : %s\n", enabled(false));
  VUR::Printf("    HB Heaps         : %s\n", enabled(true));
  VUR::Printf("    Mem Debug        : %s\n", enabled(false));
  VUR::Printf("    Mem Stats        : %s\n", enabled(false));
  VUR::Printf("    Mem Tracking     : %s\n", enabled(IsTrackingMemory()));
  VUR::Printf("    Access Exceptions: %s\n", enabled(true));
  VUR::Printf("    Value Exceptions : %s\n", enabled(true));
  VUR::Printf("    Ref Exceptions   : %s\n", enabled(true));
  VUR::Printf("    Profiling        : %s\n", enabled(false));
  VUR::Printf("    Ref Counting     : %s\n", enabled(false));
  VUR::Printf("    Debugger Support : %s\n", enabled(false));
  VUR::Printf("    VUR Asserts      : %s\n", enabled(false));
  VUR::Printf("    Qel Debug        : %s\n", enabled(false));
}

Qel::HBHandle<Qel::StringInterface> Machine::DumpToString(const Qel::Variant& value, int depth,
                                                          int indent, bool hide_nil) {
  if (!check_init("DumpToString")) return {};
  char text[kDumpBuffer];
  // ViewValue renders into a stack buffer of kDumpBuffer bytes, and the text is then interned as a
  // string.
  Qel::ViewValue(value, text, sizeof(text), depth, indent, hide_nil);
  return GetString(text);
}

// Searches the live and weak item lists, then the live functions, and stops at the first id that
// matches; a found item whose type has no tag still gives false.
bool Machine::FindFromHandle(uint32_t handle, Qel::Variant& value) const {
  for (const uint32_t head : {lists_.live_items, lists_.weak_items}) {
    for (uint32_t id = head; id; id = static_cast<const Item*>(Object(id))->NextItem()) {
      if (id != handle) continue;
      const uint32_t tag = item_tag(static_cast<const Item*>(Object(id))->ItemType());
      if (!tag) return false;
      value = Variant(tag, id);
      return true;
    }
  }
  for (uint32_t id = lists_.live_functions; id;
       id = static_cast<const FunctionObject*>(Object(id))->NextFunction()) {
    if (id != handle) continue;
    value = Variant(VTag::Function, id);
    return true;
  }
  return false;
}

Qel::HBHandle<Qel::StringInterface> Machine::DumpHandleToString(uint32_t handle, int depth,
                                                                int indent, bool hide_nil) {
  Qel::Variant value;
  // An unknown handle gives the text "Bad handle" rather than an empty handle.
  if (!FindFromHandle(handle, value)) return GetString("Bad handle");
  return DumpToString(value, depth, indent, hide_nil);
}

unsigned Machine::MemoryUsed() const {
  const VUR::MemManager& memory = BaseMemory();
  // Sums the machine's own block and the real sizes of its bank blocks; no size from heap_ is
  // added here.
  return data_->memory->MemSize(this) + memory.GetRealSize(modules_) +
         memory.GetRealSize(images_) + memory.GetRealSize(enums_) + memory.GetRealSize(infos_) +
         memory.GetRealSize(idents_) + memory.GetRealSize(strings_);
}

// These profiler entries only print a fixed notice and read no state.
void Machine::PrintProfilingResults() const { VUR::Printf("Profiler not enabled\n"); }

void Machine::PrintFunctionProfilingResults() const { VUR::Printf("No profiler present\n"); }

void Machine::PrintThreadProfilingResults() const { VUR::Printf("No profiler present\n"); }

}  // namespace Qelvm
