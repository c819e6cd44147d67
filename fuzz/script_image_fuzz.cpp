// Script images as the script host takes them: loaded from memory, then every function of
// a module image (or the expression of an expression image) started on a thread and run
// for one instruction slice, so code that loops for ever still ends.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "script/vm/qelvm_machine.h"
#include "tests/support/vm_machine.h"

namespace {

constexpr unsigned kInstructionSlice = 4096;
constexpr int kFullCollection = 2;

struct Setup {
  Setup() {
    thread = machine->NewThread("fuzz", 0);
    thread->SetInstructionSlice(kInstructionSlice);
    module = machine->NewModule("fuzz", thread);
  }

  Support::VmMachine machine;
  Qel::Handle<Qel::ThreadInterface> thread;
  Qel::Handle<Qel::ModuleInterface> module;
};

void run_slice(Qel::ThreadInterface& thread,
               const Qel::HBHandle<Qel::FunctionInterface>& function) {
  if (!function) return;
  if (thread.Start(function, nullptr)) thread.Run();
  if (thread.IsRunning()) thread.Terminate(Qel::Variant());
  thread.ClearError();
}

void run_image(Setup& setup, const Qel::ImageHandle& image) {
  Qelvm::Machine& machine = *setup.machine;
  if (image->IsExpressionImage()) {
    run_slice(*setup.thread.Get(), machine.LoadExpression(image));
    return;
  }
  const uint32_t module = setup.module->FixedId();
  for (int i = 0; i < image->NumFunctions(); ++i) {
    const Qel::HBHandle<Qelvm::FunctionObject> function =
        machine.LoadFunction(*image.Get(), i, module);
    if (function)
      run_slice(*setup.thread.Get(), Qel::HBHandle<Qel::FunctionInterface>(function.GetHandle()));
  }
}

// Loads and runs the image, then gives back everything the run made.
void run_input(Setup& setup, const uint8_t* data, size_t size) {
  Qelvm::Machine& machine = *setup.machine;
  {
    // A copy: an image is read in place and a foreign-order one converted there.
    std::vector<uint8_t> bytes(data, data + size);
    const Qel::ImageHandle image = machine.LoadImage(bytes.data(), static_cast<uint32_t>(size));
    if (image) run_image(setup, image);
  }
  setup.machine.ClearReports();
  machine.FlushImages();
  machine.CollectGarbage(kFullCollection);
}

}  // namespace

// The first run of an input may leave what the machine makes once and keeps (a thread's
// first stack growth, say); a second run of the same input must leave nothing more.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup;
  const Qelvm::Machine& machine = *setup->machine;
  run_input(*setup, data, size);
  const long long settled = machine.ItemHeap().HandlesInUse();
  run_input(*setup, data, size);
  Fuzz::ExpectReturned("the item heap's handles in use", settled, machine.ItemHeap().HandlesInUse());
  return 0;
}
