// The machine's collector: a stop-the-world mark and sweep over modules, items, functions
// and threads, run on request and when the item heap runs short; and heap compaction,
// after which the objects that keep direct addresses into moved blocks re-derive them.

#include <cstring>

#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_item.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_module_bank.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_thread.h"

namespace Qelvm {

namespace {

// How deep marking nests before items wait for the collection's own loop.
constexpr int kMarkDepth = 256;

// Visits every thread; the next is read first, as the visit may delete the thread.
template <typename Visit>
void for_each_thread(const VUR::VoidList& threads, Visit visit) {
  for (VUR::VoidLink* link = threads.NextLink(); link;) {
    VUR::VoidLink* next = link->NextLink();
    visit(*static_cast<Thread*>(link->Item()));
    link = next;
  }
}

}  // namespace

int Machine::CollectGarbage(int) {
  if (collecting_ || !data_->initialised) return 0;
  ++collections_;
  collecting_ = true;
  mark_roots();
  mark_deferred();
  if (deferred_marks_) BaseMemory().Free(deferred_marks_);
  deferred_marks_ = nullptr;
  deferred_capacity_ = 0;
  sweep();
  const int deleted = flush();
  collecting_ = false;
  return deleted;
}

// The roots are the objects something outside the heap counts: the host's handles and
// the counted cells; marking spreads from them through every cell they hold.
void Machine::mark_roots() {
  modules_->MarkAllItems();
  for (const uint32_t head : {lists_.live_items, lists_.weak_items}) {
    for (uint32_t id = head; id;) {
      auto* item = static_cast<Item*>(Object(id));
      id = item->NextItem();
      if (item->RefCount() != 0) item->MarkAllItems();
    }
  }
  for (uint32_t id = lists_.live_functions; id;) {
    auto* function = static_cast<FunctionObject*>(Object(id));
    id = function->NextFunction();
    if (function->RefCount() != 0) function->MarkAllItems();
  }
  for_each_thread(threads_, [](Thread& thread) {
    if (thread.RefCount() != 0) thread.MarkAllItems();
  });
}

void Machine::MarkItem(Item& item) {
  if (collecting_ && mark_depth_ >= kMarkDepth && defer_mark(item.Id())) return;
  ++mark_depth_;
  item.MarkAllItems();
  --mark_depth_;
}

bool Machine::defer_mark(uint32_t item) {
  if (deferred_count_ == deferred_capacity_) {
    const uint64_t capacity = deferred_capacity_ ? uint64_t{deferred_capacity_} * 2 : 64;
    if (capacity * sizeof(uint32_t) > UINT32_MAX) return false;
    auto* grown = static_cast<uint32_t*>(
        BaseMemory().Allocate(static_cast<unsigned>(capacity * sizeof(uint32_t)),
                              VUR::MemFlag::AlignAtLeast(0, alignof(uint32_t))));
    if (!grown) return false;
    if (deferred_count_) std::memcpy(grown, deferred_marks_, deferred_count_ * sizeof(uint32_t));
    if (deferred_marks_) BaseMemory().Free(deferred_marks_);
    deferred_marks_ = grown;
    deferred_capacity_ = static_cast<uint32_t>(capacity);
  }
  deferred_marks_[deferred_count_++] = item;
  return true;
}

// Each item taken off the list starts a fresh nesting.
void Machine::mark_deferred() {
  while (deferred_count_ > 0) {
    const uint32_t id = deferred_marks_[--deferred_count_];
    if (auto* item = dynamic_cast<Item*>(Object(id))) MarkItem(*item);
  }
}

// Unmarked items and functions move to the garbage lists; weak entries that refer to
// garbage go.
void Machine::sweep() {
  for (const uint32_t head : {lists_.live_items, lists_.weak_items}) {
    for (uint32_t id = head; id;) {
      auto* item = static_cast<Item*>(Object(id));
      id = item->NextItem();
      item->SweepGarbage();
    }
  }
  for (uint32_t id = lists_.live_functions; id;) {
    auto* function = static_cast<FunctionObject*>(Object(id));
    id = function->NextFunction();
    function->SweepGarbage();
  }
  for (uint32_t id = lists_.weak_items; id;) {
    auto* item = static_cast<Item*>(Object(id));
    id = item->NextItem();
    item->PurgeWeakItems();
  }
}

// Modules and threads go before the items they may refer to; the banks last, once no
// function or item that could refer to their objects is left.
int Machine::flush() {
  int deleted = modules_->Flush();
  for_each_thread(threads_, [&deleted](Thread& thread) {
    if (thread.IsMarked()) {
      thread.ClearCollectionFlags();
    } else {
      thread.Delete();
      ++deleted;
    }
  });
  while (const uint32_t id = lists_.garbage_items) {
    static_cast<Item*>(Object(id))->Delete();
    ++deleted;
  }
  while (const uint32_t id = lists_.garbage_functions) {
    static_cast<FunctionObject*>(Object(id))->Delete();
    ++deleted;
  }
  deleted += FlushImages();
  deleted += idents_->Flush();
  deleted += strings_->Flush();
  return deleted;
}

// A failed allocation first grows the heap while it is within the threshold, and
// otherwise tries a collection before it grows; a shortage of handles can only be met by
// a collection. Everything else is the machine's error.
void Machine::s_memory_exception(VUR::ExceptionSource* source, VUR::Exception* exception) {
  auto* machine = static_cast<Machine*>(source->GetExceptionUserData());
  const VUR::Exception::EventType event = exception->Event();
  const bool allocation = event == VUR::Exception::FailedAllocation;
  if (allocation || event == VUR::Exception::OutOfHandles) {
    if (exception->RetryCount() == 0) {
      const unsigned threshold = machine->gc_threshold_;
      const bool within_threshold =
          allocation && threshold != 0 && machine->heap_.TotalSize() <= threshold;
      if (!within_threshold && machine->CollectGarbage(0) > 0) {
        exception->SetAction(VUR::Exception::Retry);
        return;
      }
    }
    if (allocation) {
      exception->SetAction(VUR::Exception::Grow);
      return;
    }
  }
  exception->SetAction(VUR::Exception::Fail);
  machine->HandleException(exception->Message(), Qel::Exception::Error, -1, -1, nullptr, nullptr,
                           nullptr);
}

bool Machine::CompactHeap() {
  if (HeapsAreLocked() || !data_->initialised) return false;
  ++compactions_;
  heap_.Compact();
  return ResolveMemory();
}

// Image infos and index maps reach their blocks through handles, and modules live in
// their pool, so only the functions' code and the threads' stacks need resolving.
bool Machine::ResolveMemory() {
  bool resolved = modules_->ResolveMemory();
  for (uint32_t id = lists_.live_functions; resolved && id;) {
    auto* function = static_cast<FunctionObject*>(Object(id));
    id = function->NextFunction();
    resolved = function->ResolveMemory();
  }
  for_each_thread(threads_, [&resolved](Thread& thread) {
    int moved = 0;
    if (resolved) resolved = thread.ResolveMemory(moved);
  });
  for (uint32_t id = lists_.live_functions; id;) {
    auto* function = static_cast<FunctionObject*>(Object(id));
    id = function->NextFunction();
    function->ClearRelocation();
  }
  if (!resolved) Exception(nullptr, "failed to resolve memory");
  return resolved;
}

}  // namespace Qelvm
