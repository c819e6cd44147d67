/*
 * Exercises the machine's diagnostic listings and dumps by calling them on a test machine and
 * comparing the captured output text against expected rows. The Listing fixture owns a
 * Support::VmMachine and a module named "m" built on it. Native() makes function objects in that
 * module, and Printed() drains the captured output so each check sees only what the latest calls
 * wrote. Expected rows are rebuilt with format() from the same handles, heap sizes and reference
 * counts the machine reports, so only the layout and the counted values are pinned. A separate
 * test without Init checks that the listings refuse and report instead.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_std_io.h"
#include "script/vm/qel_thread_interface.h"
#include "script/vm/qel_threads_module.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_module.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

void native(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant&) {}

// Builds an expected row with printf widths matching the listing's; snprintf always stops within
// the 256-byte buffer, so text past 255 characters is cut.
std::string format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof(text), format, args...);
  return text;
}

class Listing : public ::testing::Test {
 protected:
  // machine_ is declared before module_, so it is already constructed when the module is made from
  // it; swapping the two fields would build the module on an unconstructed machine.
  Listing() : module_(*machine_, "m") {}

  // What the machine printed since the last call.
  std::string Printed() {
    std::string text = machine_.Output().Joined();
    // Clearing here is what keeps consecutive Printed() calls independent, e.g. the two-pass loops
    // further down compare only their own output.
    machine_.Output().Clear();
    return text;
  }
  Qel::HBHandle<Qelvm::FunctionObject> Native(const char* name) {
    // The function is registered under module_'s id, which is why listings name it "m:" followed
    // by the name; the 0 is the flags field.
    return Qelvm::FunctionObject::NewNative(*machine_, {name, &native, 0}, module_.Id());
  }
  static std::string Text(const Qel::HBHandle<Qel::StringInterface>& string) {
    return string ? string->Text() : "<null>";
  }
  // The item heap's real block size is the figure the listings print in their size column and add
  // into their totals.
  unsigned Size(const void* block) { return machine_->ItemHeap().GetRealSize(block); }
  template <typename T>
  static Qel::Variant Of(const T& content) {
    Qel::Variant value;
    value = content;
    return value;
  }
  // Puts the value into the module's namespace under the name.
  static void AddToModule(const Qel::Handle<Qel::ModuleInterface>& module, const char* name,
                          const Qel::Variant& value) {
    const Qel::HBHandle<Qelvm::Assoc> names(module->NamespaceHandle());
    // Being an ASSERT in a void helper, a failure returns from this helper only; the calling test
    // goes on.
    ASSERT_TRUE(names->AddValueByIdentString(name, value, false, false));
  }

  Support::VmMachine machine_;
  Support::VmModule module_;
};

// The row shows the count as 2, matching the two handles, and the count is still 2 afterwards, so
// ListFunctions leaves no extra reference behind.
TEST_F(Listing, FunctionsShowTheirCountsWithoutTheListingsReference) {
  const Qel::HBHandle<Qelvm::FunctionObject> f = Native("f");
  const Qel::HBHandle<Qelvm::FunctionObject> also_f = f;
  ASSERT_EQ(f->RefCount(), 2);
  machine_->ListFunctions();
  const unsigned size = Size(f.Get());
  // A native has no code, hence the 0 in the code size column; the total equals the single
  // function's size.
  EXPECT_EQ(Printed(), "Function list:\n"
                       "Handle    :    size : code size :  Refs  : Name\n" +
                           format("0x%08x:%8d : %9d :%7u : m:f\n", f.GetHandle(), size, 0, 2) +
                           format("Total : %d bytes in 1 function\n", size));
  EXPECT_EQ(f->RefCount(), 2);

  const Qel::HBHandle<Qelvm::FunctionObject> g = Native("g");
  machine_->ListFunctions();
  // With a second function the total line switches to the plural "functions".
  EXPECT_NE(Printed().find("bytes in 2 functions\n"), std::string::npos);
}

// s is held by two handles and has one member; the weak table is held once and empty. The struct
// row precedes the table row, and the total's external reference count is 2 + 1 = 3.
TEST_F(Listing, DataListsLiveItemsThenWeakOnes) {
  const Qel::HBHandle<Qel::TableInterface> weak = machine_->NewTable(1);
  weak->MakeValuesWeak(true);
  const Qel::HBHandle<Qel::StructInterface> s = machine_->NewStruct(2);
  s->AddValueByIdentString("a", Qel::Variant(), false, false);
  const Qel::HBHandle<Qel::StructInterface> also_s = s;
  machine_->ListData();
  const unsigned s_size = Size(s.Get());
  const unsigned weak_size = Size(weak.Get());
  EXPECT_EQ(Printed(),
            "Data list:\n"
            "Handle    :    size : Entries :   Type  :  Refs  : Path\n" +
                format("0x%08x:%8d : %7d :%9s:%7u : \n", s.GetHandle(), s_size, 1, "STRUCT", 2) +
                format("0x%08x:%8d : %7d :%9s:%7u : \n", weak.GetHandle(), weak_size, 0, "TABLE",
                       1) +
                format("Total : %d bytes in 2 data items (3 external references)\n",
                       s_size + weak_size));
}

TEST_F(Listing, HandlesFindTheirItemsAndFunctions) {
  const Qel::HBHandle<Qel::ArrayInterface> array = machine_->NewArray(1);
  Qel::Variant five;
  five = 5;
  array->SetValueByIndex(0, five);
  const Qel::HBHandle<Qelvm::FunctionObject> f = Native("f");

  Qel::Variant found;
  // FindFromHandle rebuilds a variant whose tag gives the item's kind and whose payload is the
  // handle itself.
  ASSERT_TRUE(machine_->FindFromHandle(array.GetHandle(), found));
  EXPECT_EQ(found.Tag(), Qelvm::VTag::Array);
  EXPECT_EQ(found.Payload(), array.GetHandle());
  ASSERT_TRUE(machine_->FindFromHandle(f.GetHandle(), found));
  EXPECT_EQ(found.Tag(), Qelvm::VTag::Function);

  // With depth 1 an array dump starts on a new line and indents each element by four spaces.
  EXPECT_EQ(Text(machine_->DumpHandleToString(array.GetHandle(), 1, 0, false)), "\n[\n    5\n]");
  EXPECT_EQ(Text(machine_->DumpHandleToString(f.GetHandle(), 1, 0, false)), "function m:f()");
  // A string handle is not a listed item, so lookup fails and the dump reports "Bad handle";
  // handle 0 gives the same text.
  const uint32_t string = machine_->GetString("not an item").GetHandle();
  EXPECT_FALSE(machine_->FindFromHandle(string, found));
  EXPECT_EQ(Text(machine_->DumpHandleToString(string, 1, 0, false)), "Bad handle");
  EXPECT_EQ(Text(machine_->DumpHandleToString(0, 1, 0, false)), "Bad handle");
}

TEST_F(Listing, DumpsAreInternedStringsCutAtTheirBuffer) {
  const Qel::HBHandle<Qel::ArrayInterface> array = machine_->NewArray(2000);
  Qel::Variant value;
  value = array;
  // A 2000-element array dumps to more text than is kept, so the result is cut to 5119 characters
  // ending in "...".
  const std::string text = Text(machine_->DumpToString(value, 1, 0, false));
  EXPECT_EQ(text.size(), 5119u);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  // At depth 0 the array is not expanded, and the equal handles show the dump returns the interned
  // "[...]" string rather than a fresh one.
  EXPECT_EQ(machine_->DumpToString(value, 0, 0, false).GetHandle(),
            machine_->GetString("[...]").GetHandle());
}

TEST_F(Listing, NativeFunctionsHaveNoSource) {
  machine_->ListSource(Native("f"));
  EXPECT_EQ(Printed(), "No source code available\n");
  machine_->ListSource({});
  EXPECT_EQ(Printed(), "");
}

TEST_F(Listing, InfoNamesTheBuildsConfiguration) {
  machine_->ListInfo();
  const std::string info = Printed();
  // rfind with position 0 can only match at the start, so this checks that the version header
  // opens the listing.
  EXPECT_EQ(info.rfind("Machine Info:\n    Version          : V0.6.0\n", 0), 0u);
  for (const char* line : {"    Endian           : little\n", "    Ref Count        : 16 bit\n",
                           "    Idents           : CRC's and text\n",
                           "    HB Heaps         : Enabled\n", "    Mem Tracking     : Disabled\n",
                           "    Qel Debug        : Disabled\n"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line;
  }
  // The last 32 characters are exactly the Qel Debug line, so that line must close the listing.
  EXPECT_EQ(info.substr(info.size() - 32), "    Qel Debug        : Disabled\n");
}

TEST_F(Listing, TheProfilerAndMemoryStatisticsAreNotBuiltIn) {
  EXPECT_FALSE(machine_->HasProfiler());
  EXPECT_FALSE(machine_->StartProfiling());
  machine_->PrintProfilingResults();
  machine_->PrintFunctionProfilingResults();
  machine_->PrintThreadProfilingResults();
  machine_->ListMemoryUsage();
  // Lines come out in call order: PrintProfilingResults gives "Profiler not enabled", the function
  // and thread results each give "No profiler present", and ListMemoryUsage gives the closing
  // line; StartProfiling printed nothing.
  EXPECT_EQ(Printed(),
            "Profiler not enabled\nNo profiler present\nNo profiler present\n"
            "Sorry, no usage info as library was not compiled with __VUR_OPT_MEM_STATS__.\n");
}

TEST_F(Listing, MemoryHeapsListTheMachineAndEveryItemHeap) {
  machine_->ListMemoryHeaps(false);
  const std::string text = Printed();
  EXPECT_NE(text.find("Machine  :"), std::string::npos);
  // Heap rows are numbered, so finding row 1 shows at least one item heap is listed after the
  // machine's line.
  EXPECT_NE(text.find("\n  1      :"), std::string::npos);
  EXPECT_NE(text.find("\nTotal    :"), std::string::npos);
  EXPECT_GT(machine_->MemoryUsed(), sizeof(Qelvm::Machine));
}

TEST_F(Listing, ModulesShowTheirShareOfTheMachinesMemory) {
  machine_->ListModules();
  EXPECT_EQ(Printed(), " No modules loaded\n0 modules resident\n");

  const Qel::Handle<Qel::ModuleInterface> module = machine_->NewModule("kitchen", {});
  ASSERT_TRUE(module);
  const unsigned total = machine_->TotalMemoryUsed();
  const unsigned used = module->MemoryUsed();
  // Shares are in tenths of a percent, widened to 64 bits before multiplying so bytes * 1000
  // cannot overflow; for example 300 bytes of 12000 gives 25, printed as "  2.5 %".
  const auto share = [total](unsigned bytes) {
    return static_cast<unsigned>(uint64_t{bytes} * 1000 / total);
  };
  machine_->ListModules();
  EXPECT_EQ(Printed(),
            " # : Module Name                   :  Refs  :  % Mem   :  Mem Used :\n" +
                format("%2d : %-30s:%7u :  %3u.%u %% :  %8u :\n", 1, "kitchen",
                       unsigned{module->RefCount()}, share(used) / 10, share(used) % 10, used) +
                format("\n-- : %-30s: ------ :  %3u.%u %% :  %8u :\n", "<total module memory>",
                       share(used) / 10, share(used) % 10, used) +
                format("-- : %-30s: ------ :  %3u.%u %% :  %8u :\n", "<remaining memory>",
                       share(total - used) / 10, share(total - used) % 10, total - used) +
                format("-- : %-30s: ------ :  100.0 %% :  %8u :\n", "<total memory>", total) +
                "1 module resident\n");
}

TEST_F(Listing, InstallersAreListedNewestFirst) {
  ASSERT_TRUE(machine_->RegisterModule(&Qel::Modules::StdIO));
  ASSERT_TRUE(machine_->RegisterModule(&Qel::Modules::Threads, "scripts/threads"));
  machine_->ListInstallers();
  // The threads installer, registered last, is row 0; neither module has been imported here and
  // both show 0 loaded, and std:io shows an empty file name since none was given.
  EXPECT_EQ(Printed(), " # : Installer Name                : Loaded : Filename\n" +
                           format("%2d : %-30s: %-6d : %s\n", 0, "qel:threads", 0,
                                  "scripts/threads") +
                           format("%2d : %-30s: %-6d : %s\n", 1, "std:io", 0, ""));
}

TEST_F(Listing, ThreadsShowTheirStateAndStack) {
  const Qel::Handle<Qel::ThreadInterface> worker = machine_->NewThread("worker", 0);
  ASSERT_TRUE(worker);
  worker->Suspend();
  machine_->ListThreads();
  const Qel::Handle<Qel::ThreadInterface> first = machine_->GetThread(0);
  // Thread 0 is the machine's own thread, listed as "(machine)" and idle; its expected count is
  // RefCount() - 1 to discount the extra reference held by the handle first.
  EXPECT_EQ(Printed(),
            " # : State :  Refs  : Stack Size : Thread Name                   :\n" +
                format("%2d : %5s :%7u : %10u : %-30s:\n", 0, "idle", first->RefCount() - 1u,
                       first->StackSize(), "(machine)") +
                format("%2d : %5s :%7u : %10u : %-30s:\n", 1, "susp", 1u, worker->StackSize(),
                       "worker"));
}

TEST_F(Listing, ScalarsHaveNoDependents) {
  EXPECT_EQ(machine_->ListDependents(Of(5)), 0);
  EXPECT_EQ(Printed(), "Dependents of 5\nNo dependents\n");
}

TEST_F(Listing, AStringInANamespaceDependsOnItsModuleOnly) {
  const Qel::Handle<Qel::ModuleInterface> module = machine_->NewModule("kitchen", {});
  AddToModule(module, "greeting", Of(machine_->GetString("hello")));
  const Qel::Variant value = Of(machine_->GetString("hello"));
  // Running the query twice with the same result shows that listing dependents leaves nothing
  // behind that changes the next answer.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(machine_->ListDependents(value), 1);
    EXPECT_EQ(Printed(), "Dependents of \"hello\"\n  Modules:\n          kitchen\n");
  }
  EXPECT_EQ(machine_->ListDependents(Of(machine_->GetString("nobody's"))), 0);
  EXPECT_EQ(Printed(), "Dependents of \"nobody's\"\n  none\n");
}

TEST_F(Listing, AModulesNameStringDependsOnTheModule) {
  const Qel::Handle<Qel::ModuleInterface> module = machine_->NewModule("depm", {});
  ASSERT_TRUE(module);
  // The module keeps its own name string, so that string has the module as its one dependent.
  EXPECT_EQ(machine_->ListDependents(Of(machine_->GetString("depm"))), 1);
  EXPECT_EQ(Printed(), "Dependents of \"depm\"\n  Modules:\n          depm\n");
}

TEST_F(Listing, AHeldStructReportsItsExternalHolder) {
  const Qel::HBHandle<Qel::StructInterface> s = machine_->NewStruct(1);
  const Qel::Variant value = Of(s);
  // Held only by the host's variant, the struct has no dependents inside the machine but is still
  // reported as externally referenced.
  EXPECT_EQ(machine_->ListDependents(value), 0);
  EXPECT_EQ(Printed(), "Dependents of {}\n  By direct external reference\n");

  const Qel::HBHandle<Qel::TableInterface> holder = machine_->NewTable(1);
  ASSERT_TRUE(holder->AddValueByKey(Of(1), value, false, false));
  char line[64];
  // The listing prints the holding table's handle with %p, so the expected line formats the same
  // handle value the same way.
  std::snprintf(line, sizeof(line), "       Table @ %p = ",
                reinterpret_cast<void*>(uintptr_t{holder.GetHandle()}));
  for (int pass = 0; pass < 2; ++pass) {
    // The table counts as one dependent and is shown with its dump indented under it, followed by
    // the external reference the variant still holds.
    EXPECT_EQ(machine_->ListDependents(value), 1);
    EXPECT_EQ(Printed(), std::string("Dependents of {}\n  Data:\n") + line +
                             "\n                    {\n                        1 : {}\n"
                             "                    }\n"
                             "  And by direct external reference\n");
  }
}

TEST(ListingBeforeInit, ReportsTheOperation) {
  // false leaves the machine without Init, so every call below runs before initialisation.
  Support::VmMachine machine(false);
  machine->ListMemoryUsage();
  machine->ListStrings();
  // Only the memory and string listings are checked for the Init message; the calls after this
  // check are not compared against any messages.
  EXPECT_EQ(machine.Messages(),
            (std::vector<std::string>{
                "Qel::MachineInterface::ListMemoryUage() must be called *after* "
                "Qel::MachineInterface::Init()",
                "Qel::MachineInterface::ListStrings() must be called *after* "
                "Qel::MachineInterface::Init()"}));
  EXPECT_FALSE(machine->DumpToString(Qel::Variant(), 0, 0, false));
  int target = 0;
  Qel::Variant value;
  value = Qel::UserPointer{&target, 1};
  EXPECT_EQ(machine->ListDependents(value), 0);
  machine->ListModules();
  machine->ListThreads();
  machine->ListData();
}

}  // namespace
