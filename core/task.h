#pragma once
// Tasks: the prioritised callbacks that carry all per-frame work, the lists that
// run them, and the stacks of lists that let a modal screen suspend everything below it.
//
// A list runs its tasks once per pass in descending unsigned priority, the most recently
// added first among equal priorities. Any change to the list during a pass (a task removing
// itself or others, adding tasks, emptying the list) is safe: every run stamps the task with
// the list's 8-bit pass counter, and a change makes the walk start again from the head,
// skipping the tasks already stamped. A task added during a pass carries the running pass's
// stamp and so first runs in the next pass.
//
// A stack runs only its top list. Pushes and pops take effect at the start of the stack's
// next Process, and popped lists are deleted only after the running list's walk, so a task
// may pop its own list. Until then AddTask and RemoveAllTasks still act on the list below a
// pushed one; a pushed list is filled with AddPushTask.
//
// Main thread only; nothing is locked.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"

namespace Tsk {

class List;

class BaseTask : public Mem::Allocated {
 public:
  // The node by which a task sits in a list; its key is the priority.
  using Node = Link::KeyedNode<BaseTask>;
  // What a task runs, as an address that identifies it (a task's own code pointer type
  // depends on its owner class).
  using CodeAddress = void (*)();

  // The node comes from the allocator current now. When it cannot be had the task can never
  // be listed: AddTask leaves it out.
  explicit BaseTask(unsigned int priority);
  virtual ~BaseTask();
  BaseTask(const BaseTask&) = delete;
  BaseTask& operator=(const BaseTask&) = delete;

  virtual void vCall() = 0;
  virtual CodeAddress GetCode() const = 0;

  // Leaves the list the task is in, marking it changed; nothing when in none.
  void Remove();
  bool InList() const;
  unsigned int GetPriority() const;
  List* GetList() const { return list_; }

 private:
  friend class List;

  Node* node_;
  List* list_ = nullptr;
  uint8_t stamp_ = 0;
};

// A task whose code is a function of its owner class, reaching the owner through the task.
template <class T>
class Task : public BaseTask {
 public:
  using Code = void (*)(Task& task);

  Task(Code code, T& data, unsigned int priority) : BaseTask(priority), code_(code), data_(&data) {}

  void vCall() override { code_(*this); }
  CodeAddress GetCode() const override { return reinterpret_cast<CodeAddress>(code_); }
  T& GetData() const { return *data_; }

 private:
  Code code_;
  T* data_;
};

class List {
 public:
  List() = default;
  // Tasks still listed are let go (unlinked, in no list) without being called.
  ~List();
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // Moves the task here (from any list, which is not marked changed: Remove first when that
  // list may be running), in front of every task of the same or lower priority.
  void AddTask(BaseTask& task);
  // One pass over the tasks.
  void Process();
  void RemoveAllTasks();
  void SignalListChange() { changed_ = 1; }

  bool IsEmpty() const { return tasks_.IsEmpty(); }

 private:
  // Runs the tasks not yet stamped with this pass; false when a change cut the walk short.
  bool walk();

  Link::SortedList<BaseTask> tasks_;
  uint8_t changed_ = 0;
  uint8_t pass_ = 0;
};

class Stack {
 public:
  class StackElement : public List, public Mem::Allocated {
   private:
    friend class Stack;
    Link::Node<StackElement> link_{this};
  };

  // One list, both current and top; IsValid() is false when it could not be made, and
  // the stack then holds nothing.
  Stack();
  // Pops every list and deletes them all.
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // A new top list, running from the next Process. False when it could not be made; the
  // stack is then unchanged.
  bool Push();
  // Drops the top list: it is deleted at the end of the next Process. Refused (false) when
  // the top is the last list: the stack always keeps one.
  bool Pop();
  // Whether a Pop would be taken: the top is not the last list.
  bool CanPop() const;
  // Makes the top list current, runs it, then deletes the popped lists.
  void Process();

  void AddTask(BaseTask& task);
  void AddPushTask(BaseTask& task);
  void RemoveAllTasks();

  bool IsValid() const { return top_ != nullptr; }

 private:
  void drop_top();
  void delete_dead();

  Link::List<StackElement> active_;  // top first
  Link::List<StackElement> dead_;
  StackElement* current_ = nullptr;
  StackElement* top_ = nullptr;
};

}  // namespace Tsk
