/*
 * Tests SpawnerElement, which creates "grunt" units through a unit-manager double and keeps their
 * number between min_spawn and max_spawn, one interval at a time. Each spawn point carries the
 * spawner and a recorder, so Spawned counts the kCreatureSpawned messages the point received, and
 * Units lists the spawned objects through the point's references. Frame adds time, runs the timer
 * task and then updates the objects, so a spawner sees the new time in that same frame. Killed and
 * removed messages sent with Tell lower the live count, and the tests check when refills happen
 * against the interval.
 */
#include "obj/elements/spawner_element.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/game_timer.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/dormant_managers.h"

namespace ObjTest {
namespace {

using Obj::SpawnerElement;

// Spawners over the unit manager's stand-in, whose unit "grunt" is an object with a
// recorder; the game clock moves as the test says.
class SpawnerElementTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    Start();
    Tmr::Manager::Setup();
    ASSERT_NE(Tmr::g_Manager, nullptr);
    // The frame rate is locked at zero, so the clock moves by the amounts the tests give to
    // AddTime.
    Tmr::Manager::s_locked_framerate = true;
    Tmr::Manager::s_locked_value = 0;
    ASSERT_TRUE(Obj::RegisterSpawnerElement());
    units.emplace();
    // Each grunt gets a recording element of its own through its description.
    ASSERT_TRUE(units->Define(Crc("grunt"), Desc().Struct("elements", Desc().Struct("recording", Desc()))));
  }
  void TearDown() override {
    // The units double is dropped before the object manager shuts down.
    units.reset();
    Obj::Manager::Shutdown();
    Tmr::Manager::s_locked_framerate = false;
    Tmr::Manager::Shutdown();
    CreationTest::TearDown();
  }

  // The game clock moves on by the time, then the object manager updates.
  static void Frame(int32_t milliseconds) {
    Tmr::g_Manager->AddTime(milliseconds);
    Tmr::g_Manager->GetUpdateTask().vCall();
    Obj::g_Manager->Update();
  }
  // The interval is given in seconds and read back in milliseconds, as 5 becomes 5000.
  static Desc Keys(int min_spawn, int max_spawn, int interval_seconds) {
    return Desc()
        .Ident("creature_id", "grunt")
        .Int("min_spawn", min_spawn)
        .Int("max_spawn", max_spawn)
        .Int("spawn_interval", interval_seconds)
        .Bool("auto_spawn", true);
  }
  // An object with the spawner and a recorder.
  static Obj::Object* SpawnPoint(const Desc& keys) {
    return Create(Desc().Struct("elements", Desc().Struct("spawner", keys).Struct("recording", Desc())));
  }
  static SpawnerElement* Spawner(const Obj::Object* point) {
    return static_cast<SpawnerElement*>(point->GetElement(SpawnerElement::kType));
  }
  // The units the spawn point references.
  static std::vector<Obj::Object*> Units(const Obj::Object* point) {
    std::vector<Obj::Object*> found;
    for (Ref::Reference* reference : point->GetReferences()) {
      // Only references whose target carries the Object type tag count as units.
      if (reference->GetObjectRef()->GetTypeTag() == Obj::Object::kTypeTag) {
        // The target is cast to Ref::Maker first and then to Object.
        found.push_back(static_cast<Obj::Object*>(static_cast<Ref::Maker*>(reference->GetObjectRef())));
      }
    }
    return found;
  }
  // Counts the kCreatureSpawned messages the point's own recorder has received.
  static int Spawned(const Obj::Object* point) {
    return static_cast<RecordingElement*>(point->GetElement(RecordingElement::kType))
        ->Count(SpawnerElement::kCreatureSpawned);
  }
  // Sends the message with the unit as its pointer payload.
  static void Tell(Obj::Object* point, checksum32 id, void* unit) {
    Obj::GenericGameMessage message(id, unit);
    point->Notify(message, false);
  }

  std::optional<Support::UnitManagerDouble> units;
};

TEST_F(SpawnerElementTest, FillsAtOnceBelowTheMinimumAndTopsUpOneUnitPerIntervalAbove) {
  Obj::Object* point = SpawnPoint(Keys(2, 4, 5));
  ASSERT_NE(point, nullptr);
  // 5 seconds are read as 5000 ms.
  EXPECT_EQ(Spawner(point)->GetSpawnInterval(), 5000u);
  Frame(5000);
  // At exactly 5000 ms nothing spawns; the interval must be passed, not just reached.
  EXPECT_EQ(Spawned(point), 0);
  Frame(1);  // 5001
  // With 0 live, which is below the minimum of 2, the spawner fills at once up to the maximum of
  // 4.
  EXPECT_EQ(Spawned(point), 4);
  std::vector<Obj::Object*> four = Units(point);
  ASSERT_EQ(four.size(), 4u);
  Tell(point, SpawnerElement::kCreatureKilled, four[0]);
  Frame(1000);  // 6001
  Tell(point, SpawnerElement::kCreatureKilled, four[1]);
  // 4 spawned minus 2 killed leaves 2 live, which is not below the minimum, so refills come one
  // per interval.
  EXPECT_EQ(Spawner(point)->GetLive(), 2);
  EXPECT_EQ(Units(point).size(), 2u);
  // Worked case: the second kill came at 6001, and 6001 + 5000 = 11001 is only reached here, so
  // the refill comes 1 ms later.
  Frame(5000);  // 11001: the interval has not passed the later message yet
  EXPECT_EQ(Spawned(point), 4);
  Frame(1);
  EXPECT_EQ(Spawned(point), 5);
  Frame(5000);
  EXPECT_EQ(Spawned(point), 5);
  Frame(1);
  EXPECT_EQ(Spawned(point), 6);
  EXPECT_EQ(Spawner(point)->GetLive(), 4);

  std::vector<Obj::Object*> full = Units(point);
  ASSERT_EQ(full.size(), 4u);
  // Removing 3 of the 4 units leaves 1 live, which is below the minimum of 2.
  for (int i = 0; i < 3; ++i) Tell(point, SpawnerElement::kCreatureRemoved, full[i]);
  EXPECT_EQ(Spawner(point)->GetLive(), 1);
  Frame(5001);
  // One interval later the spawner fills back up to 4 in one go, spawning 3 more for a total of 9.
  EXPECT_EQ(Spawned(point), 9);
  EXPECT_EQ(Spawner(point)->GetLive(), 4);
}

TEST_F(SpawnerElementTest, TheTotalLimitAndTheHoldStopASpawnerWhileTheOthersGoOn) {
  // max_total_spawned 3 caps this point below its maximum of 4.
  Obj::Object* limited = SpawnPoint(Keys(1, 4, 1).Int("max_total_spawned", 3));
  Obj::Object* held = SpawnPoint(Keys(1, 1, 1));
  Obj::Object* other = SpawnPoint(Keys(1, 1, 1));
  ASSERT_NE(other, nullptr);
  Obj::NullGameMessage hold(SpawnerElement::kHold);
  // The hold message stops only this spawner; the other points go on.
  held->Notify(hold, false);
  Frame(1001);
  // Filling toward 4 stops at the total limit of 3.
  EXPECT_EQ(Spawned(limited), 3);
  EXPECT_EQ(Spawned(held), 0);
  EXPECT_EQ(Spawned(other), 1);
  for (int round = 0; round < 3; ++round) {
    // Each round kills every live unit, but no further spawn comes because the total of 3 has been
    // reached.
    for (Obj::Object* unit : Units(limited)) Tell(limited, SpawnerElement::kCreatureKilled, unit);
    Frame(1001);
  }
  EXPECT_EQ(Spawned(limited), 3);
  EXPECT_EQ(Spawned(held), 0);
  EXPECT_TRUE(Spawner(held)->IsHeld());
}

TEST_F(SpawnerElementTest, SpawnersWithoutAutoSpawnOrSlotsNeverSpawn) {
  const std::vector<Desc> never = {
      Desc().Ident("creature_id", "grunt").Int("spawn_interval", 1),
      Keys(1, 4, 1).Bool("auto_spawn", false),
      Keys(0, 0, 1),
      Keys(1, -3, 1),
  };
  std::vector<Obj::Object*> points;
  for (const Desc& keys : never) points.push_back(SpawnPoint(keys));
  Frame(1001);
  // Two frames past the one-second interval, and none of the points spawns.
  Frame(5000);
  for (size_t i = 0; i < points.size(); ++i) {
    ASSERT_NE(points[i], nullptr) << i;
    EXPECT_EQ(Spawned(points[i]), 0) << i;
  }
  // A maximum of 0 or below gives no open slot.
  EXPECT_EQ(Spawner(points[2])->get_open_slot(), -1);
  EXPECT_EQ(Spawner(points[3])->get_open_slot(), -1);
}

TEST_F(SpawnerElementTest, AnUnknownCreatureOrNoUnitManagerSpawnsNothingAndTriesAgainLater) {
  Obj::Object* unknown = SpawnPoint(Keys(1, 1, 1).Ident("creature_id", "ghost"));
  Obj::Object* point = SpawnPoint(Keys(1, 1, 1));
  // With no unit manager, the spawn attempt at 1001 ms fails.
  units.reset();
  Frame(1001);
  EXPECT_EQ(Spawned(point), 0);
  units.emplace();
  // grunt is now defined without the recorder, but Spawned counts the point's recorder, not the
  // unit's.
  ASSERT_TRUE(units->Define(Crc("grunt"), Desc()));
  // Only 16 ms later the spawn succeeds, so a failed attempt does not hold the spawner back for a
  // whole interval.
  Frame(16);
  EXPECT_EQ(Spawned(point), 1);
  // ghost is never defined, so that point stays at zero.
  EXPECT_EQ(Spawned(unknown), 0);
}

TEST_F(SpawnerElementTest, AnIntervalOutOfRangeIsRefusedWithAMessageAndTheDefaultKept) {
  // Worked case: 4294968 seconds is 4294968000 ms, which is more than 4294967295 and does not fit
  // in 32 bits, while 4294967 seconds is 4294967000 ms and does.
  for (const int seconds : {-1, -600, 4294968}) {
    const ReportCapture reports;
    Obj::Object* point = SpawnPoint(Keys(1, 1, seconds));
    ASSERT_NE(point, nullptr);
    // A refused value leaves the default of 600000 ms and writes a report that names the key.
    EXPECT_EQ(Spawner(point)->GetSpawnInterval(), 600000u) << seconds;
    EXPECT_NE(reports.text.find("spawn_interval"), std::string::npos) << seconds;
    Frame(1000);
    // With the default interval nothing spawns within 1000 ms.
    EXPECT_EQ(Spawned(point), 0) << seconds;
  }
  const ReportCapture reports;
  Obj::Object* largest = SpawnPoint(Keys(1, 1, 4294967));
  EXPECT_EQ(Spawner(largest)->GetSpawnInterval(), 4294967000u);
  Obj::Object* none = SpawnPoint(Keys(1, 1, 0));
  EXPECT_EQ(Spawner(none)->GetSpawnInterval(), 0u);
  // The largest value that fits and zero are both accepted without any report.
  EXPECT_EQ(reports.text, "");
}

TEST_F(SpawnerElementTest, ACloneIsDisabledWithoutSlots) {
  Obj::Object* point = SpawnPoint(Keys(1, 4, 1));
  auto* copy = static_cast<SpawnerElement*>(Spawner(point)->Clone());
  ASSERT_NE(copy, nullptr);
  // The clone is disabled and has no slot, so Spawn refuses it.
  EXPECT_FALSE(copy->IsEnabled());
  EXPECT_EQ(copy->get_open_slot(), -1);
  EXPECT_FALSE(copy->Spawn(Math::Vector{}, SpawnerElement::kNoNetworkId, false));
  copy->destroy();
}

TEST_F(SpawnerElementTest, AUnitDeletedWithoutAMessageStaysCountedWhileItsSlotIsReused) {
  Obj::Object* point = SpawnPoint(Keys(1, 1, 1));
  Frame(1001);
  std::vector<Obj::Object*> first = Units(point);
  ASSERT_EQ(first.size(), 1u);
  const uint32_t first_id = first[0]->GetId();
  // Deleted without any message, so the spawner is never told.
  delete first[0];
  // The live count still includes the deleted unit, while its slot 0 is already open because the
  // reference is gone.
  EXPECT_EQ(Spawner(point)->GetLive(), 1);
  EXPECT_EQ(Spawner(point)->get_open_slot(), 0);
  Frame(1001);
  EXPECT_EQ(Spawned(point), 2);
  // The reused slot gets a new unit, so the live count reaches 2 although only one unit exists.
  EXPECT_EQ(Spawner(point)->GetLive(), 2);
  std::vector<Obj::Object*> second = Units(point);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0]->GetId(), first_id);
  EXPECT_EQ(Spawner(point)->get_open_slot(), -1);
  // A message naming no live object only restarts the interval.
  int not_an_object = 0;
  // The pointer names no live object, so the live count stays and only the last spawn time moves
  // to the current game time.
  Tell(point, SpawnerElement::kCreatureKilled, &not_an_object);
  EXPECT_EQ(Spawner(point)->GetLive(), 2);
  EXPECT_EQ(Spawner(point)->GetLastSpawnTime(), Tmr::g_Manager->GetGameTime());
}

}  // namespace
}  // namespace ObjTest
