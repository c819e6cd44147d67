#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/qelvm_image_info.h"
#include "script/vm/qelvm_images.h"
#include "script/vm/qelvm_index_map.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_stack.h"
#include "script/vm/qelvm_string.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_machine.h"

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kModule = R"(
.module "scripts/stove.q"
.var heat
.function light
  push_str "flame"
  drop
  push_ident 'Burner'
  return
.end
)";

constexpr const char* kWithInfo = R"(
.expression
.info "pan.q"
.source "1"
  .line 1
  push_int 1
  return
)";

std::string not_yet(const char* operation) {
  return std::string("Qel::MachineInterface::") + operation +
         "() must be called *after* Qel::MachineInterface::Init()";
}

TEST(MachineImages, RefusedBeforeInit) {
  Support::VmMachine machine(false);
  std::vector<uint8_t> bytes = Support::AssembleScript(kModule);
  const auto size = static_cast<uint32_t>(bytes.size());
  EXPECT_FALSE(machine->LoadImage(bytes.data(), size));
  EXPECT_FALSE(machine->MakeImage(bytes.data(), size));
  EXPECT_FALSE(machine->LoadImage("scripts/stove.o"));
  EXPECT_FALSE(machine->LoadImageInfo(bytes.data(), size));
  EXPECT_FALSE(machine->FirstImage());
  EXPECT_EQ(machine.Messages(), (Strings{not_yet("LoadImage"), not_yet("MakeImage"),
                                         not_yet("LoadImage"), not_yet("LoadImageInfo")}));
}

TEST(MachineImages, NamesAreInternedInTheMachineAndLetGoWhenFlushed) {
  Support::VmMachine machine;
  machine->SetDebugLevel(0);
  const std::vector<uint8_t> bytes = Support::AssembleScript(kModule);
  {
    const Qel::ImageHandle image =
        machine->LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(image) << testing::PrintToString(machine.Messages());
    EXPECT_EQ(machine->FirstImage().Get(), image.Get());
    const Qel::HBHandle<Qel::StringInterface> flame = machine->FindString("flame");
    ASSERT_TRUE(flame);
    EXPECT_GE(flame->RefCount(), 2);
    ASSERT_TRUE(machine->FindIdent("burner"));
    EXPECT_EQ(machine->FlushImages(), 0);  // held
  }
  EXPECT_EQ(machine->FlushImages(), 2);  // the image, then its index map
  EXPECT_FALSE(machine->FirstImage());
  const Qel::HBHandle<Qel::StringInterface> flame = machine->FindString("flame");
  ASSERT_TRUE(flame);
  EXPECT_EQ(flame->RefCount(), 1);  // only this handle's
  EXPECT_TRUE(machine.Messages().empty());
}

TEST(MachineImages, InfoComesWithTheDebugLevel) {
  Support::VmMachine machine;
  const std::vector<uint8_t> bytes = Support::AssembleScript(kWithInfo);
  ASSERT_GT(machine->GetDebugLevel(), 0);
  const Qel::ImageHandle image =
      machine->LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->Info());
  EXPECT_STREQ(image->Info()->SourceFileName(), "pan.q");
  EXPECT_EQ(machine->FirstImageInfo().Get(), image->Info().Get());
}

TEST(MachineImages, FaultsAreTheMachinesErrors) {
  Support::VmMachine machine;
  std::vector<uint8_t> bytes = Support::AssembleScript(kModule);
  bytes.resize(bytes.size() / 2);
  EXPECT_FALSE(machine->LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size())));
  ASSERT_FALSE(machine.Reports().empty());
  EXPECT_EQ(machine.Reports().back().event, Qel::Exception::Error);
}

TEST(MachineImages, ShutDownTakesLoadedImagesWithIt) {
  Support::VmMachine machine;
  const std::vector<uint8_t> module = Support::AssembleScript(kModule);
  const std::vector<uint8_t> info = Support::AssembleScript(kWithInfo);
  // Held by nothing but the banks when the machine goes.
  ASSERT_TRUE(machine->LoadImage(module.data(), static_cast<uint32_t>(module.size())));
  ASSERT_TRUE(machine->LoadImage(info.data(), static_cast<uint32_t>(info.size())));
  machine.Delete();
  EXPECT_EQ(machine.Memory().BlocksInUse(), 0u);
}

// Loading and making the image in either byte order refuse it, each with `message`.
void expect_refused(const QelTool::Image& model, const char* message, int32_t value) {
  for (const Bytes::Order order : {Bytes::Order::Big, Bytes::Order::Little}) {
    Support::VmMachine machine;
    std::vector<uint8_t> bytes = QelTool::WriteImage(model, order);
    const auto size = static_cast<uint32_t>(bytes.size());
    EXPECT_FALSE(machine->LoadImage(bytes.data(), size)) << value;
    EXPECT_FALSE(machine->MakeImage(bytes.data(), size)) << value;
    EXPECT_EQ(machine.Messages(), (Strings{message, message})) << value;
  }
}

void expect_loads(const QelTool::Image& model) {
  Support::VmMachine machine;
  const std::vector<uint8_t> bytes = QelTool::WriteImage(model, Bytes::Order::Big);
  EXPECT_TRUE(machine->LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_TRUE(machine.Messages().empty());
}

// A function's stack need is taken as it stands when a frame is entered, so one that is
// negative or more than a stack can ever hold refuses the image where it is loaded.
TEST(MachineImages, AStackNeedNoStackCanHoldRefusesTheImage) {
  for (const int32_t need : {-1000, 400000000}) {
    for (const bool expression : {false, true}) {
      QelTool::Image model = Support::AssembleScriptModel(expression ? kWithInfo : kModule);
      if (expression) {
        model.max_stack = need;
      } else {
        QelTool::Function& light = *model.functions->at(1);
        light.max_locals = 250;
        light.max_stack = need;
      }
      expect_refused(model, "Bad image: stack size out of range.", need);
    }
  }
}

TEST(MachineImages, TheLargestStackNeedAStackCanHoldLoads) {
  QelTool::Image model = Support::AssembleScriptModel(kModule);
  model.functions->at(1)->max_stack = Qelvm::Stack::kMaxCells;
  expect_loads(model);
}

// A function is made with a slot per child its record claims, so a count that is negative
// or more than the image's function records (here two: the body and "light") refuses the
// image before any function is made; as many as there are records loads.
TEST(MachineImages, AChildCountBeyondTheFunctionRecordsRefusesTheImage) {
  QelTool::Image model = Support::AssembleScriptModel(kModule);
  for (const int32_t children : {-1, 3, 0x08000000}) {
    model.functions->at(1)->num_children = children;
    expect_refused(model, "Bad image: child function count out of range.", children);
  }
  model.functions->at(1)->num_children = 2;
  expect_loads(model);
}

}  // namespace
