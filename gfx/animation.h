#pragma once
// A shareable animation: a counted reference to its key data and a table of timed events,
// and the list through which the events that fall into a time range are handed out.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/anim_data.h"

namespace Gfx {

// checksum32 of "all".
inline constexpr checksum32 kChecksumAll = 0xC4E78E22;

struct AnimEvent {
  int32_t time = -1;               // milliseconds from the start
  checksum32 checksum = kChecksumAll;
  uint32_t key = 0;                // the key under which the event's description is kept
};

// Up to 16 events collected from animations; the events stay in their animations.
class AnimEventList {
 public:
  static constexpr int kCapacity = 16;

  // False, keeping nothing, when the list is full.
  bool Add(AnimEvent* event);
  // Restarts the walk; null when the list is empty.
  AnimEvent* GetFirst();
  // Null after the last event.
  AnimEvent* GetNext();

  int GetCount() const { return count_; }

 private:
  int cursor_ = 0;
  int count_ = 0;
  AnimEvent* events_[kCapacity] = {};
};

class Animation : public Link::KeyedNode<Animation>, public Spt::RefInterface<Animation>, public Mem::Allocated {
 public:
  // The event count is one byte.
  static constexpr int kMaxEvents = 255;

  // Self-linked node with the key unset, reference count 0, no data and no events.
  Animation();
  ~Animation() override;

  void SetData(AnimData* data) { data_ = data; }
  AnimData* GetData() const { return data_.Get(); }

  // Appends copies of the events in order. Past kMaxEvents the rest are dropped; false
  // then, or when the table could not grow (it is kept as it was).
  bool AddEvents(const AnimEvent* events, int count);
  void RemoveEvents();
  int GetNumEvents() const { return num_events_; }
  const AnimEvent* GetEvent(int index) const;

  // Adds to the list, in table order, every event whose time lies in [from, to); a range
  // with to < from wrapped past the end of a loop and takes [from, end] and [start, to).
  // from = to takes nothing. False as soon as the list refuses one.
  bool GetEvents(AnimEventList* list, int from, int to);
  bool GetEventsInRange(AnimEventList* list, int from, int to) { return GetEvents(list, from, to); }

 private:
  Spt::Ref<AnimData> data_;
  AnimEvent* events_ = nullptr;
  uint8_t num_events_ = 0;
};

}  // namespace Gfx
