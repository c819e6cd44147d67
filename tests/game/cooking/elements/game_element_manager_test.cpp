/*
 * Tests the templated manager that keeps one pooled element type and updates its elements each
 * frame in a chosen walk. PotElement counts untimed and timed updates and calls a shared hook, so
 * a test can act in the middle of a walk. Registering the type makes the manager and a pool sized
 * to kCapacity; elements and their clones come from that pool. Each walk skips paused elements and
 * elements whose object is dying; the fetch-first walk survives an element freeing itself, the
 * frame-time walk hands every element the time read once before the walk, and the stepped walk
 * updates nothing.
 */
#include "game/cooking/elements/game_element_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crc.h"
#include "game/cooking/elements/game_element.h"
#include "obj/element_factory.h"
#include "obj/manager.h"
#include "tests/support/element_world.h"

namespace {

using Obj::ElementWalk;

// A game element type that counts its updates.
class PotElement : public Obj::GameElement<PotElement> {
 public:
  static constexpr const char* kTypeName = "test_pot";
  static constexpr const char* kDerivedName = "Test_Pot";
  static constexpr const char* kClassName = "PotElement";

  // Counts destructions, so a test can see that freeing an element reached its destructor.
  ~PotElement() override { ++s_destroyed; }

  // Clones copy setting, so clones can be told apart from newly created pots.
  void BaseCopy(PotElement* target) const { target->setting = setting; }
  void Update() {
    ++updates;
    // The hook lets a test free an element or move the clock while the walk is running.
    if (s_on_update) s_on_update(*this);
  }
  void Update(float frame_time) {
    ++timed_updates;
    last_frame_time = frame_time;
    if (s_on_update) s_on_update(*this);
  }

  int setting = 0;
  int updates = 0;
  int timed_updates = 0;
  float last_frame_time = 0.0f;

  static inline int s_destroyed = 0;
  // Cleared in SetUp and TearDown so that a hook from one test never runs in another.
  static inline std::function<void(PotElement&)> s_on_update;
};

constexpr uint32_t kCapacity = 4;

template <ElementWalk walk>
using PotElementManager = Obj::GameElementManager<PotElement, walk>;

class GameElementManagerTest : public Support::ElementWorldTest {
 protected:
  void SetUp() override {
    Support::ElementWorldTest::SetUp();
    PotElement::s_destroyed = 0;
    PotElement::s_on_update = nullptr;
  }
  void TearDown() override {
    PotElement::s_on_update = nullptr;
    Support::ElementWorldTest::TearDown();
  }

  template <ElementWalk walk>
  static Obj::ElementManager* Register() {
    // Registers PotElement with the manager type for this walk, priority 90 and a pool of
    // kCapacity.
    EXPECT_TRUE(Obj::g_ElementFactory->Register({PotElement::kTypeName, &PotElement::s_Create,
                                                 &Obj::CreateManager<PotElementManager<walk>>, 90,
                                                 sizeof(PotElement), kCapacity, nullptr}));
    // The manager just made is taken to be the first one in the object manager's list.
    return Obj::g_Manager->GetElementManagers().GetFirst();
  }
  // Null once the pool is full.
  static PotElement* Pot() { return static_cast<PotElement*>(Create(PotElement::kTypeName)); }

  // Three pots, one paused and one whose object is dying: only the third updates, and the
  // paused one again once unpaused. The type then goes, for the next walk's turn.
  template <ElementWalk walk>
  static void ExpectSkips() {
    SCOPED_TRACE(static_cast<int>(walk));
    Obj::ElementManager* manager = Register<walk>();
    PotElement* paused = Pot();
    PotElement* dying = Pot();
    PotElement* live = Pot();
    ASSERT_NE(live, nullptr);
    const auto updates = [](const PotElement* pot) {
      return walk == ElementWalk::kFrameTime ? pot->timed_updates : pot->updates;
    };
    paused->Pause();
    dying->SetFlags(Obj::Element::kDying);
    manager->Update();
    EXPECT_EQ(updates(paused), 0);
    EXPECT_EQ(updates(dying), 0);
    EXPECT_EQ(updates(live), 1);
    paused->Unpause();
    manager->Update();
    EXPECT_EQ(updates(paused), 1);
    // The factory is reset so that the next walk can register the same type name again.
    delete manager;
    Obj::ElementFactory::Shutdown();
    Obj::ElementFactory::Setup();
  }
};

TEST_F(GameElementManagerTest, ThePoolIsTheTypesAndClonesComeFromIt) {
  Obj::ElementManager* manager = Register<ElementWalk::kFetchFirst>();
  Mem::LinkedPool* pool = manager->GetPool();
  ASSERT_NE(pool, nullptr);
  // The pool is keyed by the checksum of the type name and is registered with the memory manager
  // under that id.
  EXPECT_EQ(pool->GetId(), Crc::GenerateCRCFromString("test_pot"));
  EXPECT_EQ(Mem::g_Manager->GetAllocator(pool->GetId()), pool);
  EXPECT_EQ(std::string(pool->GetName()), "PotElement");
  EXPECT_EQ(pool->GetCount(), kCapacity);

  PotElement* pot = Pot();
  ASSERT_NE(pot, nullptr);
  EXPECT_TRUE(pool->Owns(pot));
  EXPECT_EQ(pot->GetDerivedName(), Crc::GenerateCRCFromString("test_pot")) << "checksums fold case";
  pot->setting = 7;
  std::vector<PotElement*> clones;
  // The original plus three clones fill all four blocks, so the next clone and the next creation
  // both fail.
  for (uint32_t i = 1; i < kCapacity; ++i) clones.push_back(static_cast<PotElement*>(pot->Clone()));
  for (const PotElement* clone : clones) {
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(pool->Owns(clone));
    EXPECT_EQ(clone->setting, 7);
  }
  EXPECT_EQ(pot->Clone(), nullptr) << "the pool is full";
  EXPECT_EQ(Pot(), nullptr);
  EXPECT_EQ(Obj::g_ElementFactory->GetCreationState(), Obj::ElementFactory::kPoolFull);
}

TEST_F(GameElementManagerTest, EveryWalkSkipsPausedAndDyingElements) {
  ExpectSkips<ElementWalk::kFetchFirst>();
  ExpectSkips<ElementWalk::kFetchAfter>();
  ExpectSkips<ElementWalk::kFrameTime>();
}

TEST_F(GameElementManagerTest, InTheFetchFirstWalkAnElementMayFreeItselfDuringItsUpdate) {
  Obj::ElementManager* manager = Register<ElementWalk::kFetchFirst>();
  PotElement* first = Pot();
  PotElement* middle = Pot();
  PotElement* last = Pot();
  ASSERT_NE(last, nullptr);
  PotElement::s_on_update = [middle](PotElement& pot) {
    // The middle pot frees itself from inside its own update.
    if (&pot == middle) pot.RemoveAndDestroy();
  };
  manager->Update();
  EXPECT_EQ(PotElement::s_destroyed, 1);
  EXPECT_EQ(first->updates, 1);
  // The walk still reaches the last pot, and only the two surviving pots hold pool blocks.
  EXPECT_EQ(last->updates, 1);
  EXPECT_EQ(manager->GetPool()->NumUsedBlocks(), 2u);
}

TEST_F(GameElementManagerTest, TheFrameTimeWalkPassesEveryElementTheTimeReadBeforeIt) {
  Obj::ElementManager* manager = Register<ElementWalk::kFrameTime>();
  PotElement* pots[] = {Pot(), Pot(), Pot()};
  for (const PotElement* pot : pots) ASSERT_NE(pot, nullptr);
  // 50 clock units read as 0.05 in the frame time each pot receives.
  AdvanceClock(50);
  // The clock moving on during the walk reaches no element before the next frame.
  PotElement::s_on_update = [first = pots[0]](PotElement& pot) {
    if (&pot == first) AdvanceClock(20);
  };
  manager->Update();
  for (const PotElement* pot : pots) {
    EXPECT_EQ(pot->timed_updates, 1);
    // The 20 units added during the walk did not reach the later pots, and the untimed Update was
    // never called.
    EXPECT_FLOAT_EQ(pot->last_frame_time, 0.05f);
    EXPECT_EQ(pot->updates, 0);
  }
}

TEST_F(GameElementManagerTest, TheSteppedFormUpdatesNothingItself) {
  Obj::ElementManager* manager = Register<ElementWalk::kStepped>();
  PotElement* pot = Pot();
  ASSERT_NE(pot, nullptr);
  AdvanceClock(16);
  // The stepped form's Update leaves both counters at zero even after the clock has moved.
  manager->Update();
  EXPECT_EQ(pot->updates, 0);
  EXPECT_EQ(pot->timed_updates, 0);
}

}  // namespace
