/*
 * Runs prioritised task callbacks held in lists, and in stacks of lists. Each task owns one keyed
 * node through which a List links it by priority. Any removal or addition sets the list's changed
 * flag, which makes a running walk restart from the head, while per-task stamps keep a task from
 * running twice in one pass. Stack keeps its lists top first and parks dropped ones on a dead list
 * until Process has finished running.
 */
#include "core/task.h"

namespace Tsk {

BaseTask::BaseTask(unsigned int priority) : node_(Mem::New<Node>(this, priority)) {}

BaseTask::~BaseTask() {
  // Unlinking first marks the list changed, so a walk in progress does not follow this node after
  // it is freed.
  Remove();
  Mem::Delete(node_);
}

void BaseTask::Remove() {
  if (list_ == nullptr) return;
  list_->SignalListChange();
  node_->Remove();
  list_ = nullptr;
}

bool BaseTask::InList() const { return node_ != nullptr && node_->IsLinked(); }

unsigned int BaseTask::GetPriority() const { return node_ == nullptr ? 0 : node_->GetKey(); }

List::~List() {
  while (!tasks_.IsEmpty()) {
    BaseTask::Node* node = tasks_.GetFirstNode();
    // Cleared so that the task's later Remove or destructor does not reach back into the destroyed
    // list.
    node->GetOwner()->list_ = nullptr;
    node->Remove();
  }
}

void List::AddTask(BaseTask& task) {
  BaseTask::Node* node = task.node_;
  if (node == nullptr) return;
  node->Remove();
  const unsigned int priority = node->GetKey();
  const Link::Node<BaseTask>* head = &tasks_.GetHead();
  BaseTask::Node* place = tasks_.GetFirstNode();
  // Skips only strictly higher priorities, so with keys 5, 3, 3 a new 3 lands before the first 3.
  while (place != head && place->GetKey() > priority) {
    place = place->GetNextKeyed();
  }
  node->InsertBefore(place);
  task.list_ = this;
  changed_ = 1;
  task.stamp_ = pass_;
}

void List::Process() {
  // A new number makes every stamp from the previous pass stale, so all tasks are due again.
  ++pass_;
  while (!walk()) {
  }
}

bool List::walk() {
  changed_ = 0;
  BaseTask* task = tasks_.GetFirst();
  while (task != nullptr) {
    // Fetched before the call, which may delete the task; trusted only if nothing changed.
    BaseTask* next = task->node_->GetNextKeyed()->GetOwner();
    if (task->stamp_ != pass_) {
      task->stamp_ = pass_;
      task->vCall();
    }
    if (changed_) return false;
    task = next;
  }
  return true;
}

void List::RemoveAllTasks() {
  while (!tasks_.IsEmpty()) {
    tasks_.GetFirst()->Remove();
  }
  changed_ = 1;
}

Stack::Stack() {
  Push();
  current_ = top_;
}

Stack::~Stack() {
  while (!active_.IsEmpty()) {
    drop_top();
  }
  delete_dead();
}

bool Stack::Push() {
  auto* element = new StackElement;
  if (element == nullptr) return false;
  active_.Prepend(&element->link_);
  top_ = element;
  return true;
}

bool Stack::CanPop() const {
  // Popping the last list would leave every later AddTask with nowhere to go.
  return top_ != nullptr && top_->link_.GetNext()->GetOwner() != nullptr;
}

bool Stack::Pop() {
  if (!CanPop()) return false;
  drop_top();
  return true;
}

void Stack::drop_top() {
  if (top_ == current_) {
    // When the dropped list is current, current falls back to the list beneath it.
    current_ = top_->link_.GetNext()->GetOwner();
  }
  dead_.Append(&top_->link_);
  // The list now on top: the current one, unless more than one push is still waiting for
  // the next Process.
  top_ = active_.GetFirst();
}

void Stack::Process() {
  current_ = top_;
  if (current_ != nullptr) current_->Process();
  delete_dead();
}

void Stack::delete_dead() { dead_.DestroyContents(); }

void Stack::AddTask(BaseTask& task) {
  if (current_ != nullptr) current_->AddTask(task);
}

void Stack::AddPushTask(BaseTask& task) {
  if (top_ != nullptr) top_->AddTask(task);
}

void Stack::RemoveAllTasks() {
  if (current_ != nullptr) current_->RemoveAllTasks();
}

}  // namespace Tsk
