/*
 * Owns the navigation graphs of the loaded scenes and the fixed pools of search states that the
 * path searches draw from. Setup makes the manager when there is none, and registers the script
 * module when a script machine exists; Shutdown deletes it. LoadNavPath opens the scene's graph
 * file, reads it under a transform and appends it to the list, where GetNavPath finds it by name.
 * The allocators hand out pool slots in order until each pool is used up.
 */
#include "obj/path_manager.h"

#include <cstdio>
#include <memory>

#include "core/filesys.h"
#include "gfx/gfx3d.h"
#include "obj/path_module.h"
#include "script/host/script_manager.h"

namespace Path {

Manager* g_Manager = nullptr;

namespace {

constexpr size_t kPathSize = 256;

// The graph's stream, or null when there is none or its path would not fit.
File::Stream* open_graph(const char* scene, const char* name) {
  if (File::g_Manager == nullptr || File::g_Manager->GetFileSystem() == nullptr || Gfx::g_Manager3D == nullptr) {
    return nullptr;
  }
  char path[kPathSize];
  // For example, scene "a" and name "b" give models/scenes/a/b.nav followed by the renderer's file
  // extension.
  const int length = std::snprintf(path, sizeof path, "models/scenes/%s/%s.nav%s", scene, name,
                                   Gfx::g_Manager3D->GetFileExtension());
  // A truncated path is refused rather than opening a different file.
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return nullptr;
  return File::g_Manager->GetFileSystem()->OpenFile(path, File::kModeAssetRead);
}

}  // namespace

bool Manager::Setup() {
  if (g_Manager == nullptr) g_Manager = new Manager;
  if (Script::g_Manager != nullptr && Script::g_Manager->GetMachine() != nullptr) {
    Script::g_Manager->GetMachine()->RegisterModule(&PATH_Module);
  }
  return true;
}

bool Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
  return true;
}

bool Manager::LoadNavPath(const char* scene, const char* name, const Math::Matrix& transform) {
  if (scene == nullptr) return false;
  // Without a name the file is named after the scene, and the graph keeps the default name.
  const std::unique_ptr<File::Stream> stream(open_graph(scene, name != nullptr ? name : scene));
  if (stream == nullptr) return false;
  std::unique_ptr<Graph> graph(new Graph);
  // On a failed read, both unique_ptrs free the graph and the stream.
  if (graph == nullptr || !graph->Read(*stream, transform)) return false;
  if (name != nullptr) graph->SetName(Crc::GenerateCRCFromString(name));
  // Ownership passes to the list only after a complete read.
  graphs_.Append(&graph.release()->GetLink());
  return true;
}

Graph* Manager::GetNavPath(checksum32 name) const {
  for (Graph* graph : graphs_) {
    if (graph->GetName() == name) return graph;
  }
  return nullptr;
}

void Manager::DestroyAllNavPaths() { graphs_.DestroyContents(); }

NodeSearchState* Manager::AllocateNodeSearchState(Node* node, NodeSearchState* parent) {
  // A full pool gives null; states are handed out in order, and none is returned here.
  if (node_states_used_ >= kNodeStates) return nullptr;
  NodeSearchState& state = node_states_[node_states_used_++];
  state.node = node;
  state.parent = parent;
  return &state;
}

RoomSearchState* Manager::AllocateRoomSearchState(uint16_t room_index, RoomSearchState* parent) {
  // The same bump allocation over the room pool.
  if (room_states_used_ >= kRoomStates) return nullptr;
  RoomSearchState& state = room_states_[room_states_used_++];
  state.room_index = room_index;
  state.parent = parent;
  return &state;
}

}  // namespace Path
