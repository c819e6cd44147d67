// The registry of live host objects: one kind per live address, and objects of one kind
// taken out one by one.

#include "script/host/host_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/os.h"

namespace {

using Script::HostObjectKind;
namespace HostObjects = Script::HostObjects;

// Fixture that captures platform reports for the test and cleans up the registry afterwards.
class HostObjectRegistry : public testing::Test {
 protected:
  // Every report the platform emits while the fixture lives is appended to reported_, so a test
  // can look for a phrase in it.
  HostObjectRegistry() {
    Plat::Test::SetReportSink([this](std::string_view text) { reported_ += text; });
  }
  // The sink is cleared before reported_ is destroyed. Each of the three addresses is then
  // removed, so entries a test leaves behind do not stay in the shared registry for the next test.
  ~HostObjectRegistry() override {
    Plat::Test::SetReportSink(nullptr);
    for (const int& object : objects_) HostObjects::Remove(&object);
  }

  // Three distinct addresses used only as registry keys; their int values are never read.
  int objects_[3] = {};
  std::string reported_;
};

TEST_F(HostObjectRegistry, ALiveAddressKeepsItsKindAndASecondKindIsRefusedAndReported) {
  const int* job = &objects_[0];
  ASSERT_TRUE(HostObjects::Enter(HostObjectKind::WadJob, job));
  EXPECT_TRUE(HostObjects::Enter(HostObjectKind::WadJob, job));  // its own kind again
  EXPECT_TRUE(reported_.empty());

  // A second kind for a live address is refused. The entry keeps its first kind, and the report
  // contains "not entered".
  EXPECT_FALSE(HostObjects::Enter(HostObjectKind::Object, job));
  EXPECT_TRUE(HostObjects::IsLive(HostObjectKind::WadJob, job));
  EXPECT_FALSE(HostObjects::IsLive(HostObjectKind::Object, job));
  EXPECT_NE(reported_.find("not entered"), std::string::npos) << reported_;

  // Gone, the address may name an object of another kind.
  HostObjects::Remove(job);
  EXPECT_TRUE(HostObjects::Enter(HostObjectKind::Object, job));
  EXPECT_TRUE(HostObjects::IsLive(HostObjectKind::Object, job));
  // A null address is refused whatever the kind.
  EXPECT_FALSE(HostObjects::Enter(HostObjectKind::Element, nullptr));
}

TEST_F(HostObjectRegistry, ObjectsOfAKindAreTakenOutOneByOneAndNoOthers) {
  ASSERT_TRUE(HostObjects::Enter(HostObjectKind::WadJob, &objects_[0]));
  ASSERT_TRUE(HostObjects::Enter(HostObjectKind::Object, &objects_[1]));
  ASSERT_TRUE(HostObjects::Enter(HostObjectKind::WadJob, &objects_[2]));
  // Counted after all three entries, so the check below shows that exactly the two taken entries
  // left the registry.
  const int entries = HostObjects::NumEntries();
  const void* first = HostObjects::TakeAny(HostObjectKind::WadJob);
  const void* second = HostObjects::TakeAny(HostObjectKind::WadJob);
  EXPECT_EQ(HostObjects::TakeAny(HostObjectKind::WadJob), nullptr);
  // The test does not fix the order in which entries are taken, so either order passes.
  EXPECT_TRUE((first == &objects_[0] && second == &objects_[2]) || (first == &objects_[2] && second == &objects_[0]));
  EXPECT_EQ(HostObjects::NumEntries(), entries - 2);
  EXPECT_TRUE(HostObjects::IsLive(HostObjectKind::Object, &objects_[1]));
}

}  // namespace
