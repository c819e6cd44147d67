#include "obj/manager.h"

#include "core/mainloop.h"
#include "obj/element_manager.h"

namespace Obj {

Manager* g_Manager = nullptr;

void Manager::Setup() {
  if (g_Manager == nullptr) g_Manager = new Manager;
}

void Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
}

Manager::Manager() : update_task_(&s_update, *this, kUpdatePriority) {
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->AddLogicTask(update_task_);
}

Manager::~Manager() {
  update_task_.Remove();
  Link::Iterator<ElementManager> iterator;
  for (ElementManager* manager = iterator.GetFirst(element_managers_.GetHead()); manager != nullptr;
       manager = iterator.GetNext()) {
    manager->Uninitialize();
    delete manager;
  }
}

void Manager::s_update(Tsk::Task<Manager>& task) { task.GetData().Update(); }

void Manager::Update() {
  Link::Iterator<ElementManager> iterator;
  for (ElementManager* manager = iterator.GetFirst(element_managers_.GetHead()); manager != nullptr;
       manager = iterator.GetNext()) {
    manager->Update();
  }
}

void Manager::AddElementManager(ElementManager& manager) {
  Link::Node<ElementManager>& link = manager.GetLink();
  link.Remove();
  for (ElementManager* listed : element_managers_) {
    if (listed->GetOrder() <= manager.GetOrder()) {
      link.InsertBefore(&listed->GetLink());
      return;
    }
  }
  element_managers_.Append(&link);
}

ElementManager* Manager::GetFirstElementManagerByCategory(Link::Iterator<ElementManager>& iterator,
                                                          uint32_t category) const {
  ElementManager* manager = iterator.GetFirst(element_managers_.GetHead());
  if (manager == nullptr || manager->GetCategory() == category) return manager;
  return GetNextElementManagerByCategory(iterator, category);
}

ElementManager* Manager::GetNextElementManagerByCategory(Link::Iterator<ElementManager>& iterator,
                                                         uint32_t category) const {
  for (ElementManager* manager = iterator.GetNext(); manager != nullptr; manager = iterator.GetNext()) {
    if (manager->GetCategory() == category) return manager;
  }
  return nullptr;
}

}  // namespace Obj
