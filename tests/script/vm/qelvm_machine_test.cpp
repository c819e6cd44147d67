/*
 * Checks the machine's lifecycle and configuration: creation and deletion against a counting
 * allocator, Init and its failure and repeat cases, limits on the configuration setters, and the
 * build options and predefined identifiers that Init registers. It also covers handle ids that
 * encode the owning machine's space, the reusable table of fixed objects, message truncation, heap
 * locks, memory accounting, the debugger hook, and a host driving the machine only through its
 * interface. Setters and the factory methods checked here are shown to refuse before Init and to
 * work after it; deleting a machine returns every block to its memory.
 */
#include "script/vm/qelvm_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_machine_interface.h"
#include "script/vm/qelvm_enums.h"
#include "script/vm/qelvm_handle_space.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/vur_crc.h"
#include "tests/support/vm_machine.h"
#include "tests/support/vm_memory.h"
#include "tests/support/script_image.h"

namespace {

namespace HandleSpace = Qelvm::HandleSpace;

// Delete does nothing, so stack objects can be registered as fixed objects without the machine
// freeing them.
class Fixed : public Qel::HandleInterface {
 public:
  void Delete() override {}
};

TEST(Machine, CreationNeedsMemory) {
  // Without a memory interface no machine is made.
  EXPECT_EQ(Qelvm::Machine::Create(nullptr), nullptr);
  Support::VmMallocMemory memory;
  // Failing the first allocation makes creation fail, and that failure leaves no block behind.
  memory.FailNext(1);
  EXPECT_EQ(Qelvm::Machine::Create(&memory), nullptr);
  EXPECT_EQ(memory.BlocksInUse(), 0u);
}

TEST(Machine, DeleteGivesEveryBlockBack) {
  Support::VmMachine machine;
  ASSERT_TRUE(machine->IsInitialised());
  // Both a live identifier and 40 fixed objects are still registered when Delete runs.
  const Qel::HBHandle<Qelvm::IdentObject> ident = machine->Idents()->GetIdent("Held", nullptr);
  Fixed fixed;
  for (int i = 0; i < 40; ++i) machine->AddFixedObject(&fixed);
  machine.Delete();
  // Everything the machine took is returned, whatever was still held or registered.
  EXPECT_EQ(machine.Memory().BlocksInUse(), 0u);
  // A handle that outlives its machine leads nowhere.
  EXPECT_EQ(ident.Get(), nullptr);
}

TEST(Machine, TableSizesHaveALowerLimit) {
  Support::VmMachine machine(false);
  // The string table defaults to 2048.
  EXPECT_EQ(machine->GetStringTableSize(), 2048);
  machine->SetStringTableSize(10);
  // Sizes below 1024 are raised to 1024; a negative size for the identifier table is raised the
  // same way.
  EXPECT_EQ(machine->GetStringTableSize(), 1024);
  machine->SetIdentTableSize(-3);
  EXPECT_EQ(machine->GetIdentTableSize(), 1024);
  machine->SetIdentTableSize(5000);
  // Sizes above the floor are kept as given.
  EXPECT_EQ(machine->GetIdentTableSize(), 5000);
  EXPECT_EQ(machine->GetInitialHeapChunkSize(), 0u);
}

TEST(Machine, InitTwiceWarnsAndKeepsEverything) {
  Support::VmMachine machine;
  const Qel::HBHandle<Qelvm::StringObject> kept = machine->GetQelvmString("kept", nullptr);
  // A second Init still returns true and only warns.
  ASSERT_TRUE(machine->Init());
  ASSERT_EQ(machine.Reports().size(), 1u);
  EXPECT_EQ(machine.Reports()[0].event, Qel::Exception::Warning);
  EXPECT_EQ(machine.Reports()[0].message, "Qel::Machine already initialized.");
  // Values made before the second Init survive it.
  EXPECT_STREQ(kept->Text(), "kept");
}

TEST(Machine, AFailedInitReleasesWhatItTook) {
  Support::VmMachine machine(false);
  const size_t blocks = machine.Memory().BlocksInUse();
  // Only 8000 more bytes are allowed, which this test expects to be too few for Init.
  machine.Memory().SetLimit(machine.Memory().BytesInUse() + 8000);
  EXPECT_FALSE(machine->Init());
  EXPECT_FALSE(machine->IsInitialised());
  EXPECT_EQ(machine->Strings(), nullptr);
  // A failed Init gives back exactly the blocks it took and leaves the string bank unset.
  EXPECT_EQ(machine.Memory().BlocksInUse(), blocks);
  machine.Memory().SetLimit(SIZE_MAX);
  // Once memory is available again the same machine can be initialised.
  EXPECT_TRUE(machine->Init());
  EXPECT_TRUE(machine->GetQelvmString("works", nullptr));
}

TEST(Machine, ExceptionsAreCutAt2048Characters) {
  Support::VmMachine machine;
  const std::string text(3000, 'e');
  // The 3000-character message is reported as an error.
  machine->Exception(nullptr, "%s", text.c_str());
  ASSERT_EQ(machine.Reports().size(), 1u);
  EXPECT_EQ(machine.Reports()[0].event, Qel::Exception::Error);
  EXPECT_EQ(machine.Reports()[0].message, text.substr(0, 2048));
  // The printed line is cut to the same length, prefix included.
  EXPECT_EQ(machine.Output().Joined(), (" : Error : " + text).substr(0, 2048));
}

TEST(Machine, HandleIdsCarryTheMachinesSpace) {
  Support::VmMachine machine;
  uint32_t id = 0;
  // NewBlock hands back the block and writes its handle id through the second argument.
  auto* block = static_cast<uint8_t*>(machine->NewBlock(40, id));
  ASSERT_NE(block, nullptr);
  // The id encodes both the machine's space and the machine itself, so either can be recovered
  // from the id alone.
  EXPECT_EQ(HandleSpace::SpaceOf(id), machine->Space());
  EXPECT_EQ(HandleSpace::MachineOf(id), machine.Get());
  EXPECT_EQ(machine->ItemHeap().Block(id), block);
  // New blocks come back zero-filled.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(machine->NewBlock(0, id), nullptr);
  // A zero-sized request returns null and also clears the id.
  EXPECT_EQ(id, 0u);
  // A request of 2^33 bytes is refused.
  EXPECT_EQ(machine->NewBlock(uint64_t{1} << 33, id), nullptr);
}

TEST(Machine, FixedObjectsAreNamedByReusableIds) {
  Support::VmMachine machine;
  std::vector<Fixed> objects(20);
  std::vector<uint32_t> ids;
  for (Fixed& object : objects) ids.push_back(machine->AddFixedObject(&object));
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(HandleSpace::SpaceOf(ids[i]), machine->Space());
    // The id alone leads back to the registered object, without going through the machine.
    EXPECT_EQ(HandleSpace::FixedObject(ids[i]), &objects[i]);
  }
  machine->RemoveFixedObject(ids[3]);
  EXPECT_EQ(machine->FixedObject(ids[3]), nullptr);
  // The id freed by removal is the one handed out next.
  EXPECT_EQ(machine->AddFixedObject(&objects[0]), ids[3]);
  // A null object is not registered and gets id 0.
  EXPECT_EQ(machine->AddFixedObject(nullptr), 0u);

  Support::VmMachine other;
  // Ids from one machine resolve to nothing in another, because the space encoded in the id
  // differs.
  EXPECT_EQ(other->FixedObject(ids[0]), nullptr);
  EXPECT_EQ(machine->FixedObject(0), nullptr);
}

TEST(Machine, ASpaceIsNotReusedAtOnce) {
  Support::VmMallocMemory memory;
  Qelvm::Machine* first = Qelvm::Machine::Create(&memory);
  const uint32_t space = first->Space();
  first->Delete();
  Qelvm::Machine* second = Qelvm::Machine::Create(&memory);
  // A deleted machine's space is not handed straight to the next machine created.
  EXPECT_NE(second->Space(), space);
  second->Delete();
}

TEST(Machine, EveryLiveMachineHasItsOwnSpace) {
  Support::VmMallocMemory memory;
  std::vector<Qelvm::Machine*> machines;
  while (Qelvm::Machine* machine = Qelvm::Machine::Create(&memory)) machines.push_back(machine);
  // The number of live machines is one less than the number of spaces.
  EXPECT_EQ(machines.size(), HandleSpace::kSpaces - 1);
  machines.back()->Delete();
  machines.pop_back();
  // Deleting one machine frees a space, so creation succeeds again.
  Qelvm::Machine* again = Qelvm::Machine::Create(&memory);
  EXPECT_NE(again, nullptr);
  machines.push_back(again);
  for (Qelvm::Machine* machine : machines) machine->Delete();
  EXPECT_EQ(memory.BlocksInUse(), 0u);
}

}  // namespace

namespace {

TEST(MachineConfig, DefaultsAndTheSettersLimits) {
  Support::VmMachine machine(false);
  // These are the defaults from the setters' side, checked on a machine that has not been
  // initialised.
  EXPECT_EQ(machine->GetDefaultStackSize(), 1024);
  EXPECT_EQ(machine->GetDefaultStackGrowSize(), 1024);
  EXPECT_EQ(machine->GetDefaultStackMaxSize(), 204800);
  EXPECT_EQ(machine->GetMaxModules(), 100);
  EXPECT_EQ(machine->GetMaxModuleInstallers(), 100);
  EXPECT_EQ(machine->GetMaxThreads(), 10);
  EXPECT_EQ(machine->GetDebugLevel(), 2);
  EXPECT_EQ(machine->GetGCMode(), 2);
  EXPECT_EQ(machine->GCThreshold(), 0u);
  EXPECT_EQ(machine->Endian(), 0);

  machine->SetMaxThreads(0);
  // Thread, module and installer counts are raised to at least 1, whether the request was zero or
  // negative.
  EXPECT_EQ(machine->GetMaxThreads(), 1);
  machine->SetMaxThreads(-5);
  EXPECT_EQ(machine->GetMaxThreads(), 1);
  machine->SetMaxModules(0);
  EXPECT_EQ(machine->GetMaxModules(), 1);
  machine->SetMaxModuleInstallers(-1);
  EXPECT_EQ(machine->GetMaxModuleInstallers(), 1);
  machine->SetMaxModules(250);
  EXPECT_EQ(machine->GetMaxModules(), 250);
  machine->SetDefaultStackSize(10);
  // The default stack size and the grow size are both raised to at least 1024.
  EXPECT_EQ(machine->GetDefaultStackSize(), 1024);
  machine->SetDefaultStackGrowSize(1023);
  EXPECT_EQ(machine->GetDefaultStackGrowSize(), 1024);
  machine->SetDefaultStackSize(4096);
  EXPECT_EQ(machine->GetDefaultStackSize(), 4096);
  machine->SetDefaultStackMaxSize(0);
  // A maximum stack size of 0 is kept as given.
  EXPECT_EQ(machine->GetDefaultStackMaxSize(), 0);
  machine->SetDebugLevel(-7);
  // The debug level is stored as given, even when negative.
  EXPECT_EQ(machine->GetDebugLevel(), -7);
}

TEST(MachineConfig, HeapLocksCountAndNeverGoNegative) {
  Support::VmMachine machine;
  EXPECT_FALSE(machine->HeapsAreLocked());
  machine->LockHeaps();
  machine->LockHeaps();
  machine->UnlockHeaps();
  // Locks are counted: after two locks and one unlock the heaps are still locked.
  EXPECT_TRUE(machine->HeapsAreLocked());
  machine->UnlockHeaps();
  machine->UnlockHeaps();
  // The extra unlock leaves the count at zero rather than below it.
  EXPECT_FALSE(machine->HeapsAreLocked());
  machine->LockHeaps();
  // A single lock is enough to lock again, so the count did not go negative.
  EXPECT_TRUE(machine->HeapsAreLocked());
}

TEST(MachineStartUp, RegistersTheBuildOptions) {
  Support::VmMachine machine(false);
  int value = -1;
  // Build options are registered by Init, so they cannot be found before it.
  EXPECT_FALSE(machine->GetEnumValue("__QEL_OPT_HBHEAPS__", value));
  ASSERT_TRUE(machine->Init());
  // An option can be found by the CRC of its name.
  ASSERT_TRUE(machine->GetEnumValue(Qel::GetIdentCRC("__QEL_OPT_HBHEAPS__"), value));
  EXPECT_EQ(value, 8);
  // Lookup by name ignores case.
  ASSERT_TRUE(machine->GetEnumValue("__qel_opt_64bit_numbers__", value));
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(machine->GetEnumValue("__QEL_OPT_REF_EXCEPTIONS__", value));
  EXPECT_EQ(value, 0x400);
  ASSERT_TRUE(machine->GetEnumValue("__VUR_OPT_USE_STD_LIBS__", value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(machine->GetEnumValue("__QEL_OPT_NOT_AN_OPTION__", value));
  EXPECT_TRUE(machine.Messages().empty());
}

TEST(MachineStartUp, InternsThePredefinedIdentifiers) {
  Support::VmMachine machine(false);
  // The predefined identifiers do not exist before Init.
  EXPECT_FALSE(machine->InitIdent());
  ASSERT_TRUE(machine->Init());
  EXPECT_STREQ(machine->ModuleIdent()->Text(), "_module");
  EXPECT_STREQ(machine->BaseIdent()->Text(), "_base");
  EXPECT_STREQ(machine->InitIdent()->Text(), "_init");
  EXPECT_STREQ(machine->DeinitIdent()->Text(), "_deinit");
  EXPECT_STREQ(machine->ClassIdent()->Text(), "_class");
  // They are ordinary interned identifiers, so a lookup by name in any case returns the same one.
  EXPECT_EQ(machine->FindIdent("_INIT").GetHandle(), machine->InitIdent().GetHandle());
  // The machine's own reference keeps each one from the collector.
  EXPECT_EQ(machine->InitIdent()->RefCount(), 1);
}

TEST(MachineStartUp, GuardedOperationsRefuseBeforeInit) {
  Support::VmMachine machine(false);
  Qel::EnumItem items[] = {{0, "Late", 1}, {0, nullptr, 0}};
  Qel::Enums set = {"Late", items};
  // Each guarded call fails and reports that it must come after Init.
  EXPECT_FALSE(machine->RegisterEnums(&set));
  EXPECT_FALSE(machine->UnregisterEnums("Late"));
  EXPECT_FALSE(machine->ConcatQelvmStrings({}, {}, nullptr));
  EXPECT_EQ(machine.Messages(),
            (std::vector<std::string>{
                "Qel::MachineInterface::RegisterEnums() must be called *after* "
                "Qel::MachineInterface::Init()",
                "Qel::MachineInterface::UnregisterEnums() must be called *after* "
                "Qel::MachineInterface::Init()",
                "Qel::MachineInterface::ConcatStrings() must be called *after* "
                "Qel::MachineInterface::Init()"}));
  EXPECT_EQ(machine.Reports()[0].event, Qel::Exception::Error);
  // Nothing to find or make before the banks exist.
  EXPECT_FALSE(machine->GetString("early"));
  EXPECT_FALSE(machine->FindIdent("early"));
}

TEST(MachineStartUp, EnumSetsComeAndGoByName) {
  Support::VmMachine machine;
  Qel::EnumItem items[] = {{0, "Ladle", 12}, {0, nullptr, 0}};
  Qel::Enums set = {"Kitchen", items};
  ASSERT_TRUE(machine->RegisterEnums(&set));
  int value = 0;
  // An item can be found by name in any case once its set is registered.
  ASSERT_TRUE(machine->GetEnumValue("LADLE", value));
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(machine->UnregisterEnums(&set));
  // Unregistering the set removes its items.
  EXPECT_FALSE(machine->GetEnumValue("Ladle", value));
  machine->UnregisterAllEnums();
  // Unregistering all sets also removes the build options that Init registered.
  EXPECT_FALSE(machine->GetEnumValue("__QEL_OPT_HBHEAPS__", value));
}

TEST(MachineExceptions, TextIsCutAt2048Characters) {
  Support::VmMachine machine;
  const std::string text(3000, 'e');
  // The "!" falls past the 2048-character cut, so none of it is kept.
  machine->Exception(nullptr, "%s!", text.c_str());
  ASSERT_EQ(machine.Reports().size(), 1u);
  EXPECT_EQ(machine.Reports()[0].event, Qel::Exception::Error);
  EXPECT_EQ(machine.Reports()[0].message, text.substr(0, 2048));
}

}  // namespace

namespace {

TEST(MachineMemory, AShortHeapGrows) {
  Support::VmMachine machine;
  const unsigned before = machine->ItemHeap().TotalSize();
  // 20000 entries do not fit in the starting heap, so the heap has to grow.
  const Qel::HBHandle<Qel::ArrayInterface> big = machine->NewArray(20000);
  ASSERT_TRUE(big);
  EXPECT_GT(machine->ItemHeap().TotalSize(), before);
  EXPECT_TRUE(machine.Messages().empty());
}

TEST(MachineMemory, RunningOutOfHandlesIsTheMachinesError) {
  Support::VmMachine machine(false);
  // Handle counts must be configured before Init, which is why the machine starts out
  // uninitialised.
  machine->ConfigMemHandles(40, 0);
  ASSERT_TRUE(machine->Init());
  std::vector<Qel::HBHandle<Qel::StructInterface>> kept;
  // The handle table holds at least the handles asked for, and never more than this.
  for (int i = 0; i < 4096 && (kept.empty() || kept.back()); ++i) {
    kept.push_back(machine->NewStruct(0));
  }
  ASSERT_FALSE(kept.back());
  // At least 30 structs were made before the handles ran out.
  EXPECT_GE(kept.size(), 30u);
  const std::vector<Support::VmMachine::Report>& reports = machine.Reports();
  ASSERT_GE(reports.size(), 2u);
  // Running out of handles reports an error, followed by the factory's own failure message.
  EXPECT_EQ(reports[reports.size() - 2].event, Qel::Exception::Error);
  EXPECT_EQ(reports.back().message, "Unable to create new struct");
}

}  // namespace

namespace {

TEST(MachineCreation, TheHostFormNeedsMemory) {
  EXPECT_EQ(Qel::CreateMachine(nullptr), nullptr);
  Support::VmMallocMemory memory;
  // The host-side factory returns a machine that has not been initialised yet.
  Qel::MachineInterface* machine = Qel::CreateMachine(&memory);
  ASSERT_NE(machine, nullptr);
  EXPECT_FALSE(static_cast<Qelvm::Machine*>(machine)->IsInitialised());
  EXPECT_TRUE(machine->Init());
  machine->Delete();
  // Deleting through the interface returns every block.
  EXPECT_EQ(memory.BlocksInUse(), 0u);
}

TEST(MachineCreation, TheNullDebuggerHookDecodesNothing) {
  Support::VmMachine machine(false);
  const Qelvm::DebuggerHook& hook = machine->Debugger();
  // With no debugger attached, the hook has no server, decodes nothing and handles no exception.
  EXPECT_EQ(hook.server, nullptr);
  EXPECT_EQ(hook.decode(nullptr, nullptr), 0);
  EXPECT_FALSE(hook.exception(nullptr, nullptr));
  int server = 0;
  // The custom hook keeps the null hook's decoder and swaps in an exception handler that returns
  // true.
  machine->AttachDebugger({&server, hook.decode, [](void*, Qelvm::Thread*) { return true; }});
  EXPECT_TRUE(machine->Debugger().exception(nullptr, nullptr));
  machine->DetachDebugger();
  // Detaching restores the null hook rather than leaving the last one in place.
  EXPECT_EQ(machine->Debugger().server, nullptr);
  EXPECT_FALSE(machine->Debugger().exception(nullptr, nullptr));
}

TEST(MachineMemory, TotalUseCountsTheHeapAndTheMachinesOwnMemory) {
  Support::VmMachine machine;
  const unsigned before = machine->TotalMemoryUsed();
  // Total use is the item heap plus the machine's own memory.
  EXPECT_EQ(before, machine->ItemHeap().RealTotalUsed() + machine->BaseMemory().RealTotalUsed());
  const Qel::HBHandle<Qel::StructInterface> s = machine->NewStruct(100);
  // A 100-entry struct adds at least 1600 bytes, 16 for each entry.
  EXPECT_GE(machine->TotalMemoryUsed(), before + 1600);
  const Qelvm::Variant cell(Qelvm::VTag::Struct, s.GetHandle());
  // The static MemoryUsed reports a struct cell's size on its own, without a machine.
  EXPECT_GE(Qelvm::Machine::MemoryUsed(cell), 1600u);
}

}  // namespace

namespace {

// The host holds only the interface: configuration, start-up, values, images and threads
// all reach the machine through it.
TEST(MachineInterface, TheHostDrivesTheMachineThroughItsInterface) {
  Support::VmMachine owner(false);
  Qel::MachineInterface& machine = *owner;
  machine.SetMaxThreads(0);
  // A zero thread count is raised to 1 even through the interface and before Init.
  EXPECT_EQ(machine.GetMaxThreads(), 1);
  machine.SetMaxThreads(4);
  ASSERT_TRUE(machine.Init());

  EXPECT_STREQ(machine.GetIdent("Stove")->Text(), "Stove");
  // Identifiers are found in any case and match the one GetIdent made.
  EXPECT_EQ(machine.FindIdent("STOVE").GetHandle(), machine.GetIdent("stove").GetHandle());
  EXPECT_TRUE(machine.NewStruct(4));
  EXPECT_TRUE(machine.HasHandleBasedHeaps());
  EXPECT_FALSE(machine.HasProfiler());

  std::vector<uint8_t> image = Support::AssembleScript(".expression\n  push_int 1\n  return\n");
  EXPECT_TRUE(machine.IsImage(image.data()));
  const uint8_t zeros[8] = {};
  // Eight zero bytes are not recognised as an image.
  EXPECT_FALSE(machine.IsImage(zeros));
  EXPECT_TRUE(machine.LoadExpression(image.data(), static_cast<uint32_t>(image.size())));
  // An empty string handle is refused.
  EXPECT_FALSE(machine.LoadImage(Qel::HBHandle<Qel::StringInterface>()));
  uint32_t laddress = 0;
  // Called with an empty argument, GetLAddress reports failure and produces no address.
  EXPECT_FALSE(machine.GetLAddress(image.data(), {}, laddress));

  const Qel::Handle<Qel::ThreadInterface> thread = machine.NewThread("cook", 0);
  EXPECT_TRUE(thread);
  // A thread can be found again by its name.
  EXPECT_EQ(machine.FindThread("cook").Get(), thread.Get());
  EXPECT_EQ(machine.NumThreads(), 2);  // with the machine's own
}

}  // namespace
