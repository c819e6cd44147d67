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
#include "script/vm/qelvm_printer.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/vur_heap.h"
#include "script/vm/vur_mem_summary.h"
#include "script/vm/vur_output.h"

namespace Qelvm {

namespace {

// DumpToString renders into this many bytes; longer text ends in "...".
constexpr int kDumpBuffer = 5120;

const char* plural(int count) { return count == 1 ? "" : "s"; }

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

}  // namespace

void Machine::ListStrings() const {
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
      const Qel::HBHandle<StringObject> path = static_cast<Item*>(Object(id))->ItemPath();
      const Item* item = static_cast<const Item*>(Object(id));
      const unsigned size = item->TotalItemSize();
      VUR::Printf("0x%08x:%8d : %7d :%9s:%7u : %s\n", id, static_cast<int>(size),
                  item->ItemEntries(), Item::ItemTypeName(item->ItemType()),
                  unsigned{item->RefCount()}, text_or_empty(path));
      bytes += size;
      references += item->RefCount();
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
  VUR::Printf("Sorry, no usage info as library was not compiled with __VUR_OPT_MEM_STATS__.\n");
}

void Machine::ListMemoryHeaps(xbool verbose) const {
  VUR::PrintMemSummaryTitle();
  VUR::PrintMemSummary("Machine", BaseMemory(), verbose);
  VUR::PrintHeapSummaryTitle();
  int index = 1;
  for (const VUR::Heap* heap = heap_.FirstHeap(); heap; heap = heap->NextHeap()) {
    VUR::PrintHeapSummary(index++, *heap, verbose);
  }
  VUR::PrintHeapSummaryTotal(heap_, verbose);
}

void Machine::ListInfo() const {
  const auto enabled = [](bool on) { return on ? "Enabled" : "Disabled"; };
  const Qel::VersionRecord& version = Version();
  VUR::Printf("Machine Info:\n");
  VUR::Printf("    Version          : V%u.%u.%u\n", unsigned{version.major},
              unsigned{version.minor}, unsigned{version.update});
  VUR::Printf("    Compiler         : %s\n", BuildBanner() ? BuildBanner() : "");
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
  Qel::ViewValue(value, text, sizeof(text), depth, indent, hide_nil);
  return GetString(text);
}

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
  if (!FindFromHandle(handle, value)) return GetString("Bad handle");
  return DumpToString(value, depth, indent, hide_nil);
}

unsigned Machine::MemoryUsed() const {
  const VUR::MemManager& memory = BaseMemory();
  return data_->memory->MemSize(this) + memory.GetRealSize(strings_) +
         memory.GetRealSize(idents_) + memory.GetRealSize(enums_) + memory.GetRealSize(infos_) +
         memory.GetRealSize(images_);
}

void Machine::PrintProfilingResults() const { VUR::Printf("Profiler not enabled\n"); }

void Machine::PrintFunctionProfilingResults() const { VUR::Printf("No profiler present\n"); }

void Machine::PrintThreadProfilingResults() const { VUR::Printf("No profiler present\n"); }

}  // namespace Qelvm
