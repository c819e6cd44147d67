/*
 * Builds and searches the quest lists. AddQuest and AddQuestTask create an object with new and
 * append its node to the owner's intrusive list; the owner's destructor destroys that list's
 * contents. Lookups walk the list from the front, and the first match wins.
 */
#include "engine/quest.h"

namespace Obj {

QuestManager* g_QuestManager = nullptr;

QuestTask* Quest::AddQuestTask(checksum32 id) {
  auto* task = new QuestTask(id);
  if (task != nullptr) tasks_.Append(&task->node_);
  return task;
}

QuestTask* Quest::GetQuestTask(checksum32 id) const {
  for (QuestTask* task : tasks_) {
    if (task->GetId() == id) return task;
  }
  return nullptr;
}

Quest* QuestManager::AddQuest(checksum32 id) {
  auto* quest = new Quest(id);
  if (quest != nullptr) quests_.Append(&quest->node_);
  return quest;
}

Quest* QuestManager::GetQuest(checksum32 id) const {
  for (Quest* quest : quests_) {
    if (quest->GetId() == id) return quest;
  }
  return nullptr;
}

}  // namespace Obj
