// Terrain object lists as a scene's creation reads them: each input is the list file of the
// scene's model on the disc, the scene object is created (placing the list's tiles and level
// geometry as its children, from the four templates of "object_list"), then it is deleted
// with every object made under it and the script heap collected.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/mem.h"
#include "fuzz/fuzz_check.h"
#include "gfx/gfx3d.h"
#include "obj/element_factory.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "platform/dvd.h"
#include "script/host/script_manager.h"
#include "tests/support/instance_probe.h"
#include "tests/support/recording_manager3d.h"
#include "tests/support/script_desc.h"
#include "tests/support/script_host.h"

namespace {

// Where the scene model "fuzz" finds its list, with the recording back end's suffix.
constexpr const char* kSceneModel = "fuzz";
constexpr const char* kListPath = "models/fuzz/fuzz.terrain.test";
constexpr int kFullCollection = 2;

// The script host with "object_list" and its templates, the object manager with instance
// stand-ins and a 3D manager, set up once for the whole run.
class TerrainHarness : public Support::ScriptHostTest {
 public:
  // Stays set up until the process ends: libFuzzer never returns.
  static TerrainHarness& Get();

  void WriteList(const uint8_t* data, size_t size) { disc_.Write(kListPath, std::vector<uint8_t>(data, data + size)); }

 private:
  void TestBody() override {}
  void start();
  void add_templates();
  void add_template(const char* name, const Support::Desc& description);

  std::unique_ptr<Support::RecordingManager3D> graphics_;
  Qel::Handle<Qel::ModuleInterface> object_list_;
};

TerrainHarness& TerrainHarness::Get() {
  static TerrainHarness* harness = [] {
    auto* made = new TerrainHarness;
    made->start();
    return made;
  }();
  return *harness;
}

void TerrainHarness::start() {
  SetUp();
  WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}, {"scripts/object_list.o", Support::kEmptyModule}});
  if (!Boot()) std::abort();
  Obj::ElementFactory::Setup();
  Obj::Manager::Setup();
  Support::InstanceProbe::Register(*Obj::g_ElementFactory);
  graphics_ = std::make_unique<Support::RecordingManager3D>();
  Gfx::g_Manager3D = graphics_.get();
  object_list_ = Script::g_Manager->LoadModule("object_list", {});
  if (!object_list_) std::abort();
  add_templates();
}

void TerrainHarness::add_templates() {
  const auto with_instance = [](const char* instance) {
    return Support::Desc().Struct("elements", Support::Desc().Struct(instance, Support::Desc()));
  };
  add_template("tile", with_instance("static_instance").Struct("group", Support::Desc().Bool("camera_tilt", false)));
  add_template("fadeable_tile", with_instance("static_instance"));
  add_template("level_geo", with_instance("static_instance"));
  add_template("dynamic_level_geo", with_instance("dynamic_instance"));
}

void TerrainHarness::add_template(const char* name, const Support::Desc& description) {
  const Qel::HBHandle<Qel::StructInterface> names(object_list_->NamespaceHandle());
  if (!names->AddValueByIdentString(name, Support::Desc::Of(description.handle), false, false)) std::abort();
}

long long front_heap_blocks() { return Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks(); }

// The engine heap's used blocks, the blackout ranges and the objects, before an input.
class TerrainCounts {
 public:
  TerrainCounts()
      : blocks_(front_heap_blocks()),
        blackouts_(Mem::g_Manager->GetNumBlackoutRanges()),
        objects_(Obj::g_Manager->ObjectCount()) {}

  void ExpectReturned() const {
    Fuzz::ExpectReturned("the front heap's used blocks", blocks_, front_heap_blocks());
    Fuzz::ExpectReturned("the blackout ranges", blackouts_, Mem::g_Manager->GetNumBlackoutRanges());
    Fuzz::ExpectReturned("the objects", objects_, Obj::g_Manager->ObjectCount());
  }

 private:
  long long blocks_;
  long long blackouts_;
  long long objects_;
};

void create_and_delete_scene() {
  {
    Obj::Object* scene =
        Obj::g_Manager->CreateObject(Support::Desc().Ident("type", "scene").String("model_name", kSceneModel));
    // A scene is made whatever its list holds.
    if (scene == nullptr) std::abort();
    scene->MarkForDelete(true);
    Obj::g_Manager->Purge();
  }
  // What the templates' copies and the entries' names left in the script heap goes now.
  Script::g_Manager->GetMachine()->CollectGarbage(kFullCollection);
  // The disc stand-in records every read; the run keeps no record.
  Plat::Test::TakeDiscReads();
}

}  // namespace

// The first run of an input may grow the script heap, which keeps what it grew by; a second
// run of the same input must leave nothing more.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TerrainHarness& harness = TerrainHarness::Get();
  harness.WriteList(data, size);
  create_and_delete_scene();
  const TerrainCounts settled;
  create_and_delete_scene();
  settled.ExpectReturned();
  return 0;
}
