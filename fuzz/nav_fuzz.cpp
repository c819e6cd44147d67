// Navigation graphs as the "path" module's loader reads them: each input is a scene's graph
// file on the disc, loaded through the navigation manager; a graph that loads is searched
// from each of its nodes and drawn once, then every graph goes and the engine heap must be
// back where it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/math.h"
#include "core/mem.h"
#include "fuzz/fuzz_check.h"
#include "gfx/gfx3d.h"
#include "obj/path_graph.h"
#include "obj/path_manager.h"
#include "platform/dvd.h"
#include "tests/support/recording_manager3d.h"
#include "tests/support/script_host.h"

namespace {

constexpr const char* kScene = "fuzz";
constexpr const char* kGraphPath = "models/scenes/fuzz/fuzz.nav.test";
constexpr int kPathCapacity = 64;

// The script host over a disc, a 3D manager for the files' suffix and the navigation
// manager, set up once for the whole run.
class NavHarness : public Support::ScriptHostTest {
 public:
  // Stays set up until the process ends: libFuzzer never returns.
  static NavHarness& Get();

  void WriteGraph(const uint8_t* data, size_t size) { disc_.Write(kGraphPath, std::vector<uint8_t>(data, data + size)); }

 private:
  void TestBody() override {}
  void start();

  std::unique_ptr<Support::RecordingManager3D> graphics_;
};

NavHarness& NavHarness::Get() {
  static NavHarness* harness = [] {
    auto* made = new NavHarness;
    made->start();
    return made;
  }();
  return *harness;
}

void NavHarness::start() {
  SetUp();
  WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
  if (!Boot()) std::abort();
  graphics_ = std::make_unique<Support::RecordingManager3D>();
  Gfx::g_Manager3D = graphics_.get();
  Path::Manager::Setup();
}

long long front_heap_blocks() { return Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks(); }

// From each node: the node path to its room's first node and to the middle of the last
// room, the room path there, and the exit towards that room.
void search_from(const Path::Graph& graph, const Path::Room& room, Path::Node& node, const Path::Room& last) {
  Path::Node* nodes[kPathCapacity];
  Path::Room* rooms[kPathCapacity];
  const Math::Vector target((last.bounds.min.x + last.bounds.max.x) * 0.5f, (last.bounds.min.y + last.bounds.max.y) * 0.5f,
                            (last.bounds.min.z + last.bounds.max.z) * 0.5f, 1.0f);
  graph.GetPathInRoom(&node, &room.nodes[0], nodes, kPathCapacity);
  graph.GetPathInRoom(&node, target, nodes, kPathCapacity);
  graph.GetRoomPath(&node, target, rooms, kPathCapacity);
  room.LinksToRoomFromNode(&last, &node, nullptr, nullptr);
}

void use(const Path::Graph& graph) {
  if (graph.GetRoomCount() == 0) return;
  const Path::Room& last = *graph.GetRoomByIndex(static_cast<int>(graph.GetRoomCount() - 1));
  for (uint32_t r = 0; r < graph.GetRoomCount(); ++r) {
    const Path::Room& room = *graph.GetRoomByIndex(static_cast<int>(r));
    graph.DisplayRoomGraph(&room);
    for (uint32_t n = 0; n < room.node_count; ++n) search_from(graph, room, room.nodes[n], last);
  }
}

void load_use_and_destroy() {
  if (Path::g_Manager->LoadNavPath(kScene, nullptr, Math::Matrix())) {
    use(*Path::g_Manager->GetNavPath(Path::Graph::kDefaultName));
  }
  Path::g_Manager->DestroyAllNavPaths();
  // The disc stand-in records every read; the run keeps no record.
  Plat::Test::TakeDiscReads();
}

}  // namespace

// The first run of an input may leave what the file system keeps for later opens; a second
// run of the same input must leave nothing more.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NavHarness& harness = NavHarness::Get();
  harness.WriteGraph(data, size);
  load_use_and_destroy();
  const long long blocks = front_heap_blocks();
  load_use_and_destroy();
  Fuzz::ExpectReturned("the front heap's used blocks", blocks, front_heap_blocks());
  Fuzz::ExpectReturned("the node search states", 0, Path::g_Manager->GetNodeStatesUsed());
  Fuzz::ExpectReturned("the room search states", 0, Path::g_Manager->GetRoomStatesUsed());
  return 0;
}
