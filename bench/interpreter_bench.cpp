// The script machine's interpreter against its peer, the Lua 5.4 interpreter (embedded),
// on the same four programs: recursive fib(27), a loop summing to 10^7, reading and
// writing a struct member in a loop, and building strings from a text and a number.
// Each program runs as "<program>/qel" and "<program>/lua" side by side; the ratio of
// their times is the figure to watch.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <lua.hpp>
#include <map>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_thread.h"
#include "script/vm/vur_memory.h"
#include "tests/support/script_programs.h"
#include "tools/lib/qel_assembler.h"
#include "tools/lib/qel_image_writer.h"

namespace {

constexpr int kFib = 27;
constexpr int kSumTo = 10000000;
constexpr int kMemberLoops = 1000000;
constexpr int kStrings = 100000;

// The module: fib and sum as the tests run them, then the benchmark's own programs.
const std::string kQelSource = std::string(".module \"scripts/bench.q\"\n") +
                               Support::kFibAndSumFunctions + R"(
.function members
.param count
.local s
.local i
.locals 4
  init_local local #0 's'
  push_int 1
  new_struct
  push_ident 'x'
  push_int 0
  add_entry
  local_slot s
  assign
  push_int 1
  push_param count
  push_int 1
  for_start done (i)
again:
  push_local s
  push_ident 'x'
  push_local s
  dot 'x'
  push_local i
  add
  ref ->slot
  assign
  for_next again (i)
done:
  push_local s
  dot 'x'
  return
.end
.function strings
.param count
.local text
.local i
.locals 4
  init_local local #0 'text'
  push_nil
  local_slot text
  assign
  push_int 1
  push_param count
  push_int 1
  for_start done (i)
again:
  push_str "item"
  push_local i
  concat
  local_slot text
  assign
  for_next again (i)
done:
  push_local text
  return
.end
)";

// Defines four globals that LuaPrograms::Call fetches by name; `"item" .. i` turns the integer
// into text, so the last step yields "item100000".
constexpr const char* kLuaSource = R"(
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
function sum(limit)
  local total = 0
  for i = 1, limit do total = total + i end
  return total
end
function members(count)
  local s = {x = 0}
  for i = 1, count do s.x = s.x + i end
  return s.x
end
function strings(count)
  local text
  for i = 1, count do text = "item" .. i end
  return text
end
)";

// malloc behind the machine's memory-source interface.
class MallocMemory : public VUR::Memory {
 public:
  // A zero-byte request answers nullptr instead of calling malloc(0).
  void* Allocate(unsigned size, unsigned) override { return size ? std::malloc(size) : nullptr; }
  xbool Free(void* block) override {
    std::free(block);
    return true;
  }
  // Claims every pointer, whatever its source.
  xbool Owns(const void*) const override { return true; }
};

// The image lives in a function-local static because the loader is a plain function pointer with
// no user data to carry it.
std::vector<uint8_t>& bench_image() {
  static std::vector<uint8_t> image;
  return image;
}

// Hands the machine the benchmark image whatever module it asks for.
Qel::ImageHandle load_bench_image(Qel::PHandle<Qel::MachineInterface> machine,
                                  const Qel::HBHandle<Qel::StringInterface>&,
                                  const Qel::HBHandle<Qel::StringInterface>&,
                                  Qel::Handle<Qel::ThreadInterface>) {
  // Both module names are ignored, so any import receives the benchmark image.
  std::vector<uint8_t>& image = bench_image();
  return machine->LoadImage(image.data(), static_cast<uint32_t>(image.size()));
}

// One machine with the programs loaded and a thread to run them on.
class QelPrograms {
 public:
  // The order matters: the image is written before ImportModule asks the loader for it, the heap
  // and handle settings come before Init, and the loader is set before the import. Any failed step
  // returns early with module_ empty, so Ready answers false.
  QelPrograms() : machine_(Qelvm::Machine::Create(&memory_)) {
    QelTool::Assembler assembler;
    if (!assembler.Assemble(kQelSource)) return;
    bench_image() = QelTool::WriteImage(assembler.Result(), Bytes::Order::Big);
    machine_->SetInitialHeapSize(4 * 1024 * 1024, 0);
    machine_->ConfigMemHandles(100000, 50000);
    if (!machine_->Init()) return;
    machine_->SetImageLoader(&load_bench_image);
    thread_ = machine_->NewThread("bench", 64 * 1024);
    module_ = machine_->ImportModule("bench", thread_);
  }
  // The module and thread handles are released before the machine they belong to is deleted.
  ~QelPrograms() {
    module_ = {};
    thread_ = {};
    if (machine_) machine_->Delete();
  }

  bool Ready() const { return module_ && thread_; }

  // The function's result for one integer argument, as text.
  std::string Call(const char* name, int argument) {
    // Finds the function by looking up the name's ident handle as the key in the module's
    // namespace; the index output is not used afterwards.
    auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(module_->NamespaceHandle()));
    int index = 0;
    const Qelvm::Variant key(Qelvm::VTag::Ident, machine_->Idents()->GetIdentHandle(name, nullptr));
    const Qelvm::Entry* entry = names->GetEntry(key, index);
    if (!entry) return "<missing>";
    Qel::Variant arguments[1];
    arguments[0] = argument;
    Qel::Params params{1, arguments};
    const Qel::Variant result =
        thread_->Execute(Qel::HBHandle<Qel::FunctionInterface>(entry->value.Payload()), &params);
    // If the result cannot be turned into text, "<no text>" is returned, which never matches an
    // expected value, so run reports an error.
    char text[64];
    int count = 0;
    if (!result.ToString(text, sizeof(text), false, count)) return "<no text>";
    return std::string(text, static_cast<size_t>(count));
  }

 private:
  MallocMemory memory_;
  Qelvm::Machine* machine_;
  Qel::Handle<Qel::ThreadInterface> thread_;
  Qel::Handle<Qel::ModuleInterface> module_;
};

class LuaPrograms {
 public:
  // Runs the source once to define the globals; ready_ is true only if that chunk ran.
  LuaPrograms() : state_(luaL_newstate()) {
    luaL_openlibs(state_);
    ready_ = luaL_dostring(state_, kLuaSource) == LUA_OK;
  }
  ~LuaPrograms() { lua_close(state_); }

  bool Ready() const { return ready_; }

  std::string Call(const char* name, int argument) {
    lua_getglobal(state_, name);
    lua_pushinteger(state_, argument);
    // On failure the error message sits on the stack; popping it keeps the stack balanced across
    // iterations.
    if (lua_pcall(state_, 1, 1, 0) != LUA_OK) {
      lua_pop(state_, 1);
      return "<error>";
    }
    // Lua sums in 64 bits; the script machine in 32: compare the low words.
    std::string text;
    if (lua_isinteger(state_, -1)) {
      // Keeps the low 32 bits as signed, so 4294967301 (2^32 + 5) becomes "5".
      text = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(lua_tointeger(state_, -1))));
    } else {
      text = lua_tostring(state_, -1);
    }
    // Pops the result so the stack is as it was before the call, and repeated iterations never
    // grow it.
    lua_pop(state_, 1);
    return text;
  }

 private:
  lua_State* state_;
  bool ready_ = false;
};

// Built on first use and shared by every later benchmark, so setup happens when qel() is called,
// before run's timed loop.
QelPrograms& qel() {
  static QelPrograms programs;
  return programs;
}

LuaPrograms& lua() {
  static LuaPrograms programs;
  return programs;
}

// Every iteration checks the result, so a benchmark stops with an error rather than timing a
// program that answers wrongly.
template <typename Programs>
void run(benchmark::State& state, Programs& programs, const char* name, int argument,
         const char* expected) {
  if (!programs.Ready()) {
    state.SkipWithError("the programs did not load");
    return;
  }
  for (auto _ : state) {
    const std::string result = programs.Call(name, argument);
    if (result != expected) {
      state.SkipWithError(("wrong result " + result).c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
}

// 1 + 2 + ... + 10^7 and 1 + ... + 10^6 wrapped at 32 bits.
constexpr const char* kSumResult = "-2004260032";
constexpr const char* kMemberResult = "1784293664";

// fib(27) is 196418.
void BM_Fib_Qel(benchmark::State& state) { run(state, qel(), "fib", kFib, "196418"); }
void BM_Fib_Lua(benchmark::State& state) { run(state, lua(), "fib", kFib, "196418"); }
void BM_Sum_Qel(benchmark::State& state) { run(state, qel(), "sum", kSumTo, kSumResult); }
void BM_Sum_Lua(benchmark::State& state) { run(state, lua(), "sum", kSumTo, kSumResult); }
void BM_Members_Qel(benchmark::State& state) {
  run(state, qel(), "members", kMemberLoops, kMemberResult);
}
void BM_Members_Lua(benchmark::State& state) {
  run(state, lua(), "members", kMemberLoops, kMemberResult);
}
void BM_Strings_Qel(benchmark::State& state) {
  run(state, qel(), "strings", kStrings, "item100000");
}
void BM_Strings_Lua(benchmark::State& state) {
  run(state, lua(), "strings", kStrings, "item100000");
}

// Each program's qel and lua runs are registered one after the other, so they appear side by side
// in the output.
BENCHMARK(BM_Fib_Qel)->Name("Fib27/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib_Lua)->Name("Fib27/lua")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sum_Qel)->Name("SumTo1e7/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sum_Lua)->Name("SumTo1e7/lua")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Members_Qel)->Name("StructMember1e6/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Members_Lua)->Name("StructMember1e6/lua")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strings_Qel)->Name("Concat1e5/qel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strings_Lua)->Name("Concat1e5/lua")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
