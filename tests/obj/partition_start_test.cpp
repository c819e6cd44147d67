/*
 * Boots the script host with a thread module, an empty partition module and an optional options
 * module, then sets up the partition system. The tests check how the epsilon is read from the
 * options' 'partition_epsilon' slot.
 */
#include <gtest/gtest.h>

#include <vector>

#include "obj/partition.h"
#include "tests/support/script_host.h"

namespace ObjTest {
namespace {

constexpr const char* kOptionsModule = R"(
.body
  push_num 0.5
  declare 'partition_epsilon'->slot
  assign
  push_nil
  return
.end
)";

constexpr const char* kTextOptionsModule = R"(
.body
  push_str "wide"
  declare 'partition_epsilon'->slot
  assign
  push_nil
  return
.end
)";

// The partition system on the engine's start-up, with the script host up.
class PartitionStartTest : public Support::ScriptHostTest {
 protected:
  void TearDown() override {
    // The partition system is shut down before the host's own TearDown, the reverse of the order
    // in Start.
    Obj::PartitionSystem::Shutdown();
    Support::ScriptHostTest::TearDown();
  }

  void Start(const char* options) {
    std::vector<Support::ScriptSource> scripts{{"scripts/thread.o", Support::kCountingThreadModule},
                                               {"scripts/partition.o", Support::kEmptyModule}};
    // Without options, no options module is written at all.
    if (options != nullptr) scripts.push_back({"scripts/options.o", options});
    WriteScripts(scripts);
    // The host is booted before Setup, which reads the options through it.
    ASSERT_TRUE(Boot());
    Obj::PartitionSystem::Setup();
    ASSERT_NE(Obj::g_PartitionSystem, nullptr);
  }
};

TEST_F(PartitionStartTest, ReadsTheEpsilonOfTheOptionsAndKeepsThePartitionModule) {
  Start(kOptionsModule);
  // The 0.5 assigned by the options module replaces the default.
  EXPECT_FLOAT_EQ(Obj::s_PartitionEpsilon, 0.5f);
  EXPECT_TRUE(Obj::g_PartitionSystem->GetModule());
  EXPECT_TRUE(Obj::g_PartitionSystem->ZoneExists(Obj::PartitionSystem::kGlobalZone));
}

TEST_F(PartitionStartTest, KeepsTheDefaultEpsilonWithoutOptions) {
  Start(nullptr);
  EXPECT_FLOAT_EQ(Obj::s_PartitionEpsilon, 0.0254f);
}

TEST_F(PartitionStartTest, KeepsTheDefaultEpsilonWhenItIsNotANumber) {
  Start(kTextOptionsModule);
  // A string in the slot is ignored, and the default stays.
  EXPECT_FLOAT_EQ(Obj::s_PartitionEpsilon, 0.0254f);
}

}  // namespace
}  // namespace ObjTest
