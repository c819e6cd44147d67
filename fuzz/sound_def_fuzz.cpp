// Sound definitions as the game reads them: the bytes are a script image whose body
// declares the definitions (each module variable a definition struct, by name), loaded as a
// module; the sound layer loads the module's members as definitions, plays each on the
// device stand-in until it ends (or for a bounded number of frames), then unloads them,
// empties the module and collects the script heap.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/mem.h"
#include "core/sys_aud_manager.h"
#include "core/x_sys_aud_device.h"
#include "core/zav_aud_manager.h"
#include "core/zav_aud_sound.h"
#include "fuzz/fuzz_check.h"
#include "platform/ax.h"
#include "script/host/script_manager.h"
#include "script/vm/qelvm_machine.h"
#include "tests/support/sound_layer.h"

namespace {

constexpr unsigned kInstructionSlice = 4096;
constexpr int kMostFrames = 48;
constexpr int kFullCollection = 2;

long long live_sounds() {
  long long count = 0;
  for (const Zav::Audio::Sound* sound : Zav::Audio::g_Manager->GetActiveSounds()) count += sound != nullptr ? 1 : 0;
  return count;
}

// The sound layer over the default device, its six samples "a" to "f" loaded, and one
// module that every input's image is loaded into, set up once for the whole run.
class SoundDefHarness : public Support::SoundLayerTest {
 public:
  // Stays set up until the process ends: libFuzzer never returns.
  static SoundDefHarness& Get();

  void Run(const uint8_t* data, size_t size);

 private:
  void TestBody() override {}
  void start();
  void play_all(const Zav::Audio::Fields::Struct& definitions);
  void play_to_end(checksum32 id);
  void empty_module();

  Qel::Handle<Qel::ThreadInterface> thread_;
  Qel::Handle<Qel::ModuleInterface> module_;
};

SoundDefHarness& SoundDefHarness::Get() {
  static SoundDefHarness* harness = [] {
    auto* made = new SoundDefHarness;
    made->start();
    return made;
  }();
  return *harness;
}

void SoundDefHarness::start() {
  SetUp();
  Start(Support::kTestMusicModule, Support::kEmptyModule, 10, Sys::Audio::CreateDefaultDevice());
  Layer().LoadSamples(AllSamples());
  thread_ = Machine().NewThread("fuzz", 0);
  module_ = Machine().NewModule("fuzz_sounds", thread_);
  if (!thread_ || !module_) std::abort();
  thread_->SetInstructionSlice(kInstructionSlice);
}

void SoundDefHarness::Run(const uint8_t* data, size_t size) {
  {
    // A copy: an image is read in place and a foreign-order one converted there.
    std::vector<uint8_t> bytes(data, data + size);
    const Qel::ImageHandle image = Machine().LoadImage(bytes.data(), static_cast<uint32_t>(size));
    if (image && module_->Load(image, thread_)) {
      const Zav::Audio::Fields::Struct definitions(module_->NamespaceHandle());
      Layer().LoadSoundDefs(definitions, 0);
      play_all(definitions);
      Layer().UnloadSoundDefs(definitions, 0);
    }
    if (thread_->IsRunning()) thread_->Terminate(Qel::Variant());
    thread_->ClearError();
    empty_module();
  }
  Machine().CollectGarbage(kFullCollection);
  Plat::Test::TakeAudioOutput();
}

void SoundDefHarness::play_all(const Zav::Audio::Fields::Struct& definitions) {
  Zav::Audio::Fields::ForEach(definitions, [this](checksum32 name, const Qel::Variant&) {
    if (Layer().GetSoundDef(name) != nullptr) play_to_end(name);
  });
}

// A sound that ends goes back to the pool, so the pointer PlaySound gives is not kept: the
// frames run while any sound lives, and one that loops for ever is stopped after the last.
void SoundDefHarness::play_to_end(checksum32 id) {
  if (Layer().PlaySound(id, 0) == nullptr) return;
  for (int i = 0; i < kMostFrames && live_sounds() > 0; ++i) {
    Plat::Test::RunAudioPeriods(1);
    Frame();
  }
  Layer().StopAllSounds();
  Frame();
}

// The next input starts from a module with no members.
void SoundDefHarness::empty_module() {
  const Qel::HBHandle<Qel::StructInterface> names(module_->NamespaceHandle());
  if (!names) return;
  for (int i = names->Entries() - 1; i >= 0; --i) names->RemoveEntry(i);
}

long long front_heap_blocks() { return Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks(); }

// The engine heap's used blocks, the script heap's handles and the live sounds.
class SoundDefCounts {
 public:
  SoundDefCounts() : blocks_(front_heap_blocks()), handles_(handles_in_use()), sounds_(live_sounds()) {}

  void ExpectReturned() const {
    Fuzz::ExpectReturned("the front heap's used blocks", blocks_, front_heap_blocks());
    Fuzz::ExpectReturned("the script heap's handles in use", handles_, handles_in_use());
    Fuzz::ExpectReturned("the live sounds", sounds_, live_sounds());
  }

 private:
  static long long handles_in_use() {
    return static_cast<const Qelvm::Machine&>(*Script::g_Manager->GetMachine()).ItemHeap().HandlesInUse();
  }

  long long blocks_;
  long long handles_;
  long long sounds_;
};

}  // namespace

// The first run of an input may grow the script heap, which keeps what it grew by; a second
// run of the same input must leave nothing more.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundDefHarness& harness = SoundDefHarness::Get();
  harness.Run(data, size);
  const SoundDefCounts settled;
  harness.Run(data, size);
  settled.ExpectReturned();
  return 0;
}
