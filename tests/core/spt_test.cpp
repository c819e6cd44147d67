#include "core/spt.h"

#include <gtest/gtest.h>

#include "core/link.h"

namespace {

// A shared resource laid out like the engine's: list node first, then the counted part.
class Resource : public Link::KeyedNode<Resource>, public Spt::RefInterface<Resource> {
 public:
  explicit Resource(int* deaths)
      : Link::KeyedNode<Resource>(this), Spt::RefInterface<Resource>(this), deaths_(deaths) {}
  virtual ~Resource() { ++*deaths_; }

 private:
  int* deaths_;
};

TEST(SptRefInterface, ReleaseToZeroDeletesTheOwner) {
  int deaths = 0;
  auto* resource = new Resource(&deaths);
  EXPECT_EQ(resource->GetCount(), 0);
  resource->Acquire();
  resource->Acquire();
  resource->Release();
  EXPECT_EQ(deaths, 0);
  resource->Release();
  EXPECT_EQ(deaths, 1);
}

TEST(SptBaseRef, ReleaseOnlyCounts) {
  Spt::BaseRef count;
  count.Acquire();
  count.Release();
  count.Release();
  EXPECT_EQ(count.GetCount(), -1);
}

TEST(SptRef, IsOneWord) { EXPECT_EQ(sizeof(Spt::Ref<Resource>), sizeof(void*)); }

TEST(SptRef, ReassigningTheHeldResourceKeepsTheCount) {
  int deaths = 0;
  auto* resource = new Resource(&deaths);
  Spt::Ref<Resource> ref;
  EXPECT_FALSE(ref);
  ref = resource;
  EXPECT_EQ(resource->GetCount(), 1);
  ref = resource;
  EXPECT_EQ(resource->GetCount(), 1);
  Spt::Ref<Resource> same(ref);
  same = ref;
  EXPECT_EQ(resource->GetCount(), 2);
  EXPECT_EQ(same.Get(), resource);
  EXPECT_EQ(deaths, 0);
}

TEST(SptRef, AssigningNullDeletesAtTheLastReference) {
  int deaths = 0;
  auto* resource = new Resource(&deaths);
  Spt::Ref<Resource> first = resource;
  Spt::Ref<Resource> second = resource;
  first = nullptr;
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(resource->GetCount(), 1);
  second = nullptr;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(second.Get(), nullptr);
}

TEST(SptRef, SwitchingResourcesMovesTheCountAndDestructionReleases) {
  int deaths = 0;
  auto* a = new Resource(&deaths);
  auto* b = new Resource(&deaths);
  {
    Spt::Ref<Resource> keep_b = b;
    Spt::Ref<Resource> ref = a;
    ref = b;
    EXPECT_EQ(deaths, 1);  // a lost its only reference
    EXPECT_EQ(b->GetCount(), 2);
    EXPECT_EQ(ref->GetKey(), Link::kUnsetKey);
  }
  EXPECT_EQ(deaths, 2);
}

// A resource that holds the only reference to another: replacing the holder by the held
// one must not lose the held one on the way.
class Holder : public Spt::RefInterface<Holder> {
 public:
  Holder() : Spt::RefInterface<Holder>(this) {}
  Spt::Ref<Holder> held;
};

TEST(SptRef, ReplacingAResourceByWhatItHoldsKeepsThatAlive) {
  auto* outer = new Holder;
  auto* inner = new Holder;
  outer->held = inner;
  Spt::Ref<Holder> ref = outer;
  ref = inner;  // releases outer, which drops its own reference to inner
  EXPECT_EQ(ref.Get(), inner);
  EXPECT_EQ(inner->GetCount(), 1);
}

}  // namespace
