// The built-in native modules as scripts meet them: natives called on a script thread,
// methods of "ThreadClass" called on thread objects, and a script driving a thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "script/vm/qel_machine_module.h"
#include "script/vm/qel_std_io.h"
#include "script/vm/qel_threads_module.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/vur_crc.h"
#include "tests/script/vm/interp_fixture.h"
#include "tests/support/vm_clock.h"

namespace {

using Strings = std::vector<std::string>;

// Wraps any value that Qel::Variant can be assigned from (ints, floats, interned strings, handles)
// in a fresh variant, for native arguments and for comparisons against native results.
template <typename T>
Qel::Variant Of(const T& content) {
  Qel::Variant value;
  value = content;
  return value;
}

// Registers the three native modules with the machine for each test. Registering makes a module
// importable; its namespace is reached only after Import, so every helper below imports before
// looking a name up.
class Builtins : public InterpTests::ScriptTest {
 protected:
  Builtins() {
    EXPECT_TRUE(machine_->RegisterModule(&Qel::Modules::StdIO));
    EXPECT_TRUE(machine_->RegisterModule(&Qel::Modules::Machine));
    EXPECT_TRUE(machine_->RegisterModule(&Qel::Modules::Threads));
  }

  // Imports on the fixture's script thread. A failed import fails the test with the module name
  // attached and returns the empty handle unchanged.
  Qel::Handle<Qel::ModuleInterface> Import(const char* name) {
    Qel::Handle<Qel::ModuleInterface> module = machine_->ImportModule(name, thread_handle_);
    EXPECT_TRUE(module) << name;
    return module;
  }
  // Exposes the module's namespace as an assoc so Support::KeyTexts can list its keys for
  // comparison with an expected order.
  Qelvm::Assoc* Names(const Qel::Handle<Qel::ModuleInterface>& module) const {
    return static_cast<Qelvm::Assoc*>(machine_->Object(module->NamespaceHandle()));
  }
  // A native of the module run on the script thread; its result.
  Qel::Variant Native(const char* module, const char* name, std::vector<Qel::Variant> args = {}) {
    // The args vector is taken by value, so args.data() stays valid for the whole Execute call
    // that reads it through params.
    const Qelvm::Variant function = NamespaceValue(Import(module), name);
    EXPECT_TRUE(function.Is(Qelvm::VType::Function)) << name;
    // Params carries a 32-bit count and a pointer to the caller's cells; no copy of the arguments
    // is made here.
    Qel::Params params{static_cast<int32_t>(args.size()), args.data()};
    return thread_->Execute(Qel::HBHandle<Qel::FunctionInterface>(function.Payload()), &params);
  }
  // A method of a thread object run on the script thread, the object as its self.
  Qel::Variant Method(const Qel::Variant& object, const char* name,
                      std::vector<Qel::Variant> args = {}) {
    // Dispatches by method name through the object's own Execute, passing the script thread. A
    // non-object fails the expectation and yields nil without calling anything.
    Qel::HBHandle<Qel::ObjectInterface> target;
    EXPECT_TRUE(object.Get(target)) << "not an object";
    Qel::Params params{static_cast<int32_t>(args.size()), args.data()};
    return target ? target->Execute(name, &params, thread_) : Qel::Variant();
  }
  // A thread object without a thread.
  Qel::Variant Orphan() {
    // Builds a ThreadClass instance directly with NewObject and a null second argument rather than
    // through Create, so its Handle member refers to no thread. RecordedMethods reuses this shell
    // and points Handle at a mock.
    Import("qel:threads");
    const Qelvm::Variant type = NamespaceValue(Import("qel:threads"), "ThreadClass");
    return Of(machine_->NewObject(Qel::HBHandle<Qel::ClassInterface>(type.Payload()), nullptr));
  }
  // String gives a string cell and Ident an ident cell. Text renders through Show, which
  // double-quotes strings and single-quotes idents, as in "\"tester\"" and "'Info'".
  Qel::Variant String(const char* text) { return Of(machine_->GetString(text)); }
  Qel::Variant Ident(const char* text) { return Of(machine_->GetIdent(text)); }
  static std::string Text(const Qel::Variant& value) { return Show(value); }
  // A struct member of the assoc cell.
  Qel::Variant Member(const Qel::Variant& assoc, const char* name) {
    // A variant that is not a struct, or holds a null struct, leaves member nil, so chained
    // lookups such as Member(Member(info, "Sizes"), width) degrade to nil instead of crashing.
    Qel::HBHandle<Qel::StructInterface> container;
    Qel::Variant member;
    if (assoc.Get(container) && container) container->GetValueByIdentString(name, member);
    return member;
  }
};

// ---------------------------------------------------------------------------------------
// "std:io"

TEST_F(Builtins, PrintWritesEachArgumentWithNothingBetween) {
  // The test output buffer keeps each printed chunk apart. The four texts show print emits one
  // chunk per argument with no separator, writes an ident without quotes and formats 2.5f as
  // "2.5".
  machine_.Output().Clear();
  Native("std:io", "print", {String("a"), Of(1), Ident("b"), Of(2.5f)});
  EXPECT_EQ(machine_.Output().Texts(), (Strings{"a", "1", "b", "2.5"}));

  machine_.Output().Clear();
  // With no arguments nothing is printed at all, not even an empty chunk.
  Native("std:io", "print");
  EXPECT_TRUE(machine_.Output().Texts().empty());

  // Output is not cleared here, but the call above printed nothing, so Joined holds only this
  // struct's text. print shows a struct in short form instead of expanding it as dump does.
  const Qel::HBHandle<Qel::StructInterface> s = machine_->NewStruct(1);
  s->AddValueByIdentString("a", Of(1), false, false);
  Native("std:io", "print", {Of(s)});
  EXPECT_EQ(machine_.Output().Joined(), "{...}");
}

// dump returns its text rather than printing it. The default depth expands one level with
// four-space member indent. Depth 0 gives the short form. A third argument of 2 shifts every line
// right by two spaces. No arguments yield nil.
TEST_F(Builtins, DumpExpandsOneLevelUnlessToldOtherwise) {
  const Qel::HBHandle<Qel::StructInterface> s = machine_->NewStruct(1);
  s->AddValueByIdentString("a", Of(1), false, false);
  EXPECT_EQ(Text(Native("std:io", "dump", {Of(s)})), "\"\\n{\\n    a = 1\\n}\"");
  EXPECT_EQ(Text(Native("std:io", "dump", {Of(s), Of(0)})), "\"{...}\"");
  EXPECT_EQ(Text(Native("std:io", "dump", {Of(s), Of(1), Of(2)})),
            "\"\\n  {\\n      a = 1\\n  }\"");
  EXPECT_TRUE(Native("std:io", "dump").IsNil());
}

// ---------------------------------------------------------------------------------------
// "qel:machine"

TEST_F(Builtins, MachineModuleOffersItsTableInOrderAndItsInfo) {
  // The namespace holds these natives in exactly this order, with the Info struct appended after
  // them.
  const Strings natives = {
      "NewThread", "FindModule", "FindIdentByCrc", "FindStringByCrc", "CompactHeap",
      "CollectGarbage", "DumpToString", "UnregisterModule", "ListMemoryHeaps",
      "ListMemoryUsage", "NumModules", "GetModule", "NewModule", "HeapsAreLocked", "LockHeaps",
      "UnlockHeaps", "NumHeapCompactions", "HasHandleBasedHeaps", "SetGCMode", "GetGCMode",
      "NumGarbageCollections", "SetGCThreshold", "GCThreshold", "HasProfiler",
      "ClearProfilingData", "StartProfiling", "StopProfiling", "PrintProfilingResults",
      "PrintFunctionProfilingResults", "SetDebugLevel", "GetDebugLevel", "GetStringTableSize",
      "GetIdentTableSize", "GetInitialHeapSize", "GetInitialHeapChunkSize", "GetMinGrowSize",
      "GetMaxModules", "GetMaxModuleInstallers", "GetMaxThreads", "ListModules",
      "ListInstallers", "ListThreads", "ListStrings", "ListIdents", "ListEnums",
      "ListFunctions", "ListData", "ListInfo", "ListSource", "ListDependents",
      "TotalMemoryUsed", "MemoryUsed"};
  Strings expected = natives;
  expected.push_back("Info");
  const auto module = Import("qel:machine");
  EXPECT_EQ(Support::KeyTexts(*Names(module)), expected);
  // Made again, the module is not installed twice.
  EXPECT_TRUE(machine_->NewModule("qel:machine", thread_handle_));
  EXPECT_EQ(Support::KeyTexts(*Names(module)), expected);

  Qel::Variant info;
  // Info is a struct with Version and Sizes sub-structs. Banner must match the machine's own
  // VersionBanner text.
  info = NamespaceValue(module, "Info");
  const Qel::Variant version = Member(info, "Version");
  EXPECT_EQ(Text(Member(version, "String")), "\"0.6.0\"");
  EXPECT_EQ(Text(Member(version, "Banner")), std::string("\"") + machine_->VersionBanner() + "\"");
  EXPECT_EQ(Text(Member(version, "Minor")), "6");
  // Every width listed in Sizes reads as 32.
  for (const char* width : {"Data", "Pointers", "Integers", "Numbers"}) {
    EXPECT_EQ(Text(Member(Member(info, "Sizes"), width)), "32") << width;
  }
}

// Importing qel:machine registers these enums under the "qel." prefix: debug levels 0 to 2 and
// collection modes 0 and 1.
TEST_F(Builtins, MachineEnumsNameDebugLevelsAndCollectionModes) {
  Import("qel:machine");
  const std::pair<const char*, int> enums[] = {{"qel.dbg_none", 0},   {"qel.dbg_minimum", 1},
                                               {"qel.dbg_full", 2},   {"qel.gc_current", 0},
                                               {"qel.gc_full", 1}};
  for (const auto& [name, expected] : enums) {
    int value = -1;
    EXPECT_TRUE(machine_->GetEnumValue(name, value)) << name;
    EXPECT_EQ(value, expected) << name;
  }
}

// The level is first set to 2 from C++. A string argument to SetDebugLevel is ignored, so the
// native still reads 2. An integer argument takes effect and is visible from C++.
TEST_F(Builtins, MachineSettersIgnoreArgumentsOfAnotherType) {
  machine_->SetDebugLevel(2);
  Native("qel:machine", "SetDebugLevel", {String("1")});
  EXPECT_EQ(Text(Native("qel:machine", "GetDebugLevel")), "2");
  Native("qel:machine", "SetDebugLevel", {Of(1)});
  EXPECT_EQ(machine_->GetDebugLevel(), 1);
  Native("qel:machine", "SetGCThreshold", {Of(4096)});
  EXPECT_EQ(Text(Native("qel:machine", "GCThreshold")), "4096");
}

// Boolean results render as true or false, and integers match the machine's own answers.
TEST_F(Builtins, MachineNativesAnswerTheMachine) {
  EXPECT_EQ(Text(Native("qel:machine", "HasHandleBasedHeaps")), "true");
  EXPECT_EQ(Text(Native("qel:machine", "HasProfiler")), "false");
  EXPECT_EQ(Text(Native("qel:machine", "GetMaxThreads")),
            std::to_string(machine_->GetMaxThreads()));
  EXPECT_EQ(Text(Native("qel:machine", "NumModules")), std::to_string(machine_->NumModules()));

  // Locks nest. After two LockHeaps, the first UnlockHeaps answers false and the second true.
  // While the heaps are locked, CompactHeap answers false.
  Native("qel:machine", "LockHeaps");
  Native("qel:machine", "LockHeaps");
  EXPECT_EQ(Text(Native("qel:machine", "HeapsAreLocked")), "true");
  EXPECT_EQ(Text(Native("qel:machine", "CompactHeap")), "false");
  EXPECT_EQ(Text(Native("qel:machine", "UnlockHeaps")), "false");
  EXPECT_EQ(Text(Native("qel:machine", "UnlockHeaps")), "true");
  // Once unlocked, one compaction answers true and raises the count by exactly one.
  const unsigned compactions = machine_->NumHeapCompactions();
  EXPECT_EQ(Text(Native("qel:machine", "CompactHeap")), "true");
  EXPECT_EQ(Text(Native("qel:machine", "NumHeapCompactions")), std::to_string(compactions + 1));

  // FindIdentByCrc maps an ident's checksum back to that ident. A checksum matching no string
  // gives nil.
  const int checksum = static_cast<int>(Qel::GetIdentCRC("Info"));
  EXPECT_EQ(Text(Native("qel:machine", "FindIdentByCrc", {Of(checksum)})), "'Info'");
  EXPECT_TRUE(Native("qel:machine", "FindStringByCrc", {Of(12345)}).IsNil());
  // std:io is registered but not yet imported, so FindModule does not find it. After the import it
  // does, and it is also the last module by index (NumModules() - 1).
  EXPECT_TRUE(Native("qel:machine", "FindModule", {String("std:io")}).IsNil());
  Import("std:io");
  const Qel::Variant module = Native("qel:machine", "FindModule", {String("std:io")});
  EXPECT_TRUE(module.Is(Qelvm::VType::Module));
  EXPECT_EQ(Native("qel:machine", "GetModule", {Of(machine_->NumModules() - 1)}), module);
  EXPECT_TRUE(Native("qel:machine", "FindModule", {String("nowhere")}).IsNil());
  // An unknown name and a missing argument both give nil.
  EXPECT_TRUE(Native("qel:machine", "FindModule").IsNil());

  // DumpToString at depth 0 gives an array's short form "[...]".
  const Qel::HBHandle<Qel::ArrayInterface> array = machine_->NewArray(1);
  EXPECT_EQ(Text(Native("qel:machine", "DumpToString", {Of(array), Of(0)})), "\"[...]\"");
  machine_.Output().Clear();
  // ListDependents prints a header naming the given id plus "No dependents", and returns the count
  // 0.
  EXPECT_EQ(Text(Native("qel:machine", "ListDependents", {Of(7)})), "0");
  EXPECT_EQ(machine_.Output().Joined(), "Dependents of 7\nNo dependents\n");
}

TEST_F(Builtins, ListSourcePrintsAScriptFunctionsLines) {
  // The four .source lines become lines one to four. f declares the span 2:1 to 3:4, so ListSource
  // prints the lines "two" and "three".
  Load("lines", ".module \"scripts/lines.q\"\n.info \"lines.q\"\n"
                ".source \"one\"\n.source \"two\"\n.source \"three\"\n.source \"four\"\n"
                ".function f lines 2:1 3:4\n  push_nil\n  return\n.end\n");
  machine_.Output().Clear();
  Native("qel:machine", "ListSource", {Of(Function("f"))});
  EXPECT_EQ(machine_.Output().Joined(), "two\nthree\n");
  machine_.Output().Clear();
  // A non-function argument prints nothing.
  Native("qel:machine", "ListSource", {Of(1)});
  EXPECT_EQ(machine_.Output().Joined(), "");
}

// ---------------------------------------------------------------------------------------
// "qel:threads"

TEST_F(Builtins, ThreadsModuleHoldsItsFunctionsAndAPrivateThreadClass) {
  // Eleven natives come first and ThreadClass last, twelve keys in all.
  const auto module = Import("qel:threads");
  EXPECT_EQ(Support::KeyTexts(*Names(module)),
            (Strings{"Create", "MyThread", "GetDefaultStackSize", "SetDefaultStackSize",
                     "SetDefaultStackMaxSize", "GetDefaultStackMaxSize", "SetDefaultStackGrowSize",
                     "GetDefaultStackGrowSize", "NumThreads", "GetThread", "FindThread",
                     "ThreadClass"}));
  const Qelvm::Variant type = NamespaceValue(module, "ThreadClass");
  ASSERT_TRUE(type.Is(Qelvm::VType::Class));
  // The class entry is marked private, and its member assoc holds every method name the tests
  // below call through Method.
  EXPECT_TRUE(type.IsPrivate());
  const auto* members = static_cast<const Qelvm::Assoc*>(type.Referent());
  EXPECT_EQ(Support::KeyTexts(*members),
            (Strings{"Handle", "PCAddress", "Function", "Module", "Self", "Error", "ClearError",
                     "MemoryUsed", "SetEntryPoint", "Start", "Call", "Yield", "SetCoroutine",
                     "SetTimeSlice", "SetInstructionSlice", "Suspend", "Resume", "IsSuspended",
                     "IsRunning", "Execute", "Terminate", "Sleep", "Run", "StackSize",
                     "StackDepth", "Result", "ClearResult", "IsExecuting", "Name", "State",
                     "Type", "Exception", "SetStackGrowSize", "SetStackMaxSize",
                     "GetStackGrowSize", "GetStackMaxSize"}));
  // Installing the module again keeps the namespace at its twelve keys.
  EXPECT_TRUE(machine_->NewModule("qel:threads", thread_handle_));
  EXPECT_EQ(Support::KeyTexts(*Names(module)).size(), 12u);
}

// Create with an existing thread's handle returns that thread's single object each time, the same
// one MyThread gives. The fixture thread is named "tester".
TEST_F(Builtins, CreateGivesEachThreadOneObject) {
  const Qel::Variant mine = Native("qel:threads", "MyThread");
  EXPECT_EQ(Native("qel:threads", "Create", {Of(thread_handle_)}), mine);
  EXPECT_EQ(Native("qel:threads", "Create", {Of(thread_handle_)}), mine);
  EXPECT_EQ(Text(Method(mine, "Name")), "\"tester\"");

  const int before = machine_->NumThreads();
  // A name and a stack size make a new thread. GetThread(-1) and GetThread(before) both give the
  // newest thread, and one index past it gives nil. Create with an integer gives nil.
  // qel:machine's NewThread with a handle returns the existing object.
  const Qel::Variant worker = Native("qel:threads", "Create", {String("worker"), Of(2048)});
  ASSERT_TRUE(worker.Is(Qelvm::VType::Object));
  EXPECT_EQ(machine_->NumThreads(), before + 1);
  EXPECT_EQ(Text(Method(worker, "Name")), "\"worker\"");
  EXPECT_EQ(Native("qel:threads", "FindThread", {String("worker")}), worker);
  EXPECT_EQ(Native("qel:threads", "GetThread", {Of(-1)}), worker);
  EXPECT_EQ(Native("qel:threads", "GetThread", {Of(before)}), worker);
  EXPECT_TRUE(Native("qel:threads", "GetThread", {Of(before + 1)}).IsNil());
  EXPECT_TRUE(Native("qel:threads", "FindThread", {String("nobody")}).IsNil());
  EXPECT_TRUE(Native("qel:threads", "Create", {Of(3)}).IsNil());
  EXPECT_EQ(Native("qel:machine", "NewThread", {Of(thread_handle_)}), mine);
}

TEST_F(Builtins, DefaultStackSizesAreTheMachines) {
  // The defaults are the machine's own settings. A non-integer argument to a setter is ignored,
  // leaving the machine's value.
  Native("qel:threads", "SetDefaultStackGrowSize", {Of(2048)});
  EXPECT_EQ(Text(Native("qel:threads", "GetDefaultStackGrowSize")), "2048");
  Native("qel:threads", "SetDefaultStackMaxSize", {String("big")});
  EXPECT_EQ(Text(Native("qel:threads", "GetDefaultStackMaxSize")),
            std::to_string(machine_->GetDefaultStackMaxSize()));
  Native("qel:threads", "SetDefaultStackSize", {Of(4096)});
  EXPECT_EQ(machine_->GetDefaultStackSize(), 4096);
}

TEST_F(Builtins, MethodsReadTheThreadTheObjectHolds) {
  // A new worker reads as idle and of type "thread". Suspend changes the state, and Resume answers
  // false yet returns the state to idle. Sleep with a string argument answers false.
  const Qel::Variant worker = Native("qel:threads", "Create", {String("worker")});
  EXPECT_EQ(Text(Method(worker, "State")), "\"idle\"");
  EXPECT_EQ(Text(Method(worker, "Type")), "\"thread\"");
  Method(worker, "Suspend");
  EXPECT_EQ(Text(Method(worker, "IsSuspended")), "true");
  EXPECT_EQ(Text(Method(worker, "State")), "\"suspened\"");
  EXPECT_EQ(Text(Method(worker, "Resume")), "false");
  EXPECT_EQ(Text(Method(worker, "State")), "\"idle\"");
  Method(worker, "SetStackGrowSize", {Of(4096)});
  EXPECT_EQ(Text(Method(worker, "GetStackGrowSize")), "4096");
  EXPECT_EQ(Text(Method(worker, "Sleep", {String("soon")})), "false");
}

TEST_F(Builtins, MethodsOfAnObjectWithoutAThreadGiveTheirFallbacks) {
  // Each method checks for a missing thread. Name falls back to "<no thread>", query methods give
  // nil and action methods answer false.
  const Qel::Variant orphan = Orphan();
  EXPECT_EQ(Text(Method(orphan, "Name")), "\"<no thread>\"");
  EXPECT_TRUE(Method(orphan, "Type").IsNil());
  EXPECT_TRUE(Method(orphan, "State").IsNil());
  EXPECT_TRUE(Method(orphan, "StackSize").IsNil());
  EXPECT_EQ(Text(Method(orphan, "IsRunning")), "false");
  EXPECT_EQ(Text(Method(orphan, "Run")), "false");
  EXPECT_EQ(Text(Method(orphan, "SetTimeSlice", {Of(1)})), "false");
}

// A thread that records what the methods ask of it.
class RecordingThread : public Qel::ThreadInterface {
 public:
  // Registering as a fixed object lets a Qel::Handle refer to this C++ object. The destructor
  // removes it, so the thread must outlive any script object whose Handle points here.
  explicit RecordingThread(Qelvm::Machine& machine) : Qel::ThreadInterface(&machine) {
    fixed_id_ = machine.AddFixedObject(this);
  }
  ~RecordingThread() override { machine_->RemoveFixedObject(fixed_id_); }

  // Every ThreadInterface method is mocked, so under the StrictMock in RecordedMethods any call a
  // test has not expected fails it.
  MOCK_METHOD(void, Delete, (), (override));
  MOCK_METHOD(void, Reset, (), (override));
  MOCK_METHOD(uint32_t, PCAddress, (), (const, override));
  MOCK_METHOD(Qel::HBHandle<Qel::FunctionInterface>, Function, (), (const, override));
  MOCK_METHOD(Qel::Handle<Qel::HandleInterface>, Module, (), (const, override));
  MOCK_METHOD(Qel::HBHandle<Qel::ObjectInterface>, Self, (), (const, override));
  MOCK_METHOD(xbool, Error, (), (const, override));
  MOCK_METHOD(void, ClearError, (), (override));
  MOCK_METHOD(unsigned, MemoryUsed, (), (const, override));
  MOCK_METHOD(void, SetExceptionHandler, (Qel::ExceptionHandler), (override));
  MOCK_METHOD(void, SetExceptionUserData, (void*), (override));
  MOCK_METHOD(Qel::ExceptionHandler, GetExceptionHandler, (), (const, override));
  MOCK_METHOD(void*, GetExceptionUserData, (), (const, override));
  MOCK_METHOD(void, EnableDebuggerExceptions, (xbool), (override));
  MOCK_METHOD(Qel::Variant, Execute, (const Qel::HBHandle<Qel::FunctionInterface>&, Qel::Params*),
              (override));
  MOCK_METHOD(Qel::Variant, Execute,
              (const Qel::HBHandle<Qel::FunctionInterface>&,
               const Qel::HBHandle<Qel::ArrayInterface>&),
              (override));
  MOCK_METHOD(xbool, IsExecuting, (), (const, override));
  MOCK_METHOD(xbool, SetEntryPoint, (const Qel::HBHandle<Qel::FunctionInterface>&), (override));
  MOCK_METHOD(xbool, Start, (const Qel::HBHandle<Qel::FunctionInterface>&, Qel::Params*),
              (override));
  MOCK_METHOD(xbool, Start,
              (const Qel::HBHandle<Qel::FunctionInterface>&,
               const Qel::HBHandle<Qel::ArrayInterface>&),
              (override));
  MOCK_METHOD(xbool, Start, (Qel::Params*), (override));
  MOCK_METHOD(xbool, Start, (const Qel::HBHandle<Qel::ArrayInterface>&), (override));
  MOCK_METHOD(xbool, Run, (), (override));
  MOCK_METHOD(xbool, Sleep, (int), (override));
  MOCK_METHOD(void, Suspend, (), (override));
  MOCK_METHOD(xbool, Resume, (), (override));
  MOCK_METHOD(xbool, IsSuspended, (), (const, override));
  MOCK_METHOD(xbool, IsRunning, (), (const, override));
  MOCK_METHOD(xbool, Terminate, (const Qel::Variant&), (override));
  MOCK_METHOD(xbool, SetTimeSlice, (unsigned long long), (override));
  MOCK_METHOD(xbool, SetInstructionSlice, (unsigned int), (override));
  MOCK_METHOD(Qel::Variant, Result, (), (const, override));
  MOCK_METHOD(void, ClearResult, (), (override));
  MOCK_METHOD(xbool, SetCoroutine, (const Qel::HBHandle<Qel::FunctionInterface>&), (override));
  MOCK_METHOD(Qel::Variant, Call, (const Qel::Variant&), (override));
  MOCK_METHOD(Qel::Variant, Yield, (const Qel::Variant&), (override));
  MOCK_METHOD(Qel::HBHandle<Qel::StringInterface>, Name, (), (const, override));
  MOCK_METHOD(int, State, (), (const, override));
  MOCK_METHOD(int, Type, (), (const, override));
  MOCK_METHOD(unsigned, StackSize, (), (const, override));
  MOCK_METHOD(int, StackDepth, (), (const, override));
  MOCK_METHOD(Qel::HBHandle<Qel::FunctionInterface>, GetEntryPoint, (), (const, override));
  MOCK_METHOD(void, SetStackGrowSize, (int), (override));
  MOCK_METHOD(void, SetStackMaxSize, (int), (override));
  MOCK_METHOD(int, GetStackGrowSize, (), (const, override));
  MOCK_METHOD(int, GetStackMaxSize, (), (const, override));
  MOCK_METHOD(Qel::HBHandle<Qel::ObjectInterface>, GetThreadObject, (), (override));
  // Raised is a test-only hook that lets expectations see the final formatted text of Exception.
  MOCK_METHOD(void, Raised, (const std::string& message));

  // Formats into a 256-byte buffer, cutting longer messages short, passes the text to Raised and
  // answers Fail.
  Qel::Exception::Action Exception(const char* format, ...) override {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Raised(text);
    return Qel::Exception::Fail;
  }
};

class RecordedMethods : public Builtins {
 protected:
  // The object's Handle member is replaced by a handle to target_, so every method call on object_
  // is dispatched to the mock.
  RecordedMethods() : target_(*machine_), object_(Orphan()) {
    Qel::HBHandle<Qel::ObjectInterface> object;
    object_.Get(object);
    Qel::Variant handle;
    handle = Qel::Handle<Qel::ThreadInterface>(&target_);
    object->SetValueByKey(Ident("Handle"), handle);
  }

  // Declared before object_, so the mock is constructed first and destroyed after the object that
  // refers to it.
  testing::StrictMock<RecordingThread> target_;
  Qel::Variant object_;
};

TEST_F(RecordedMethods, TimeSlicesAreSecondsAndMicroseconds) {
  // Seconds and microseconds combine as 2 × 1000000 + 500 = 2000500. No arguments give 0, and 0
  // seconds with -5 microseconds also give 0.
  EXPECT_CALL(target_, SetTimeSlice(2000500ull)).WillOnce(testing::Return(true));
  EXPECT_EQ(Text(Method(object_, "SetTimeSlice", {Of(2), Of(500)})), "true");
  EXPECT_CALL(target_, SetTimeSlice(0ull)).WillOnce(testing::Return(false));
  EXPECT_EQ(Text(Method(object_, "SetTimeSlice")), "false");
  EXPECT_CALL(target_, SetTimeSlice(0ull)).WillOnce(testing::Return(true));
  Method(object_, "SetTimeSlice", {Of(0), Of(-5)});
}

TEST_F(RecordedMethods, ExceptionMessagesAreNotFormats) {
  // The script message reaches the thread unchanged, with its % sequences not expanded, so it is
  // passed as an argument rather than as the format. A non-string message becomes "<no message
  // given>".
  EXPECT_CALL(target_, Raised("100% done %s"));
  Method(object_, "Exception", {String("100% done %s")});
  EXPECT_CALL(target_, Raised("<no message given>"));
  Method(object_, "Exception", {Of(4)});
}

TEST_F(RecordedMethods, StateAndTypeNamesCoverEveryCode) {
  // Codes 0 to 4 map to names and any other code, such as 9, to "<unknown>". Type code 1 is
  // "coroutine", and 7 is unknown.
  const std::pair<int, const char*> states[] = {{0, "idle"},     {1, "running"},
                                                {2, "waiting"},  {3, "suspened"},
                                                {4, "exception"}, {9, "<unknown>"}};
  for (const auto& [code, name] : states) {
    EXPECT_CALL(target_, State()).WillOnce(testing::Return(code));
    EXPECT_EQ(Text(Method(object_, "State")), std::string("\"") + name + "\"");
  }
  EXPECT_CALL(target_, Type()).WillOnce(testing::Return(1));
  EXPECT_EQ(Text(Method(object_, "Type")), "\"coroutine\"");
  EXPECT_CALL(target_, Type()).WillOnce(testing::Return(7));
  EXPECT_EQ(Text(Method(object_, "Type")), "\"<unknown>\"");
}

TEST_F(RecordedMethods, ArgumentsReachTheThreadAsTheMethodsGiveThem) {
  // Start with plain arguments reaches the Params overload with both arguments counted.
  EXPECT_CALL(target_, Start(testing::An<Qel::Params*>()))
      .WillOnce([](Qel::Params* params) { return params && params->count == 2; });
  EXPECT_EQ(Text(Method(object_, "Start", {Of(1), Of(2)})), "true");

  const Qel::HBHandle<Qel::ArrayInterface> array = machine_->NewArray(1);
  const Qel::HBHandle<Qel::FunctionInterface> function(
      NamespaceValue(Import("std:io"), "dump").Payload());
  using ArgumentArray = const Qel::HBHandle<Qel::ArrayInterface>&;
  // A function plus an array selects the array overload of Execute, and a function plus anything
  // else selects the Params overload. A non-function first argument returns nil without touching
  // the mock, which the StrictMock would otherwise reject.
  EXPECT_CALL(target_, Execute(testing::_, testing::An<ArgumentArray>()))
      .WillOnce(testing::Return(Of(5)));
  EXPECT_EQ(Text(Method(object_, "Execute", {Of(function), Of(array)})), "5");
  EXPECT_CALL(target_, Execute(testing::_, testing::An<Qel::Params*>()))
      .WillOnce(testing::Return(Of(6)));
  EXPECT_EQ(Text(Method(object_, "Execute", {Of(function), Of(1)})), "6");
  EXPECT_TRUE(Method(object_, "Execute", {Of(1)}).IsNil());

  // Call hands its argument to the thread and returns the thread's answer unchanged; here the mock
  // echoes 8.
  EXPECT_CALL(target_, Call(testing::_)).WillOnce([](const Qel::Variant& value) {
    return value;
  });
  EXPECT_EQ(Text(Method(object_, "Call", {Of(8)})), "8");
  EXPECT_CALL(target_, SetInstructionSlice(30u)).WillOnce(testing::Return(true));
  EXPECT_EQ(Text(Method(object_, "SetInstructionSlice", {Of(30)})), "true");
  // A non-function argument to SetCoroutine answers false without calling the thread.
  EXPECT_EQ(Text(Method(object_, "SetCoroutine", {Of(3)})), "false");

  // The program counter comes back as a UserPointer whose pointer holds the address 0x40 and whose
  // type is -1.
  EXPECT_CALL(target_, PCAddress()).WillOnce(testing::Return(0x40u));
  Qel::UserPointer pointer;
  ASSERT_TRUE(Method(object_, "PCAddress").Get(pointer));
  EXPECT_EQ(pointer.pointer, reinterpret_cast<void*>(uintptr_t{0x40}));
  EXPECT_EQ(pointer.type, -1);
}

// ---------------------------------------------------------------------------------------
// A script driving a thread

// Method m of the module's thread object t, then t's state.
std::string act_function(const char* method) {
  // Each generated function is named after the method it drives, which is how the test below
  // reaches it with Call("Start") and the like. The method's own result is discarded, and only the
  // State string is returned.
  return std::string(".function ") + method + "\n"
         "  push_data 't'\n"
         "  dot_s '" + method + "'\n"
         "  push_int 0\n"
         "  call\n"
         "  push_data 't'\n"
         "  dot_s 'State'\n"
         "  push_int 0\n"
         "  call_p\n"
         "  return\n"
         ".end\n";
}

// The worker sleeps 5 ms, then works and finishes with "done". make creates its thread
// through "qel:threads" and keeps the thread object in t.
constexpr const char* kDriver = R"(
.module "scripts/driver.q"
.body
  declare 't'
  push_nil
  return
.end
.function worker
  push_int 5
  sleep
  push_int 1
  push_int 2
  add
  drop
  push_str "done"
  return
.end
.function make
  push_ident 't'
  push_str "qel:threads"
  import
  dot_s 'Create'
  push_str "worker"
  push_int 1
  call_p
  ref module ->slot
  assign
  push_data 't'
  dot_s 'SetEntryPoint'
  push_data 'worker'
  push_int 1
  call
  push_data 't'
  dot_s 'State'
  push_int 0
  call_p
  return
.end
.function result
  push_data 't'
  dot_s 'Result'
  push_int 0
  call_p
  return
.end
)";

TEST_F(Builtins, AScriptDrivesAThreadThroughItsStates) {
  // The driven clock starts at 1000, and the worker's sleep counts against it.
  Support::VmDrivenClock clock(1000);
  std::string source = kDriver;
  // Adds one driver function per method to the module source before loading it.
  for (const char* method : {"Start", "Run", "Suspend", "Resume"}) source += act_function(method);
  Load("driver", source);

  EXPECT_EQ(Call("make"), "\"idle\"");
  EXPECT_EQ(Call("Start"), "\"running\"");
  // Run enters the worker, which goes to sleep, so the thread stays running without finishing. A
  // suspended thread stays suspended through Run.
  EXPECT_EQ(Call("Run"), "\"running\"");  // asleep
  EXPECT_EQ(Call("Suspend"), "\"suspened\"");
  EXPECT_EQ(Call("Run"), "\"suspened\"");
  EXPECT_EQ(Call("Resume"), "\"running\"");
  EXPECT_EQ(Call("Run"), "\"running\"");  // not awake yet
  // Advancing by 5000 gets past the worker's sleep, so the next Run finishes it and leaves it idle
  // with "done" as its result.
  clock.Advance(5000);
  EXPECT_EQ(Call("Run"), "\"idle\"");
  EXPECT_EQ(Call("result"), "\"done\"");
}

}  // namespace
