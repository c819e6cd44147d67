#include "script/host/host_objects.h"

#include "core/task.h"

namespace Script {

namespace HostObjects {

namespace {

struct Entry {
  const void* object;
  HostObjectKind kind;
};

// Fixed storage: objects are entered from the engine's constructors, before and after the
// memory manager exists.
Entry s_entries[kCapacity];
int s_count = 0;

int index_of(const void* object) {
  for (int i = 0; i < s_count; ++i) {
    if (s_entries[i].object == object) return i;
  }
  return -1;
}

}  // namespace

bool Enter(HostObjectKind kind, const void* object) {
  if (object == nullptr) return false;
  const int index = index_of(object);
  if (index >= 0) {
    s_entries[index].kind = kind;
    return true;
  }
  if (s_count == kCapacity) return false;
  s_entries[s_count++] = {object, kind};
  return true;
}

void Remove(const void* object) {
  const int index = index_of(object);
  if (index < 0) return;
  s_entries[index] = s_entries[--s_count];
}

bool IsLive(HostObjectKind kind, const void* object) {
  const int index = index_of(object);
  return index >= 0 && s_entries[index].kind == kind;
}

int NumEntries() { return s_count; }

Qel::UserPointer PointerTo(const void* object) {
  return {const_cast<void*>(object), kHostObjectType};
}

Qel::UserPointer PointerTo(const Tsk::BaseTask& task) {
  return PointerTo(static_cast<const void*>(&task));
}

void* Find(const Qel::Variant& value, HostObjectKind kind) {
  Qel::UserPointer pointer;
  if (!value.Get(pointer) || pointer.type != kHostObjectType) return nullptr;
  return IsLive(kind, pointer.pointer) ? pointer.pointer : nullptr;
}

Tsk::BaseTask* FindTask(const Qel::Variant& value) {
  return static_cast<Tsk::BaseTask*>(Find(value, HostObjectKind::Task));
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
