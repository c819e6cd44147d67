#pragma once
// The object manager: the single owner of the game's objects and of the element managers,
// which it updates once a frame from one logic task, highest update order first.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"
#include "core/task.h"

namespace Obj {

class ElementManager;

class Manager : public Mem::Allocated {
 public:
  // The update task's priority: tasks of equal priority added later (physics, events) run
  // before it.
  static constexpr unsigned int kUpdatePriority = 0x7FFFFFFF;

  // Creates g_Manager unless it exists; its task joins the main loop's logic tasks.
  static void Setup();
  static void Shutdown();

  // One frame: every element manager's Update in list order.
  void Update();

  // Puts the manager into the update list before the first manager of lower or equal
  // order, so the list runs in descending order and, of equal orders, the later one first.
  void AddElementManager(ElementManager& manager);
  const Link::List<ElementManager>& GetElementManagers() const { return element_managers_; }

  // Walk the update list in order for the managers of one category; null at the end.
  ElementManager* GetFirstElementManagerByCategory(Link::Iterator<ElementManager>& iterator, uint32_t category) const;
  ElementManager* GetNextElementManagerByCategory(Link::Iterator<ElementManager>& iterator, uint32_t category) const;

  Tsk::BaseTask& GetUpdateTask() { return update_task_; }

 private:
  Manager();
  // Uninitializes and deletes every element manager, and with them their pools.
  ~Manager();

  static void s_update(Tsk::Task<Manager>& task);

  Link::List<ElementManager> element_managers_;
  Tsk::Task<Manager> update_task_;
};

extern Manager* g_Manager;

}  // namespace Obj
