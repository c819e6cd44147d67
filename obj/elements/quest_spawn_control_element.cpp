#include "obj/elements/quest_spawn_control_element.h"

#include "engine/quest.h"
#include "obj/description.h"
#include "obj/manager.h"
#include "obj/object.h"

namespace Obj {

namespace {

constexpr checksum32 kQuestId = 0xDF61610B;               // "quest_id"
constexpr checksum32 kTaskId = 0x7249FE79;                // "task_id"
constexpr checksum32 kCreateIfActive = 0xF1D90375;        // "create_if_active"
constexpr checksum32 kCreateIfCompleted = 0x02235172;     // "create_if_completed"
constexpr checksum32 kCreateIfNotCompleted = 0x022FD743;  // "create_if_not_completed"

struct QuestState {
  bool active;
  int32_t state;
};

// The quest's state, or its task's when the task id is not 0; false when either is unknown.
bool find_state(checksum32 quest_id, checksum32 task_id, QuestState& out) {
  const Quest* quest = g_QuestManager != nullptr ? g_QuestManager->GetQuest(quest_id) : nullptr;
  if (quest == nullptr) return false;
  if (task_id == 0) {
    out = {quest->IsActive(), quest->GetState()};
    return true;
  }
  const QuestTask* task = quest->GetQuestTask(task_id);
  if (task == nullptr) return false;
  out = {task->IsActive(), task->GetState()};
  return true;
}

bool flag(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 key) {
  bool value = false;
  Description::Get(description, key, value);
  return value;
}

}  // namespace

bool QuestSpawnControlElement::keeps() const {
  const Qel::HBHandle<Qel::StructInterface>& description = GetDescription();
  int quest_id = 0;
  int task_id = 0;
  Description::Get(description, kQuestId, quest_id);
  Description::Get(description, kTaskId, task_id);
  QuestState quest{};
  if (!find_state(static_cast<checksum32>(quest_id), static_cast<checksum32>(task_id), quest)) return false;
  const bool completed = quest.state == kQuestCompleted;
  return (flag(description, kCreateIfActive) && quest.active) || (flag(description, kCreateIfCompleted) && completed) ||
         (flag(description, kCreateIfNotCompleted) && !completed);
}

// A dropped object is only marked: it may be this element's own, in the middle of this
// call, and its dependents are not told, so the purge at the end of the frame deletes it.
void QuestSpawnControlElement::run_logic(const Qel::HBHandle<Qel::StructInterface>& params) {
  if (!keeps()) {
    Candidates candidates(params);
    for (int index = 0; index < candidates.Count(); ++index) {
      if (candidates.Node(index)) {
        candidates.Deselect(index);
        continue;
      }
      checksum32 name = 0;
      Object* object = candidates.Name(index, name) && g_Manager != nullptr ? g_Manager->GetObjectByName(name) : nullptr;
      if (object != nullptr) object->MarkForDelete(false);
    }
  }
  SetFlags(kDying);
}

}  // namespace Obj
