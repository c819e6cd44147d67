/*
 * Keeps each animation's timed events in a heap table that every append replaces with a larger
 * copy, and hands out pointers into it through a list of up to sixteen; a query range that wraps
 * past a loop's end is tested as two halves.
 */
#include "gfx/animation.h"

#include <algorithm>

namespace Gfx {

namespace {

// With from 900 and to 100, times 950 and 50 match and 500 does not; equal bounds match nothing.
bool in_range(int32_t time, int from, int to) {
  if (from <= to) return from <= time && time < to;
  return time >= from || time < to;
}

}  // namespace

bool AnimEventList::Add(AnimEvent* event) {
  if (count_ >= kCapacity) return false;
  events_[count_++] = event;
  return true;
}

AnimEvent* AnimEventList::GetFirst() {
  cursor_ = 0;
  return GetNext();
}

AnimEvent* AnimEventList::GetNext() { return cursor_ < count_ ? events_[cursor_++] : nullptr; }

Animation::Animation() : Link::KeyedNode<Animation>(this), Spt::RefInterface<Animation>(this) {}

Animation::~Animation() { RemoveEvents(); }

bool Animation::AddEvents(const AnimEvent* events, int count) {
  if (events == nullptr || count <= 0) return true;
  const int kept = std::min(count, kMaxEvents - num_events_);
  if (kept <= 0) return false;
  // The new table is filled before the old one is freed, so a failed allocation keeps the events
  // as they were.
  AnimEvent* grown = Mem::NewArray<AnimEvent>(static_cast<size_t>(num_events_ + kept));
  if (grown == nullptr) return false;
  std::copy(events_, events_ + num_events_, grown);
  std::copy(events, events + kept, grown + num_events_);
  Mem::DeleteArray(events_);
  events_ = grown;
  num_events_ = static_cast<uint8_t>(num_events_ + kept);
  return kept == count;
}

void Animation::RemoveEvents() {
  Mem::DeleteArray(events_);
  events_ = nullptr;
  num_events_ = 0;
}

const AnimEvent* Animation::GetEvent(int index) const {
  return index >= 0 && index < num_events_ ? &events_[index] : nullptr;
}

bool Animation::GetEvents(AnimEventList* list, int from, int to) {
  for (int i = 0; i < num_events_; ++i) {
    if (in_range(events_[i].time, from, to) && !list->Add(&events_[i])) return false;
  }
  return true;
}

}  // namespace Gfx
