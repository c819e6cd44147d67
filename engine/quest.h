#pragma once
// Quests: named lists of named tasks, looked up by checksum32. Nothing in the game makes
// the manager or fills it: g_QuestManager stays null, and code that reaches it treats that
// as quests being off.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"

namespace Obj {

// The state of a quest or task that is completed.
inline constexpr int32_t kQuestCompleted = 2;

class QuestTask : public Mem::Allocated {
 public:
  explicit QuestTask(checksum32 id) : id_(id) {}
  QuestTask(const QuestTask&) = delete;
  QuestTask& operator=(const QuestTask&) = delete;

  checksum32 GetId() const { return id_; }
  bool IsActive() const { return active_ != 0; }
  void SetActive(bool active) { active_ = active ? 1 : 0; }
  int32_t GetState() const { return state_; }
  void SetState(int32_t state) { state_ = state; }

 private:
  Link::Node<QuestTask> node_{this};
  checksum32 id_;
  uint8_t active_ = 0;
  int32_t state_ = 0;

  friend class Quest;
};

class Quest : public Mem::Allocated {
 public:
  explicit Quest(checksum32 id) : id_(id) {}
  ~Quest() { tasks_.DestroyContents(); }
  Quest(const Quest&) = delete;
  Quest& operator=(const Quest&) = delete;

  // Appended after the quest's other tasks; null when no memory was left.
  QuestTask* AddQuestTask(checksum32 id);
  // The first task with the id, or null.
  QuestTask* GetQuestTask(checksum32 id) const;
  checksum32 GetId() const { return id_; }
  bool IsActive() const { return active_ != 0; }
  void SetActive(bool active) { active_ = active ? 1 : 0; }
  int32_t GetState() const { return state_; }
  void SetState(int32_t state) { state_ = state; }

 private:
  Link::Node<Quest> node_{this};
  Link::List<QuestTask> tasks_;
  checksum32 id_;
  uint8_t active_ = 0;
  int32_t state_ = 0;

  friend class QuestManager;
};

class QuestManager : public Mem::Allocated {
 public:
  QuestManager() = default;
  ~QuestManager() { quests_.DestroyContents(); }
  QuestManager(const QuestManager&) = delete;
  QuestManager& operator=(const QuestManager&) = delete;

  // Appended after the other quests; null when no memory was left.
  Quest* AddQuest(checksum32 id);
  // The first quest with the id, or null.
  Quest* GetQuest(checksum32 id) const;

 private:
  Link::List<Quest> quests_;
};

extern QuestManager* g_QuestManager;

// By quest-indicator type: 0 (none), "indicator_unstarted", "indicator_in_progress",
// "indicator_ready_for_completion".
inline constexpr checksum32 QuestIndicatorTypeCRC[4] = {0, 0x50EDF7DE, 0xB72D8364, 0xC9301F2C};

}  // namespace Obj
