#pragma once
// The engine objects that scripts hold as user pointers. A script value can outlive the
// object it names, so every object handed to scripts is entered here by kind while it
// lives, and a native that is given one looks it up before using it: anything that is not
// a live object of the kind it wants counts as missing.
//
// Main thread only.

#include <cstdint>

#include "script/vm/qel_user_pointer.h"
#include "script/vm/qel_variant.h"

namespace Tsk {
class BaseTask;
}

namespace Script {

// The user type every engine object handed to scripts carries.
inline constexpr int16_t kHostObjectType = static_cast<int16_t>(0xFFFF);

// MessageParams: a struct handle whose address a message carries for the length of one
// call, told apart from the objects a message may carry before it is read. RenderTask: a
// task of the 3D manager made for scripts, which only they may destroy. MenuElement: an
// element of the menu tree. MenuRenderTask: an extra task that draws the menus, made for
// scripts.
enum class HostObjectKind : uint8_t {
  Task = 1,
  Element = 2,
  WadJob = 3,
  Object = 4,
  MessageParams = 5,
  RenderTask = 6,
  MenuElement = 7,
  MenuRenderTask = 8,
};

namespace HostObjects {

// False for a null object, and for one live under another kind, which keeps that kind: an
// address names one object to scripts at a time. Entering it again under its own kind is
// harmless.
bool Enter(HostObjectKind kind, const void* object);
void Remove(const void* object);
// Takes some live object of the kind out; null when there is none.
void* TakeAny(HostObjectKind kind);
// Every object whose address lies in [first, last] leaves (a pool given back whole).
void RemoveRange(const void* first, const void* last);
bool IsLive(HostObjectKind kind, const void* object);
int NumEntries();

// The user pointer that names the object to scripts.
Qel::UserPointer PointerTo(const void* object);
Qel::UserPointer PointerTo(const Tsk::BaseTask& task);

// The live object of that kind the value names, or null.
void* Find(const Qel::Variant& value, HostObjectKind kind);
// A live task of either kind.
Tsk::BaseTask* FindTask(const Qel::Variant& value);

}  // namespace HostObjects

// Keeps an object entered for as long as the entry lives; owners hold one beside the
// object they hand out.
class HostObjectEntry {
 public:
  HostObjectEntry(HostObjectKind kind, const void* object);
  // A task is entered as its base, the form the natives look it up in.
  explicit HostObjectEntry(const Tsk::BaseTask& task);
  ~HostObjectEntry();
  HostObjectEntry(const HostObjectEntry&) = delete;
  HostObjectEntry& operator=(const HostObjectEntry&) = delete;

  bool IsEntered() const { return entered_; }

 private:
  const void* object_;
  bool entered_;
};

}  // namespace Script
