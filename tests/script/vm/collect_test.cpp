/*
 * Tests the VM's garbage collector and heap compaction through a fresh Support::VmMachine per
 * test: host handles act as roots, handles that leave scope make their objects garbage, and
 * liveness is read back by handle id through Machine::Object, which returns null once a block is
 * gone. The cases cover nested values, very long chains, weak tables, idle threads, modules and
 * their installer callback, functions and their parents, heap locks, threshold and handle
 * shortages, and assembled scripts that call a native probe mid-run. Free callback functions reach
 * test state through file-scope pointers (s_deletions, s_probe, s_image), which a test or fixture
 * sets before the machine can call back and clears afterwards. The randomized workloads keep a
 * plain vector model of what each slot should hold and compare the heap against it after every
 * collection.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_module.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"
#include "script/vm/qelvm_thread.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

using Qel::HBHandle;
using Qelvm::ArrayObject;
using Qelvm::StructObject;
using Qelvm::Variant;
namespace VType = Qelvm::VType;

// Wraps a host handle in a Qel::Variant by assignment, so it can be passed to the item setters
// that store values.
template <typename T>
Qel::Variant host_value(const HBHandle<T>& handle) {
  Qel::Variant value;
  value = handle;
  return value;
}

// Same as host_value but for an integer, used for keys, params and stored numbers.
Qel::Variant host_int(int number) {
  Qel::Variant value;
  value = number;
  return value;
}

// The helpers take handle ids rather than pointers, because compaction moves blocks while ids stay
// valid.
class Collection : public ::testing::Test {
 protected:
  // A struct with room for four entries; it stays alive only while the returned handle is held.
  HBHandle<StructObject> new_struct() { return machine_->NewQelvmStruct(4, nullptr); }
  // Whether the handle id still names a live block.
  bool alive(uint32_t id) const { return machine_->Object(id) != nullptr; }
  // Looks the name up by its interned identifier cell and returns a nil Variant when the entry is
  // absent; the id must name an Assoc-based item such as a struct or namespace.
  Variant field(uint32_t assoc, const char* name) {
    auto* item = static_cast<Qelvm::Assoc*>(machine_->Object(assoc));
    int index = 0;
    const Qelvm::Entry* entry = item->GetEntry(Support::IdentCell(*machine_, name), index);
    return entry ? entry->value : Variant();
  }

  Support::VmMachine machine_;
};

// Both calls count toward NumGarbageCollections even though nothing is unreachable, so the total
// is 2 and the second call deletes 0.
TEST_F(Collection, ACollectionWithNothingUnreachableDeletesNothingAndIsCounted) {
  machine_->CollectGarbage(0);
  const HBHandle<StructObject> kept = new_struct();
  EXPECT_EQ(machine_->CollectGarbage(2), 0);
  EXPECT_EQ(machine_->NumGarbageCollections(), 2u);
  EXPECT_TRUE(alive(kept.GetHandle()));
}

TEST_F(Collection, HostHandlesAreRootsAndWhatTheyHoldSurvivesWithIt) {
  uint32_t spacer = 0;
  // Allocated before everything else and freed just before compaction, leaving a gap the survivors
  // can move into, so kept's address must change.
  ASSERT_TRUE(machine_->NewBlock(4096, spacer));
  const HBHandle<StructObject> kept = new_struct();
  // Plain ids, not handles, so recording them holds nothing alive.
  uint32_t nested = 0, dropped = 0, dropped_string = 0;
  {
    // Once this scope ends, list is held only through kept's "herbs" field.
    const HBHandle<ArrayObject> list = machine_->NewQelvmArray(2, nullptr);
    list->SetValueByIndex(0, host_value(machine_->GetQelvmString("basil", nullptr)));
    kept->AddValueByIdentString("herbs", host_value(list), false, false);
    nested = list.GetHandle();
    // other and its "thyme" string are held only by handles in this scope, so both become garbage
    // at its end.
    const HBHandle<StructObject> other = new_struct();
    const HBHandle<Qelvm::StringObject> text = machine_->GetQelvmString("thyme", nullptr);
    other->AddValueByIdentString("herb", host_value(text), false, false);
    dropped = other.GetHandle();
    dropped_string = text.GetHandle();
  }
  // At least other and "thyme" go; ">=" because the collection may delete more.
  EXPECT_GE(machine_->CollectGarbage(0), 2);
  EXPECT_TRUE(alive(nested));
  EXPECT_FALSE(alive(dropped));
  EXPECT_FALSE(alive(dropped_string));
  // The intern table does not keep the string alive, so a freed string is also gone from lookup.
  EXPECT_FALSE(machine_->FindString("thyme"));

  // Compaction moves what survived; it still reads the same.
  const StructObject* before = kept.Get();
  // Frees the spacer's block, opening the gap below kept.
  machine_->FreeBlock(machine_->ItemHeap().Block(spacer));
  ASSERT_TRUE(machine_->CompactHeap());
  EXPECT_NE(kept.Get(), before);
  // Read back through the id, since any pointer taken before the compaction is stale.
  const Variant herbs = field(kept.GetHandle(), "herbs");
  ASSERT_TRUE(herbs.Is(VType::Array));
  const auto* list = static_cast<const ArrayObject*>(herbs.Referent());
  EXPECT_EQ(Support::CellText(list->Cells()[0]), "basil");
}

// Builds 200000 structs, each held only through its predecessor's "next" field, so marking has to
// follow a very deep chain.
TEST(CollectionDepth, ALongChainOfValuesIsMarkedWithoutRunningOutOfStack) {
  constexpr int kLength = 200000;
  Support::VmMachine machine(false);
  // 32 MiB of heap and enough handles for every link, set before Init so the chain never runs
  // short.
  machine->SetInitialHeapSize(32u << 20, 0);
  machine->ConfigMemHandles(kLength + 10000, 10000);
  ASSERT_TRUE(machine->Init());
  HBHandle<StructObject> head = machine->NewQelvmStruct(1, nullptr);
  {
    // tail starts as a copy of head and is re-pointed each step; when the block ends only head is
    // held.
    HBHandle<StructObject> tail = head;
    for (int i = 0; i < kLength; ++i) {
      HBHandle<StructObject> next = machine->NewQelvmStruct(1, nullptr);
      tail->AddValueByIdentString("next", host_value(next), false, false);
      tail = next;
    }
  }
  // Every link is reachable from head, so nothing is deleted.
  EXPECT_EQ(machine->CollectGarbage(0), 0);
  const Variant key = Support::IdentCell(*machine, "next");
  int length = 0;
  // The walk counts head plus kLength links, 200001 in all, stopping at the last struct that has
  // no "next".
  for (auto* at = head.Get(); at; ++length) {
    int index = 0;
    const Qelvm::Entry* next = at->GetEntry(key, index);
    at = next ? static_cast<StructObject*>(next->value.Referent()) : nullptr;
  }
  EXPECT_EQ(length, kLength + 1);
  // With head released, the whole chain is garbage and at least kLength + 1 structs are deleted.
  head.Release();
  EXPECT_GE(machine->CollectGarbage(0), kLength + 1);
}

TEST_F(Collection, WeakValuesLetGoOfWhatNothingElseHolds) {
  const HBHandle<Qelvm::TableObject> table = machine_->NewQelvmTable(4, nullptr);
  // The table is given weak values here; its keys are plain integers.
  table->MakeItemWeak(false, true);
  const HBHandle<StructObject> kept = new_struct();
  table->AddValueByKey(host_int(1), host_value(kept), false, false);
  // This struct's handle is a temporary, so only the table refers to it once the statement ends.
  table->AddValueByKey(host_int(2), host_value(new_struct()), false, false);
  machine_->CollectGarbage(0);
  EXPECT_EQ(table->Entries(), 1);
  // A stored reference's payload is the handle id, so the surviving entry must be kept's.
  EXPECT_EQ(table->EntryTable()[0].value.Payload(), kept.GetHandle());
}

// A name something counts (a host handle here, an image's index map in scripts) is not
// garbage, though nothing marked it.
TEST_F(Collection, WeakKeysKeepTheNamesThatAreStillHeld) {
  // Here keys are made weak; "apple" and "pear" stay held by host handles, while "plum" is held
  // only by the table.
  const HBHandle<Qelvm::TableObject> table = machine_->NewQelvmTable(4, nullptr);
  table->MakeItemWeak(true, false);
  const HBHandle<Qelvm::StringObject> held = machine_->GetQelvmString("apple", nullptr);
  const HBHandle<Qelvm::IdentObject> name = machine_->GetQelvmIdent("pear", nullptr);
  table->AddValueByKey(host_value(held), host_int(1), false, false);
  table->AddValueByKey(host_value(name), host_int(2), false, false);
  // The "plum" handle is a temporary released at the end of this statement.
  table->AddValueByKey(host_value(machine_->GetQelvmString("plum", nullptr)), host_int(3), false,
                       false);
  machine_->CollectGarbage(0);
  ASSERT_EQ(table->Entries(), 2);
  // The surviving entries keep their insertion order, with "plum" removed from between them.
  EXPECT_EQ(Support::CellText(table->EntryTable()[0].key), "apple");
  EXPECT_EQ(Support::CellText(table->EntryTable()[1].key), "pear");
}

TEST_F(Collection, AnIdleThreadNothingHoldsIsDeleted) {
  const int before = machine_->NumThreads();
  // Held through a host handle for the whole test.
  const Qel::Handle<Qel::ThreadInterface> held = machine_->NewThread("waiter", 0);
  // The returned pointer is checked and dropped, so nothing holds the "idle" thread.
  ASSERT_NE(machine_->NewQelvmThread("idle", 0), nullptr);
  EXPECT_EQ(machine_->NumThreads(), before + 2);
  machine_->CollectGarbage(0);
  EXPECT_EQ(machine_->NumThreads(), before + 1);
  EXPECT_TRUE(machine_->FindThread("waiter"));
  EXPECT_FALSE(machine_->FindThread("idle"));
  // The machine's own thread is never collected.
  EXPECT_TRUE(machine_->MachineThread());
}

// State shared with record_deletion; collected starts at -1 so a callback that never ran can be
// told apart from one that ran and got 0.
struct Deletions {
  std::vector<std::string> names;
  Qelvm::Machine* machine = nullptr;
  int collected = -1;
};
// File-scope because the installer callback is a plain function pointer with no context argument.
Deletions* s_deletions = nullptr;

// On ModuleDeleting it records the module name and asks for a nested collection, storing its
// count; it returns true for every action.
xbool record_deletion(Qel::Handle<Qel::ModuleInterface> module, Qel::InstallAction action) {
  if (action == Qel::ModuleDeleting) {
    s_deletions->names.push_back(module->Name()->Text());
    s_deletions->collected = s_deletions->machine->CollectGarbage(0);
  }
  return true;
}

TEST_F(Collection, UnreferencedModulesGoWithTheirNamespacesAndTellTheirInstaller) {
  // The machine pointer lets the callback start the nested collection.
  Deletions deletions{{}, machine_.Get()};
  s_deletions = &deletions;
  // Both installers share the same callback, so its record shows which modules were deleted.
  const Qel::ModuleInstaller pantry("pantry", &record_deletion),
      kitchen("kitchen", &record_deletion);
  ASSERT_TRUE(machine_->RegisterModule(&pantry));
  ASSERT_TRUE(machine_->RegisterModule(&kitchen));
  // kitchen stays held all test; pantry is held only inside the block below.
  const Qel::Handle<Qel::ModuleInterface> held = machine_->NewModule("kitchen", {});
  uint32_t dropped_names = 0;
  {
    const Qel::Handle<Qel::ModuleInterface> dropped = machine_->NewModule("pantry", {});
    // Saved as an id to check the namespace went with its module.
    dropped_names = dropped->NamespaceHandle();
    auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(held->NamespaceHandle()));
    // This struct is held only by kitchen's namespace.
    names->AddValueByIdentString("stock", host_value(new_struct()), false, false);
  }
  machine_->CollectGarbage(0);
  // Cleared before deletions goes out of scope so a later callback cannot write through a dangling
  // pointer.
  s_deletions = nullptr;

  EXPECT_EQ(deletions.names, std::vector<std::string>{"pantry"});
  // A collection asked for while one runs is refused.
  EXPECT_EQ(deletions.collected, 0);
  EXPECT_EQ(machine_->NumGarbageCollections(), 1u);
  EXPECT_FALSE(machine_->FindModule("pantry"));
  EXPECT_FALSE(alive(dropped_names));
  // A held module's namespace keeps its entries alive.
  EXPECT_TRUE(field(held->NamespaceHandle(), "stock").Is(VType::Struct));
}

TEST_F(Collection, FunctionsLiveThroughTheirModuleAndMoveWithCompaction) {
  // A block below everything the module is made of, freed before the compaction.
  uint32_t spacer = 0;
  // Allocated first so it sits below the module's blocks; freeing it makes compaction move them.
  ASSERT_TRUE(machine_->NewBlock(4096, spacer));
  // One script function, stir, which ends up in the module's namespace after Load.
  std::vector<uint8_t> image = Support::AssembleScript(R"(
.function stir
  push_int 3
  return
.end
)");
  const Qel::Handle<Qel::ModuleInterface> module = machine_->NewModule("kitchen", {});
  ASSERT_TRUE(module->Load(image.data(), static_cast<uint32_t>(image.size()), {}));
  uint32_t stray = 0;
  {
    // A native row with no function pointer; the loaded function is held only by the temporary
    // handle and becomes garbage at once.
    const Qel::NativeFunctionInfo row = {"loose", nullptr, 0};
    stray = machine_->LoadFunction(row, 0).GetHandle();
  }
  // stray goes, while stir survives because the module's namespace holds it.
  machine_->CollectGarbage(0);
  EXPECT_FALSE(alive(stray));
  const auto* stir = static_cast<const Qelvm::FunctionObject*>(
      field(module->NamespaceHandle(), "stir").Referent());
  ASSERT_NE(stir, nullptr);
  // Code bytes copied out before the move, to compare against afterwards.
  const std::vector<uint8_t> code(stir->Code(), stir->Code() + stir->CodeSize());

  machine_->FreeBlock(machine_->ItemHeap().Block(spacer));
  ASSERT_TRUE(machine_->CompactHeap());
  const auto* moved = static_cast<const Qelvm::FunctionObject*>(
      field(module->NamespaceHandle(), "stir").Referent());
  EXPECT_NE(moved, stir);
  EXPECT_EQ(std::vector<uint8_t>(moved->Code(), moved->Code() + moved->CodeSize()), code);
  // The move was resolved and is not left pending for the next compaction.
  EXPECT_EQ(moved->RelocationDelta(), 0);
}

// What a function names in its full name (its parent, its class) lives as long as it does.
TEST_F(Collection, AFunctionKeepsItsParentAndItsClass) {
  const Qel::Handle<Qel::ModuleInterface> module = machine_->NewModule("kitchen", {});
  // Makes a function with the given identifier and module; the returned handle is its only holder.
  const auto named = [&](const char* name) {
    HBHandle<Qelvm::FunctionObject> function = Qelvm::FunctionObject::New(*machine_, {0, 1, 0});
    function->SetIdent(machine_->GetQelvmIdent(name, nullptr).GetHandle());
    function->SetModule(module->FixedId());
    return function;
  };
  // salt and stir stay held; taste and pan are held only inside the block below.
  const HBHandle<Qelvm::FunctionObject> salt = named("salt");
  const HBHandle<Qelvm::FunctionObject> stir = named("stir");
  {
    const HBHandle<Qelvm::FunctionObject> taste = named("taste");
    // After the block, taste is reachable only as salt's parent.
    taste->AddChildFunction(salt.GetHandle());
    const HBHandle<Qelvm::ClassObject> pan = machine_->NewQelvmClass(
        module->FixedId(), machine_->GetQelvmIdent("Pan", nullptr).GetHandle(), true, 0, nullptr);
    ASSERT_TRUE(pan);
    // After the block, pan is reachable only as stir's class.
    stir->SetQelvmClass(pan.GetHandle());
  }
  // The class is also in the module's namespace: take it out, so only the method holds it.
  auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(module->NamespaceHandle()));
  // Without this, the namespace would keep pan alive and the test would not show that the method
  // holds it.
  names->RemoveKey(Support::IdentCell(*machine_, "Pan"), nullptr);
  machine_->CollectGarbage(0);
  // The full name can only be built if taste and pan both survived the collection.
  EXPECT_STREQ(salt->Fullname()->Text(), "kitchen:taste.salt");
  EXPECT_STREQ(stir->Fullname()->Text(), "kitchen:Pan.stir");
}

// Locks nest: each LockHeaps needs its own UnlockHeaps, and UnlockHeaps returns true only when the
// count reaches zero.
TEST_F(Collection, CompactionWaitsForEveryLockToGo) {
  machine_->LockHeaps();
  machine_->LockHeaps();
  EXPECT_FALSE(machine_->UnlockHeaps());
  EXPECT_TRUE(machine_->HeapsAreLocked());
  // A failed compaction is not counted.
  EXPECT_FALSE(machine_->CompactHeap());
  EXPECT_EQ(machine_->NumHeapCompactions(), 0u);
  EXPECT_TRUE(machine_->UnlockHeaps());
  EXPECT_TRUE(machine_->CompactHeap());
  EXPECT_EQ(machine_->NumHeapCompactions(), 1u);
  // An unlock too many does not make the next lock count for nothing.
  EXPECT_TRUE(machine_->UnlockHeaps());
  machine_->LockHeaps();
  EXPECT_FALSE(machine_->CompactHeap());
}

// A heap within the threshold grows on a shortage; beyond it, a shortage collects first.
TEST(CollectionThreshold, AShortageCollectsOnlyBeyondTheThreshold) {
  // Each array is about 800,000 bytes, so 0x100000 (1,048,576) bytes holds one and 0x300000
  // (3,145,728) holds three.
  constexpr int kCells = 100000;  // 800,000 bytes and a little
  // Per case: initial heap size, collection threshold, how many garbage arrays to make first, and
  // whether the next allocation should collect. Case 1: a 1 MiB heap is within the 2 MiB
  // threshold, so the second array grows the heap. Case 2: a 3 MiB heap is beyond it, so the
  // fourth array collects the three garbage ones first. Case 3: a threshold of 0 puts any heap
  // beyond it.
  const struct {
    unsigned heap, threshold;
    int garbage;
    bool collects;
  } cases[] = {
      {0x100000, 0x200000, 1, false},
      {0x300000, 0x200000, 3, true},
      {0x100000, 0, 1, true},
  };
  for (const auto& c : cases) {
    // Tags each failure with the case's heap size.
    SCOPED_TRACE(c.heap);
    Support::VmMachine machine(false);
    machine->SetInitialHeapSize(c.heap, 0);
    machine->SetGCThreshold(c.threshold);
    ASSERT_TRUE(machine->Init());
    // Each array's handle is a temporary, so every array made here is garbage by the next
    // allocation.
    for (int i = 0; i < c.garbage; ++i) ASSERT_TRUE(machine->NewQelvmArray(kCells, nullptr));
    EXPECT_EQ(machine->NumGarbageCollections(), 0u);

    const HBHandle<ArrayObject> more = machine->NewQelvmArray(kCells, nullptr);
    ASSERT_TRUE(more);
    EXPECT_EQ(machine->NumGarbageCollections(), c.collects ? 1u : 0u);
    // The heap grows past its initial size exactly when the shortage did not collect.
    EXPECT_EQ(machine->ItemHeap().TotalSize() > c.heap, !c.collects);
  }
}

TEST(CollectionHandles, RunningOutOfHandlesCollectsTheGarbageThatHoldsThem) {
  Support::VmMachine machine(false);
  // As in the fixture below, the handles are fixed at 1000 and cannot grow.
  machine->ConfigMemHandles(1000, 0);
  ASSERT_TRUE(machine->Init());
  const HBHandle<StructObject> kept = machine->NewQelvmStruct(1, nullptr);
  // 5000 structs need more than 1000 handles, so allocation has to collect the earlier temporaries
  // to free theirs; the loop index is printed on failure.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(machine->NewQelvmStruct(1, nullptr)) << i;
  EXPECT_GT(machine->NumGarbageCollections(), 0u);
  EXPECT_TRUE(machine->Object(kept.GetHandle()));
  // Handle exhaustion must be handled silently, with no machine messages.
  EXPECT_TRUE(machine.Messages().empty());
}

// Scripts run on a thread of their own, with natives that look at the heap mid-run.
struct Probe {
  // watched stays 0 until the probe is first called with a struct.
  Qelvm::Machine* machine = nullptr;
  uint32_t watched = 0;
  // One entry per probe call, in call order.
  std::vector<bool> alive_after_collection;
};
// Set by the ScriptCollection constructor and cleared by its destructor.
Probe* s_probe = nullptr;

// probe(x): watches x when it is a struct, collects, and notes whether the watched value
// survived.
void probe(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant&) {
  // Only a struct argument changes what is watched; a nil call keeps checking the earlier struct.
  if (params->count > 0 && params->args[0].Is(VType::Struct)) {
    s_probe->watched = params->args[0].Payload();
  }
  // The collection runs from inside a native called by script code, so the running thread's locals
  // and stack must act as roots.
  s_probe->machine->CollectGarbage(0);
  s_probe->alive_after_collection.push_back(s_probe->machine->Object(s_probe->watched) != nullptr);
}

// Declared ahead so ScriptCollection can befriend it, since it reads the private s_image.
Qel::ImageHandle load_file(Qel::PHandle<Qel::MachineInterface> machine,
                           const HBHandle<Qel::StringInterface>&,
                           const HBHandle<Qel::StringInterface>& file,
                           Qel::Handle<Qel::ThreadInterface>);

class ScriptCollection : public ::testing::Test {
 protected:
  // The body creates a 16-element 'slots' array; hold puts a struct in a local, probes, sets the
  // local to nil and probes with nil; put stores a struct with key, name and parts in a slot; drop
  // sets a slot to nil.
  static constexpr const char* kSource = R"(
.module "scripts/collector.q"
.body
  push_int 16
  new_array
  declare 'slots'->slot
  assign
  push_nil
  return
.end
.function hold
.local item
  init_local local #0 'item'
  push_int 1
  new_struct
  local_slot item
  assign
  push_data 'probe'
  push_nil
  push_local item
  push_int 1
  call
  push_nil
  local_slot item
  assign
  push_data 'probe'
  push_nil
  push_nil
  push_int 1
  call
  end_locals 1
  push_nil
  return
.end
; slots[slot] = {key: key, name: "value " .. key, parts: [key, key + 1]}
.function put
.param slot
.param key
  push_data 'slots'
  push_param slot
  push_int 0
  new_struct
  push_ident 'key'
  push_param key
  add_entry
  push_ident 'name'
  push_str "value "
  push_param key
  concat
  add_entry
  push_ident 'parts'
  push_int 2
  new_array
  push_int 0
  push_param key
  init_array
  push_param key
  push_int 1
  add
  init_array
  drop
  add_entry
  ref ->slot
  assign
  push_nil
  return
.end
.function drop
.param slot
  push_data 'slots'
  push_param slot
  push_nil
  ref ->slot
  assign
  push_nil
  return
.end
)";

  // The pointers and image are set before ImportModule, because importing loads the module through
  // load_file, which reads s_image; the installer must be registered first so 'probe' is
  // available.
  ScriptCollection() {
    s_probe = &probe_;
    s_image = &image_;
    probe_.machine = machine_.Get();
    image_ = Support::AssembleScript(kSource);
    machine_->SetImageLoader(&load_file);
    EXPECT_TRUE(machine_->RegisterModule(&installer_));
    thread_ = machine_->NewThread("worker", 0);
    module_ = machine_->ImportModule("collector", thread_);
  }
  // Clears the file-scope pointers so no callback can reach a destroyed fixture.
  ~ScriptCollection() override {
    s_probe = nullptr;
    s_image = nullptr;
  }

  // Finds the function in the module's namespace by name, passes the integers as params, and runs
  // it on thread_; it returns a nil Variant when the name is missing.
  Qel::Variant call(const char* name, std::initializer_list<int> numbers) {
    std::vector<Qel::Variant> args;
    for (const int number : numbers) args.push_back(host_int(number));
    Qel::Params params{static_cast<int32_t>(args.size()), args.data()};
    auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(module_->NamespaceHandle()));
    int index = 0;
    const Qelvm::Entry* entry = names->GetEntry(Support::IdentCell(*machine_, name), index);
    EXPECT_TRUE(entry && entry->value.Is(VType::Function)) << name;
    if (!entry) return {};
    return module_->Execute(HBHandle<Qel::FunctionInterface>(entry->value.Payload()), &params,
                            thread_);
  }
  // Returns null when 'slots' is missing or not an array.
  const ArrayObject* slots() {
    auto* names = static_cast<Qelvm::Assoc*>(machine_->Object(module_->NamespaceHandle()));
    int index = 0;
    const Qelvm::Entry* entry = names->GetEntry(Support::IdentCell(*machine_, "slots"), index);
    return entry && entry->value.Is(VType::Array)
               ? static_cast<const ArrayObject*>(entry->value.Referent())
               : nullptr;
  }

  static inline std::vector<uint8_t>* s_image = nullptr;
  friend Qel::ImageHandle load_file(Qel::PHandle<Qel::MachineInterface>,
                                    const HBHandle<Qel::StringInterface>&,
                                    const HBHandle<Qel::StringInterface>&,
                                    Qel::Handle<Qel::ThreadInterface>);

  Support::VmMachine machine_;
  Probe probe_;
  std::vector<uint8_t> image_;
  // The native list ends with an all-null row.
  const Qel::NativeFunctionInfo natives_[2] = {{"probe", &probe, 0}, {nullptr, nullptr, 0}};
  // Named "collector", the same name the constructor imports.
  const Qel::ModuleInstaller installer_{"collector", natives_, "collector"};
  Qel::Handle<Qel::ThreadInterface> thread_;
  Qel::Handle<Qel::ModuleInterface> module_;
};

// Ignores the requested names and the thread, and loads the same image for every request.
Qel::ImageHandle load_file(Qel::PHandle<Qel::MachineInterface> machine,
                           const HBHandle<Qel::StringInterface>&,
                           const HBHandle<Qel::StringInterface>&,
                           Qel::Handle<Qel::ThreadInterface>) {
  std::vector<uint8_t>& bytes = *ScriptCollection::s_image;
  return machine->LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST_F(ScriptCollection, AValueHeldOnlyByALocalGoesOnceTheLocalIsNil) {
  ASSERT_TRUE(module_);
  call("hold", {});
  EXPECT_FALSE(thread_->Error());
  // The first probe sees the struct alive in the local; the second, after the local is nil, finds
  // it gone.
  EXPECT_EQ(probe_.alive_after_collection, (std::vector<bool>{true, false}));
}

// Random calls into script code that makes and drops nested values: the heap keeps its
// size once warm, and every value the module still holds reads back as it was made.
TEST_F(ScriptCollection, ARandomScriptWorkloadKeepsAStableHeapAndEveryReachableValue) {
  ASSERT_TRUE(module_ && slots());
  // Fixed seed, so every run makes the same sequence of calls.
  std::mt19937 random(99);
  // Mirrors 'slots': -1 for nil, otherwise the key last put there.
  std::vector<int> model(16, -1);
  std::vector<unsigned> heap_sizes;
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    for (int step = 0; step < 400; ++step) {
      // One step in three drops a slot; the script gets slot + 1.
      const int slot = static_cast<int>(random() % 16);
      if (random() % 3 == 0) {
        call("drop", {slot + 1});
        model[slot] = -1;
      } else {
        // Unique per step, because step stays below 1000 (e.g. round 2, step 37 gives 2037).
        const int key = round * 1000 + step;
        call("put", {slot + 1, key});
        model[slot] = key;
      }
      ASSERT_FALSE(thread_->Error())
          << round << " " << step << " "
          << (machine_.Messages().empty() ? "" : machine_.Messages().back());
    }
    // A collection and compaction each round, then every slot is checked against the model.
    machine_->CollectGarbage(0);
    ASSERT_TRUE(machine_->CompactHeap());
    const ArrayObject* values = slots();
    ASSERT_NE(values, nullptr);
    for (int slot = 0; slot < 16; ++slot) {
      const Variant cell = values->Cells()[slot];
      if (model[slot] < 0) {
        ASSERT_TRUE(cell.IsNil()) << slot;
        continue;
      }
      ASSERT_TRUE(cell.Is(VType::Struct)) << slot;
      const int key = model[slot];
      const uint32_t value = cell.Payload();
      auto* assoc = static_cast<Qelvm::Assoc*>(machine_->Object(value));
      int index = 0;
      const Qelvm::Entry* entry = assoc->GetEntry(Support::IdentCell(*machine_, "key"), index);
      ASSERT_TRUE(entry && entry->value.ToInteger() == key) << slot;
      entry = assoc->GetEntry(Support::IdentCell(*machine_, "name"), index);
      ASSERT_TRUE(entry);
      ASSERT_EQ(Support::CellText(entry->value), "value " + std::to_string(key));
      entry = assoc->GetEntry(Support::IdentCell(*machine_, "parts"), index);
      ASSERT_TRUE(entry && entry->value.Is(VType::Array));
      const auto* parts = static_cast<const ArrayObject*>(entry->value.Referent());
      ASSERT_EQ(parts->Size(), 2);
      ASSERT_EQ(parts->Cells()[0].ToInteger(), key);
      ASSERT_EQ(parts->Cells()[1].ToInteger(), key + 1);
    }
    // Recorded after compaction, so it measures live data rather than gaps.
    heap_sizes.push_back(machine_->ItemHeap().TotalUsed());
  }
  // After warm-up, each round must stay below 1.5 times round 4's use; if round 4 used 40000
  // bytes, the limit is 60000.
  for (size_t i = 5; i < heap_sizes.size(); ++i) {
    EXPECT_LT(heap_sizes[i], heap_sizes[4] + heap_sizes[4] / 2) << i;
  }
  // Shortages collected in the middle of script code as well.
  EXPECT_GT(machine_->NumGarbageCollections(), unsigned{kRounds});
  EXPECT_TRUE(machine_.Messages().empty());
}

// Random rounds of making and dropping nested values under one root: the heap stays the
// same size once it has warmed up, and every value reached from the root reads back as
// it was written, across collections and compactions.
TEST(CollectionWorkload, ARandomWorkloadKeepsAStableHeapAndEveryReachableValue) {
  constexpr int kSlots = 64;
  Support::VmMachine machine;
  std::mt19937 random(1234);
  const HBHandle<ArrayObject> root = machine->NewQelvmArray(kSlots, nullptr);
  std::vector<int> model(kSlots, -1);

  // Builds a struct with key, name and a parts array of key % 5 + 1 ints; for key 7, parts holds
  // 70, 71, 72. Only the returned handle holds it.
  const auto make_value = [&](int key) {
    const HBHandle<StructObject> value = machine->NewQelvmStruct(2, nullptr);
    value->AddValueByIdentString("key", host_int(key), false, false);
    const std::string text = "value " + std::to_string(key);
    value->AddValueByIdentString("name", host_value(machine->GetQelvmString(text.c_str(), nullptr)),
                                 false, false);
    const HBHandle<ArrayObject> parts = machine->NewQelvmArray(key % 5 + 1, nullptr);
    for (int i = 0; i < parts->Size(); ++i) parts->SetValueByIndex(i, host_int(key * 10 + i));
    value->AddValueByIdentString("parts", host_value(parts), false, false);
    return value;
  };
  // ASSERT inside a lambda only returns from the lambda, which is why the caller checks
  // HasFatalFailure.
  const auto check_all = [&]() {
    for (int slot = 0; slot < kSlots; ++slot) {
      const Variant cell = root->Cells()[slot];
      if (model[slot] < 0) {
        ASSERT_TRUE(cell.IsNil());
        continue;
      }
      ASSERT_TRUE(cell.Is(VType::Struct)) << slot;
      auto* value = static_cast<Qelvm::Assoc*>(cell.Referent());
      int index = 0;
      const int key = model[slot];
      const Qelvm::Entry* entry = value->GetEntry(Support::IdentCell(*machine, "key"), index);
      ASSERT_TRUE(entry && entry->value.ToInteger() == key) << slot;
      entry = value->GetEntry(Support::IdentCell(*machine, "name"), index);
      ASSERT_TRUE(entry);
      ASSERT_EQ(Support::CellText(entry->value), "value " + std::to_string(key));
      entry = value->GetEntry(Support::IdentCell(*machine, "parts"), index);
      ASSERT_TRUE(entry && entry->value.Is(VType::Array));
      const auto* parts = static_cast<const ArrayObject*>(entry->value.Referent());
      ASSERT_EQ(parts->Size(), key % 5 + 1);
      for (int i = 0; i < parts->Size(); ++i)
        ASSERT_EQ(parts->Cells()[i].ToInteger(), key * 10 + i);
    }
  };

  std::vector<unsigned> used_after_collection;
  int next_key = 0;
  int deleted = 0;
  for (int round = 0; round < 40; ++round) {
    for (int step = 0; step < 200; ++step) {
      const int slot = static_cast<int>(random() % kSlots);
      // One step in four clears a slot; the rest replace it with a fresh value, making the old one
      // garbage.
      if (random() % 4 == 0) {
        root->SetValueByIndex(slot, Qel::Variant());
        model[slot] = -1;
      } else {
        const int key = next_key++;
        root->SetValueByIndex(slot, host_value(make_value(key)));
        model[slot] = key;
      }
    }
    deleted += machine->CollectGarbage(0);
    // Compacts on rounds 0, 3, ..., 39, giving 14 samples; sample 2 (round 6) is the warm
    // baseline.
    if (round % 3 == 0) {
      ASSERT_TRUE(machine->CompactHeap());
    }
    check_all();
    if (HasFatalFailure()) return;
    if (round % 3 == 0) used_after_collection.push_back(machine->ItemHeap().TotalUsed());
  }
  const unsigned warm = used_after_collection[2];
  for (size_t i = 3; i < used_after_collection.size(); ++i) {
    EXPECT_LT(used_after_collection[i], warm + warm / 2) << i;
  }
  // Each dropped value is a struct, its array and its name.
  EXPECT_GE(deleted, 3 * (next_key - kSlots));
  EXPECT_TRUE(machine.Messages().empty());
}

}  // namespace

namespace {

// A native that does nothing; only binding it by name matters.
void spoon(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant&) {}

// A machine whose handles cannot grow, filled with held strings (one handle each) until
// only a few are left: the operation under test then runs out of handles part way, and
// the collection that follows frees whatever it holds uncounted.
class KeysThroughACollection : public ::testing::TestWithParam<unsigned> {
 protected:
  // Handles are fixed at 1000 so that filling them forces a shortage.
  KeysThroughACollection() : machine_(false) {
    machine_->ConfigMemHandles(1000, 0);
    EXPECT_TRUE(machine_->Init());
  }
  // Adds held strings until no more than spare handles are free, or until an allocation fails.
  void FillHandlesTo(unsigned spare) {
    const auto free_handles = [this] {
      return machine_->ItemHeap().TotalHandles() - machine_->ItemHeap().HandlesInUse();
    };
    while (free_handles() > spare) {
      // Distinct texts, so each filler interns a new string and takes its own handle.
      const std::string text = "filler " + std::to_string(fillers_.size());
      HBHandle<Qelvm::StringObject> filler = machine_->GetQelvmString(text.c_str(), nullptr);
      if (!filler) break;
      fillers_.push_back(std::move(filler));
    }
  }
  // Releases the fillers and collects, so later lookups that intern identifiers have handles to
  // spare.
  void Unfill() {
    fillers_.clear();
    machine_->CollectGarbage(0);
  }
  // The text of the identifier an entry's key names, read without interning anything (a
  // freed key's id is soon another object's).
  std::string KeyText(uint32_t assoc, int index) {
    auto* item = static_cast<Qelvm::Assoc*>(machine_->Object(assoc));
    if (index >= item->Entries()) return "<no entry>";
    // dynamic_cast, so a key whose id now names some other kind of object is reported instead of
    // being misread.
    const auto* ident = dynamic_cast<const Qelvm::IdentObject*>(
        machine_->Object(item->EntryTable()[index].key.Payload()));
    return ident ? ident->Text() : "<not an identifier>";
  }
  // Same lookup as field in the Collection fixture.
  Variant Member(uint32_t assoc, const char* name) {
    auto* item = static_cast<Qelvm::Assoc*>(machine_->Object(assoc));
    int index = 0;
    const Qelvm::Entry* entry = item->GetEntry(Support::IdentCell(*machine_, name), index);
    return entry ? entry->value : Variant();
  }

  Support::VmMachine machine_;
  std::vector<HBHandle<Qelvm::StringObject>> fillers_;
};

// With 0 to 6 spare handles, adding a field runs short part way and collects; the new key's
// identifier must survive that collection.
TEST_P(KeysThroughACollection, AStructFieldAddedByNameIsFoundByName) {
  const HBHandle<StructObject> target = machine_->NewQelvmStruct(1, nullptr);
  ASSERT_TRUE(target->AddValueByIdentString("first", host_int(1), false, false));
  FillHandlesTo(GetParam());
  const bool added = target->AddValueByIdentString("saffron", host_int(7), false, false);
  if (!added) return;  // no room even after the collection
  // Entry 0 is "first", so the new field is entry 1.
  EXPECT_EQ(KeyText(target.GetHandle(), 1), "saffron");
  Unfill();
  // Looking the name up again interns it afresh, so this finds the entry only if its key is still
  // the same identifier.
  const Variant value = Member(target.GetHandle(), "saffron");
  ASSERT_TRUE(value.Is(VType::Integer));
  EXPECT_EQ(value.Payload(), 7u);
}

// Binding runs out of handles part way through; the method and its key must survive the collection
// that follows.
TEST_P(KeysThroughACollection, ANativeMethodBoundByNameIsFoundByName) {
  const Qel::Handle<Qel::ModuleInterface> module = machine_->NewModule("kitchen", {});
  const HBHandle<Qel::ClassInterface> type =
      machine_->NewClass(module->FixedId(), "Pot", false, {});
  ASSERT_TRUE(type);
  const Qel::NativeFunctionInfo natives[] = {{"stir_gently", &spoon, 0}, {nullptr, nullptr, 0}};
  FillHandlesTo(GetParam());
  const bool bound = type->BindNativeFunctions(natives);
  if (!bound) return;
  // The bound method is the class's first entry.
  EXPECT_EQ(KeyText(type.GetHandle(), 0), "stir_gently");
  Unfill();
  const Variant method = Member(type.GetHandle(), "stir_gently");
  ASSERT_TRUE(method.Is(VType::Function));
  const auto* function = static_cast<const Qelvm::FunctionObject*>(method.Referent());
  ASSERT_NE(function, nullptr);
  EXPECT_STREQ(function->Name()->Text(), "stir_gently");
  // The function's identifier must be the very handle that interning the name now returns.
  EXPECT_EQ(function->Ident().GetHandle(), Support::IdentCell(*machine_, "stir_gently").Payload())
      << "the method is named by the key it is found under";
}

// One instance per spare count, 0 through 6.
INSTANTIATE_TEST_SUITE_P(SpareHandles, KeysThroughACollection, testing::Range(0u, 7u));

}  // namespace
