#include "script/vm/qelvm_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/qel_handle_interface.h"
#include "script/vm/qelvm_enums.h"
#include "script/vm/qelvm_handle_space.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_string.h"
#include "tests/support/vm_machine.h"
#include "tests/support/vm_memory.h"

namespace {

namespace HandleSpace = Qelvm::HandleSpace;

class Fixed : public Qel::HandleInterface {
 public:
  void Delete() override {}
};

TEST(Machine, CreationNeedsMemory) {
  EXPECT_EQ(Qelvm::Machine::Create(nullptr), nullptr);
  Support::VmMallocMemory memory;
  memory.FailNext(1);
  EXPECT_EQ(Qelvm::Machine::Create(&memory), nullptr);
  EXPECT_EQ(memory.BlocksInUse(), 0u);
}

TEST(Machine, DeleteGivesEveryBlockBack) {
  Support::VmMachine machine;
  ASSERT_TRUE(machine->IsInitialised());
  const Qel::HBHandle<Qelvm::IdentObject> ident = machine->Idents()->GetIdent("Held", nullptr);
  Fixed fixed;
  for (int i = 0; i < 40; ++i) machine->AddFixedObject(&fixed);
  machine.Delete();
  EXPECT_EQ(machine.Memory().BlocksInUse(), 0u);
  // A handle that outlives its machine leads nowhere.
  EXPECT_EQ(ident.Get(), nullptr);
}

TEST(Machine, TableSizesHaveALowerLimit) {
  Support::VmMachine machine(false);
  EXPECT_EQ(machine->GetStringTableSize(), 2048);
  machine->SetStringTableSize(10);
  EXPECT_EQ(machine->GetStringTableSize(), 1024);
  machine->SetIdentTableSize(-3);
  EXPECT_EQ(machine->GetIdentTableSize(), 1024);
  machine->SetIdentTableSize(5000);
  EXPECT_EQ(machine->GetIdentTableSize(), 5000);
  EXPECT_EQ(machine->GetInitialHeapChunkSize(), 0u);
}

TEST(Machine, InitTwiceWarnsAndKeepsEverything) {
  Support::VmMachine machine;
  const Qel::HBHandle<Qelvm::StringObject> kept = machine->GetQelvmString("kept", nullptr);
  ASSERT_TRUE(machine->Init());
  ASSERT_EQ(machine.Reports().size(), 1u);
  EXPECT_EQ(machine.Reports()[0].event, Qel::Exception::Warning);
  EXPECT_EQ(machine.Reports()[0].message, "Qel::Machine already initialized.");
  EXPECT_STREQ(kept->Text(), "kept");
}

TEST(Machine, AFailedInitReleasesWhatItTook) {
  Support::VmMachine machine(false);
  const size_t blocks = machine.Memory().BlocksInUse();
  machine.Memory().SetLimit(machine.Memory().BytesInUse() + 8000);
  EXPECT_FALSE(machine->Init());
  EXPECT_FALSE(machine->IsInitialised());
  EXPECT_EQ(machine->Strings(), nullptr);
  EXPECT_EQ(machine.Memory().BlocksInUse(), blocks);
  machine.Memory().SetLimit(SIZE_MAX);
  EXPECT_TRUE(machine->Init());
  EXPECT_TRUE(machine->GetQelvmString("works", nullptr));
}

TEST(Machine, ExceptionsAreCutAt2048Characters) {
  Support::VmMachine machine;
  const std::string text(3000, 'e');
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
  auto* block = static_cast<uint8_t*>(machine->NewBlock(40, id));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HandleSpace::SpaceOf(id), machine->Space());
  EXPECT_EQ(HandleSpace::MachineOf(id), machine.Get());
  EXPECT_EQ(machine->ItemHeap().Block(id), block);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(machine->NewBlock(0, id), nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(machine->NewBlock(uint64_t{1} << 33, id), nullptr);
}

TEST(Machine, FixedObjectsAreNamedByReusableIds) {
  Support::VmMachine machine;
  std::vector<Fixed> objects(20);
  std::vector<uint32_t> ids;
  for (Fixed& object : objects) ids.push_back(machine->AddFixedObject(&object));
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(HandleSpace::SpaceOf(ids[i]), machine->Space());
    EXPECT_EQ(HandleSpace::FixedObject(ids[i]), &objects[i]);
  }
  machine->RemoveFixedObject(ids[3]);
  EXPECT_EQ(machine->FixedObject(ids[3]), nullptr);
  EXPECT_EQ(machine->AddFixedObject(&objects[0]), ids[3]);
  EXPECT_EQ(machine->AddFixedObject(nullptr), 0u);

  Support::VmMachine other;
  EXPECT_EQ(other->FixedObject(ids[0]), nullptr);
  EXPECT_EQ(machine->FixedObject(0), nullptr);
}

TEST(Machine, ASpaceIsNotReusedAtOnce) {
  Support::VmMallocMemory memory;
  Qelvm::Machine* first = Qelvm::Machine::Create(&memory);
  const uint32_t space = first->Space();
  first->Delete();
  Qelvm::Machine* second = Qelvm::Machine::Create(&memory);
  EXPECT_NE(second->Space(), space);
  second->Delete();
}

TEST(Machine, EveryLiveMachineHasItsOwnSpace) {
  Support::VmMallocMemory memory;
  std::vector<Qelvm::Machine*> machines;
  while (Qelvm::Machine* machine = Qelvm::Machine::Create(&memory)) machines.push_back(machine);
  EXPECT_EQ(machines.size(), HandleSpace::kSpaces - 1);
  machines.back()->Delete();
  machines.pop_back();
  Qelvm::Machine* again = Qelvm::Machine::Create(&memory);
  EXPECT_NE(again, nullptr);
  machines.push_back(again);
  for (Qelvm::Machine* machine : machines) machine->Delete();
  EXPECT_EQ(memory.BlocksInUse(), 0u);
}

}  // namespace
