#pragma once
// The navigation manager's tests: the script host booted over a disc folder, a 3D manager
// whose files end in ".wii", and the navigation manager around each test. Graphs are
// written by the navigation-file writer and loaded through the manager.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/math.h"
#include "obj/path_graph.h"
#include "obj/path_manager.h"
#include "tests/support/nav_writer.h"
#include "tests/support/recording_manager3d.h"
#include "tests/support/script_host.h"

namespace ObjTest {

class WiiManager3D : public Support::RecordingManager3D {
 public:
  const char* GetFileExtension() override { return ".wii"; }
};

inline Support::NavNode NavAt(float x, float y, float z, std::vector<Support::NavNodeLink> links = {}) {
  Support::NavNode node;
  node.position[0] = x;
  node.position[1] = y;
  node.position[2] = z;
  node.links = std::move(links);
  return node;
}

// A room spanning the box, its reference point at the box's centre.
inline Support::NavRoom NavBox(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z,
                               std::vector<Support::NavNode> nodes = {},
                               std::vector<Support::NavRoomLink> room_links = {}) {
  Support::NavRoom room;
  const float min[3] = {min_x, min_y, min_z};
  const float max[3] = {max_x, max_y, max_z};
  for (int i = 0; i < 3; ++i) {
    room.min[i] = min[i];
    room.max[i] = max[i];
    room.position[i] = (min[i] + max[i]) * 0.5f;
  }
  room.nodes = std::move(nodes);
  room.room_links = std::move(room_links);
  return room;
}

class PathFixture : public Support::ScriptHostTest {
 protected:
  static constexpr const char* kScene = "diner";

  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
    ASSERT_TRUE(Boot());
    graphics_ = std::make_unique<WiiManager3D>();
    Gfx::g_Manager3D = graphics_.get();
    ASSERT_TRUE(Path::Manager::Setup());
    ASSERT_NE(Path::g_Manager, nullptr);
  }
  void TearDown() override {
    Path::Manager::Shutdown();
    Gfx::g_Manager3D = nullptr;
    graphics_.reset();
    Support::ScriptHostTest::TearDown();
  }

  static Path::Manager& Paths() { return *Path::g_Manager; }

  // Where the scene's graph of that name lies on the disc.
  static std::string NavPath(const std::string& scene, const std::string& name) {
    return "models/scenes/" + scene + "/" + name + ".nav.wii";
  }
  void WriteGraph(const std::vector<uint8_t>& bytes, const std::string& name = kScene) {
    disc_.Write(NavPath(kScene, name), bytes);
  }
  // The scene's own graph, written and loaded; null when the load fails.
  Path::Graph* Load(const std::vector<uint8_t>& bytes, const Math::Matrix& transform = Math::Matrix()) {
    WriteGraph(bytes);
    if (!Paths().LoadNavPath(kScene, nullptr, transform)) return nullptr;
    return Paths().GetNavPath(Path::Graph::kDefaultName);
  }
  Path::Graph* Load(const Support::NavGraph& graph, const Math::Matrix& transform = Math::Matrix()) {
    return Load(Support::NavFile(graph), transform);
  }

  std::unique_ptr<WiiManager3D> graphics_;
};

}  // namespace ObjTest
