/*
 * Each double creates its manager, installs it as the global for the double's lifetime and deletes
 * it in the destructor. SeededGenerator reseeds the global random generator and restores the
 * start-up seed afterwards. A test constructs a double before the code that reads the global runs.
 */
#include "tests/support/dormant_managers.h"

#include "core/random.h"

namespace Support {

UnitManagerDouble::UnitManagerDouble() : manager_(new Unit::Manager) { Unit::g_Manager = manager_; }

UnitManagerDouble::~UnitManagerDouble() {
  // Clears the global only if it still points here, so a manager installed later stays in place.
  if (Unit::g_Manager == manager_) Unit::g_Manager = nullptr;
  delete manager_;
}

QuestManagerDouble::QuestManagerDouble() : manager_(new Obj::QuestManager) { Obj::g_QuestManager = manager_; }

QuestManagerDouble::~QuestManagerDouble() {
  if (Obj::g_QuestManager == manager_) Obj::g_QuestManager = nullptr;
  delete manager_;
}

Obj::Quest* QuestManagerDouble::AddQuest(checksum32 id, bool active, int32_t state) {
  Obj::Quest* quest = manager_->AddQuest(id);
  // A null quest from the manager is returned unchanged, with nothing set on it.
  if (quest != nullptr) {
    quest->SetActive(active);
    quest->SetState(state);
  }
  return quest;
}

Obj::QuestTask* QuestManagerDouble::AddTask(Obj::Quest& quest, checksum32 id, bool active, int32_t state) {
  Obj::QuestTask* task = quest.AddQuestTask(id);
  if (task != nullptr) {
    task->SetActive(active);
    task->SetState(state);
  }
  return task;
}

NetworkManagerDouble::NetworkManagerDouble(uint16_t status) : manager_(new GameNet::Manager) {
  manager_->SetFlags(status);
  GameNet::g_Manager = manager_;
}

NetworkManagerDouble::~NetworkManagerDouble() {
  if (GameNet::g_Manager == manager_) GameNet::g_Manager = nullptr;
  delete manager_;
}

SeededGenerator::SeededGenerator(unsigned int seed) { Random::g_GlobalGenerator.Reset(seed); }

SeededGenerator::~SeededGenerator() { Random::g_GlobalGenerator.Reset(kStartupSeed); }

unsigned int SeededGenerator::Peek(unsigned int range) {
  // Draws from a copy, so the global generator's sequence does not advance.
  Random::NumberGenerator copy = Random::g_GlobalGenerator;
  return copy.GetNumber(range);
}

unsigned int SeededGenerator::FirstDraw(unsigned int seed, unsigned int range) {
  Random::NumberGenerator generator(seed);
  return generator.GetNumber(range);
}

}  // namespace Support
