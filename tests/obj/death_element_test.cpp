/*
 * Exercises the death element, which ends an object's life. When its death time comes, it stops
 * the object's other elements, and the object is removed on a later update once those elements
 * report stopped. The fixture boots the creation host, sets up a game timer with its frame rate
 * locked at a value of zero, and registers the death element plus a winding-down element whose
 * IsStopped the test controls. Frame adds time, runs the timer's update task, then updates the
 * object manager, so every death time below is the sum of milliseconds the test itself added.
 */
#include <gtest/gtest.h>

#include "engine/game_timer.h"
#include "obj/elements/death_element.h"
#include "tests/obj/creation_fixture.h"

namespace ObjTest {
namespace {

using Obj::DeathElement;

// Counts the Stop calls it gets and answers IsStopped as the test says.
class WindingDownElement : public Obj::Element {
 public:
  static Obj::Element* s_Create() { return new WindingDownElement; }

  Obj::Element* Clone() const override { return nullptr; }
  checksum32 GetDerivedName() const override { return 0xB7E4B9CA; }  // "winding_down"
  // Stop calls are counted, and IsStopped answers the field, which stays true unless a test clears
  // it.
  void Stop() override { ++stops; }
  bool IsStopped() const override { return stopped; }

  int stops = 0;
  bool stopped = true;
};

class DeathElementTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    Start();
    Tmr::Manager::Setup();  // no "time" module on this disc: the clock runs without its natives
    ASSERT_NE(Tmr::g_Manager, nullptr);
    Tmr::Manager::s_locked_framerate = true;
    Tmr::Manager::s_locked_value = 0;
    // Registration must succeed here; the first test checks that a second call fails.
    ASSERT_TRUE(Obj::RegisterDeathElement());
    Obj::g_ElementFactory->RegisterElement("winding_down", &WindingDownElement::s_Create, sizeof(WindingDownElement),
                                           8);
  }
  void TearDown() override {
    Tmr::Manager::s_locked_framerate = false;
    Tmr::Manager::Shutdown();
    CreationTest::TearDown();
  }

  // The game clock moves on by the time, then the object manager updates.
  static void Frame(int32_t milliseconds = 0) {
    Tmr::g_Manager->AddTime(milliseconds);
    // The timer task runs before the object manager, so elements see the new time in the same
    // frame.
    Tmr::g_Manager->GetUpdateTask().vCall();
    Obj::g_Manager->Update();
  }
  // The object is described only by its elements struct.
  static Obj::Object* WithElements(const Desc& elements) { return Create(Desc().Struct("elements", elements)); }
  static Desc Lifetime(int milliseconds) { return Desc().Int("lifetime", milliseconds); }
  static bool Alive(uint32_t id) { return Find(id) != nullptr; }
  static WindingDownElement* WindingDown(Obj::Object* object) {
    return static_cast<WindingDownElement*>(object->GetElement(Crc("winding_down")));
  }
  static DeathElement* Death(Obj::Object* object, uint8_t instance = 0) {
    // instance picks among several elements of the death type, and 0 is the first.
    return static_cast<DeathElement*>(object->GetElement(DeathElement::kType, instance));
  }
};

TEST_F(DeathElementTest, ItsManagerUpdatesFirstFromAPoolOfTwoHundred) {
  Obj::ElementManager* first = Obj::g_Manager->GetElementManagers().GetFirst();
  ASSERT_NE(first, nullptr);
  // The death manager is the first in update order, with order 113, a pool of 200 and no category.
  EXPECT_EQ(first->GetOrder(), 113u);
  EXPECT_EQ(first->GetCount(), 200u);
  EXPECT_EQ(first->GetCategory(), Obj::ElementManager::kNoCategory);
  EXPECT_FALSE(Obj::RegisterDeathElement());
}

TEST_F(DeathElementTest, LifetimeZeroStopsTheOthersAtTheNextUpdateAndMarksOneLater) {
  Obj::Object* object = WithElements(Desc().Struct("death", Lifetime(0)).Struct("winding_down", Desc()));
  ASSERT_NE(object, nullptr);
  const uint32_t id = object->GetId();
  WindingDownElement* other = WindingDown(object);
  ASSERT_NE(other, nullptr);
  // The first update finds lifetime 0 due, stops the other element once and starts stopping. The
  // object survives until the next update removes it.
  Frame();
  EXPECT_EQ(other->stops, 1);
  EXPECT_TRUE(Death(object)->IsStopping());
  EXPECT_TRUE(Alive(id));
  Frame();
  EXPECT_FALSE(Alive(id));
}

TEST_F(DeathElementTest, AnObjectWithOnlyItsDeathElementIsMarkedTwoUpdatesAfterItWasDue) {
  Obj::Object* object = WithElements(Desc().Struct("death", Lifetime(100)));
  ASSERT_NE(object, nullptr);
  const uint32_t id = object->GetId();
  // The death time is the creation time of 0 plus the 100 ms lifetime.
  EXPECT_EQ(Death(object)->GetDeathTime(), 100u);
  Frame(99);
  EXPECT_FALSE(Death(object)->IsStopping());
  // At 99 ms the lifetime is not yet due, and at 100 ms stopping begins; the object goes one
  // update later.
  Frame(1);
  EXPECT_TRUE(Death(object)->IsStopping());
  EXPECT_TRUE(Alive(id));
  Frame();
  EXPECT_FALSE(Alive(id));
}

TEST_F(DeathElementTest, WithoutALifetimeTheObjectStartsDyingAtTheNextUpdate) {
  Obj::Object* object = WithElements(Desc().Struct("death", Desc()));
  ASSERT_NE(object, nullptr);
  Frame(5000);
  // Without a lifetime the death time stays 0, so the first update finds it due.
  EXPECT_EQ(Death(object)->GetDeathTime(), 0u);
  EXPECT_TRUE(Death(object)->IsStopping());
}

TEST_F(DeathElementTest, AnElementStillRunningKeepsTheObjectWhileTheStoppedOnesAreFlaggedDying) {
  Obj::Object* object =
      WithElements(Desc().Struct("death", Lifetime(0)).Struct("winding_down", Desc()).Struct("recording", Desc()));
  ASSERT_NE(object, nullptr);
  const uint32_t id = object->GetId();
  // While this element reports running, the object survives three updates, and only the stopped
  // recorder is flagged dying.
  WindingDown(object)->stopped = false;
  Obj::Element* recorder = object->GetElement(RecordingElement::kType);
  Frame();
  Frame();
  Frame();
  EXPECT_TRUE(Alive(id));
  EXPECT_TRUE(recorder->IsDying());
  EXPECT_FALSE(WindingDown(object)->IsDying());
  WindingDown(object)->stopped = true;
  Frame();
  EXPECT_FALSE(Alive(id));
}

TEST_F(DeathElementTest, OfTwoDeathElementsTheFirstDueStopsTheOtherAndMarks) {
  Obj::Object* object = WithElements(Desc()
                                         .Struct("death", Lifetime(0))
                                         .Struct("death2", Lifetime(1000))
                                         .Struct("winding_down", Desc()));
  ASSERT_NE(object, nullptr);
  const uint32_t id = object->GetId();
  DeathElement* second = nullptr;
  for (Obj::Element* element : object->GetElementList()) {
    // This finds the death element that is not the first, skipping elements of other types.
    if (element != nullptr && element != Death(object) && element->GetDerivedName() == DeathElement::kType) {
      second = static_cast<DeathElement*>(element);
    }
  }
  ASSERT_NE(second, nullptr);
  Frame();
  // The first due element stops the others without setting the second one stopping, and the object
  // is gone one update later.
  EXPECT_FALSE(second->IsStopping());
  EXPECT_EQ(WindingDown(object)->stops, 1);
  Frame();
  EXPECT_FALSE(Alive(id));
}

TEST_F(DeathElementTest, SetLifetimeWhileStoppingMovesTheTimeButDoesNotRestart) {
  Obj::Object* object = WithElements(Desc().Struct("death", Lifetime(0)));
  ASSERT_NE(object, nullptr);
  const uint32_t id = object->GetId();
  Frame(10);
  ASSERT_TRUE(Death(object)->IsStopping());
  Death(object)->SetLifetime(1000);
  // The new death time is now (10) plus 1000. Stopping stays set, and removal still follows at the
  // next update.
  EXPECT_EQ(Death(object)->GetDeathTime(), 1010u);
  EXPECT_TRUE(Death(object)->IsStopping());
  Frame();
  EXPECT_FALSE(Alive(id));
}

TEST_F(DeathElementTest, TimeThatPassesWhilePausedStillCounts) {
  Obj::Object* object = WithElements(Desc().Struct("death", Lifetime(100)));
  ASSERT_NE(object, nullptr);
  DeathElement* death = Death(object);
  death->Pause();
  // While paused, the 500 ms pass without the element stopping; after unpausing, the overdue time
  // is seen at the next update.
  Frame(500);
  Frame();
  EXPECT_FALSE(death->IsStopping());
  death->Unpause();
  Frame();
  EXPECT_TRUE(death->IsStopping());
}

TEST_F(DeathElementTest, ACloneKeepsTheDeathTimeAndCountsAgain) {
  Obj::Object* object = WithElements(Desc().Struct("death", Lifetime(300)));
  ASSERT_NE(object, nullptr);
  Frame(300);
  ASSERT_TRUE(Death(object)->IsStopping());
  auto* copy = static_cast<DeathElement*>(Death(object)->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDeathTime(), 300u);
  // The copy keeps the death time, but starts with stopping unset.
  EXPECT_FALSE(copy->IsStopping());
  copy->destroy();
}

TEST_F(DeathElementTest, AddDeathElementGivesAnObjectALifetime) {
  Obj::Object* object = Create(Desc());
  ASSERT_NE(object, nullptr);
  const uint32_t id = object->GetId();
  Frame(40);
  object->AddDeathElement(60, false, DeathElement::kType);
  ASSERT_NE(Death(object), nullptr);
  // Added at 40 ms with a lifetime of 60, the death time is 100. Frame(60) reaches it, and the
  // following update removes the object.
  EXPECT_EQ(Death(object)->GetDeathTime(), 100u);
  Frame(60);
  Frame();
  EXPECT_FALSE(Alive(id));
}

}  // namespace
}  // namespace ObjTest
