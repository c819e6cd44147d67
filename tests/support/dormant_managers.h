#pragma once
// Stand-ins for the managers the game never makes (units, quests, the network, the random
// generator's seed), each installed for the length of a test scope and taken down after.

#include <cstdint>

#include "core/crc.h"
#include "engine/game_net.h"
#include "engine/quest.h"
#include "engine/unit_manager.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Support {

// Unit::g_Manager: SpawnByKey makes objects from the descriptions added here.
class UnitManagerDouble {
 public:
  UnitManagerDouble();
  ~UnitManagerDouble();
  UnitManagerDouble(const UnitManagerDouble&) = delete;
  UnitManagerDouble& operator=(const UnitManagerDouble&) = delete;

  bool Define(uint32_t key, const Qel::HBHandle<Qel::StructInterface>& description) {
    return manager_->AddDefinition(key, description);
  }

 private:
  Unit::Manager* manager_;
};

// Obj::g_QuestManager with quests and tasks of a given active flag and state.
class QuestManagerDouble {
 public:
  QuestManagerDouble();
  ~QuestManagerDouble();
  QuestManagerDouble(const QuestManagerDouble&) = delete;
  QuestManagerDouble& operator=(const QuestManagerDouble&) = delete;

  Obj::Quest* AddQuest(checksum32 id, bool active, int32_t state);
  Obj::QuestTask* AddTask(Obj::Quest& quest, checksum32 id, bool active, int32_t state);

 private:
  Obj::QuestManager* manager_;
};

// GameNet::g_Manager with a status word the test sets.
class NetworkManagerDouble {
 public:
  explicit NetworkManagerDouble(uint16_t status);
  ~NetworkManagerDouble();
  NetworkManagerDouble(const NetworkManagerDouble&) = delete;
  NetworkManagerDouble& operator=(const NetworkManagerDouble&) = delete;

  void SetStatus(uint16_t status) { manager_->SetFlags(status); }

 private:
  GameNet::Manager* manager_;
};

// Random::g_GlobalGenerator seeded for the scope, then back at its start-up seed. Peek
// tells the draws to come without taking them.
class SeededGenerator {
 public:
  static constexpr unsigned int kStartupSeed = 0x0BADC0DE;

  explicit SeededGenerator(unsigned int seed);
  ~SeededGenerator();
  SeededGenerator(const SeededGenerator&) = delete;
  SeededGenerator& operator=(const SeededGenerator&) = delete;

  // The next draw of the range.
  static unsigned int Peek(unsigned int range);
  // A seed whose first draw of the range satisfies the test; 0 when none of the first
  // ten thousand does.
  template <class Wanted>
  static unsigned int FindSeed(unsigned int range, Wanted wanted) {
    for (unsigned int seed = 1; seed < 10000; ++seed) {
      if (wanted(FirstDraw(seed, range))) return seed;
    }
    return 0;
  }

 private:
  static unsigned int FirstDraw(unsigned int seed, unsigned int range);
};

}  // namespace Support
