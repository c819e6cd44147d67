/*
 * Keeps a registry from object address to kind in one ordered map. `Enter`, `Remove`, `TakeAny`
 * and `RemoveRange` change it, while `IsLive` and `Find` read it. `HostObjectEntry` ties an entry
 * to the lifetime of a scope. Natives hand out user pointers tagged `kHostObjectType` and later
 * resolve them through `Find`, which requires both the tag and a live entry of the wanted kind.
 */
#include "script/host/host_objects.h"

#include <algorithm>
#include <map>

#include "core/task.h"
#include "platform/os.h"

namespace Script {

namespace HostObjects {

namespace {

// Keyed by address, so a pool's whole range leaves at once. A function-local object:
// engine constructors enter objects before and after the memory manager exists.
std::map<uintptr_t, HostObjectKind>& entries() {
  static std::map<uintptr_t, HostObjectKind> live;
  return live;
}

uintptr_t address_of(const void* object) { return reinterpret_cast<uintptr_t>(object); }

}  // namespace

bool Enter(HostObjectKind kind, const void* object) {
  if (object == nullptr) return false;
  // `try_emplace` leaves an existing entry untouched: re-entering under the same kind succeeds,
  // while another kind is reported and refused.
  const auto [entry, added] = entries().try_emplace(address_of(object), kind);
  if (added || entry->second == kind) return true;
  Plat::Os::Report("Host object %p is live as kind %d; not entered as kind %d\n", object,
                   static_cast<int>(entry->second), static_cast<int>(kind));
  return false;
}

void Remove(const void* object) { entries().erase(address_of(object)); }

void* TakeAny(HostObjectKind kind) {
  auto& live = entries();
  const auto found =
      std::find_if(live.begin(), live.end(), [kind](const auto& entry) { return entry.second == kind; });
  if (found == live.end()) return nullptr;
  void* object = reinterpret_cast<void*>(found->first);
  live.erase(found);
  return object;
}

void RemoveRange(const void* first, const void* last) {
  auto& live = entries();
  // Both ends are inclusive: `upper_bound` also takes an object exactly at `last`.
  live.erase(live.lower_bound(address_of(first)), live.upper_bound(address_of(last)));
}

bool IsLive(HostObjectKind kind, const void* object) {
  const auto found = entries().find(address_of(object));
  return found != entries().end() && found->second == kind;
}

int NumEntries() { return static_cast<int>(entries().size()); }

Qel::UserPointer PointerTo(const void* object) {
  return {const_cast<void*>(object), kHostObjectType};
}

Qel::UserPointer PointerTo(const Tsk::BaseTask& task) {
  return PointerTo(static_cast<const void*>(&task));
}

void* Find(const Qel::Variant& value, HostObjectKind kind) {
  Qel::UserPointer pointer;
  // A value that is not a user pointer, or that carries another type tag, is rejected before the
  // map is consulted.
  if (!value.Get(pointer) || pointer.type != kHostObjectType) return nullptr;
  return IsLive(kind, pointer.pointer) ? pointer.pointer : nullptr;
}

Tsk::BaseTask* FindTask(const Qel::Variant& value) {
  void* task = Find(value, HostObjectKind::Task);
  // Plain tasks are tried first, then render tasks.
  if (task == nullptr) task = Find(value, HostObjectKind::RenderTask);
  return static_cast<Tsk::BaseTask*>(task);
}

}  // namespace HostObjects

HostObjectEntry::HostObjectEntry(HostObjectKind kind, const void* object)
    : object_(object), entered_(HostObjects::Enter(kind, object)) {}

HostObjectEntry::HostObjectEntry(const Tsk::BaseTask& task)
    : HostObjectEntry(HostObjectKind::Task, static_cast<const void*>(&task)) {}

HostObjectEntry::~HostObjectEntry() {
  if (entered_) HostObjects::Remove(object_);
}

}  // namespace Script
