/*
 * Keeps intrusive circular doubly linked lists whose head is a VoidList sentinel; each link points
 * at its item. NextLink and PrevLink return null on reaching the head, so walks in either
 * direction end there.
 */
#include "script/vm/vur_list.h"

namespace VUR {

void VoidLink::Reset() {
  next_ = this;
  prev_ = this;
  item_ = nullptr;
}

// Puts link just before this one, which is the end of the list when this is the head.
void VoidLink::Insert(VoidLink& link) {
  link.next_ = this;
  link.prev_ = prev_;
  prev_->next_ = &link;
  prev_ = &link;
}

// Puts link just after this one.
void VoidLink::Append(VoidLink& link) {
  link.prev_ = this;
  link.next_ = next_;
  next_->prev_ = &link;
  next_ = &link;
}

void VoidLink::Remove() {
  prev_->next_ = next_;
  next_->prev_ = prev_;
  // Afterwards the link points at itself, so a second Remove changes nothing.
  next_ = this;
  prev_ = this;
}

void* VoidLink::Next() const {
  const VoidLink* link = NextLink();
  return link ? link->item_ : nullptr;
}

VoidLink* VoidLink::NextLink() const { return next_->IsHead() ? nullptr : next_; }

VoidLink* VoidLink::PrevLink() const { return prev_->IsHead() ? nullptr : prev_; }

void VoidList::Reset() {
  next_ = this;
  prev_ = this;
}

int VoidList::NumLinks() const {
  int count = 0;
  for (const VoidLink* link = NextLink(); link; link = link->NextLink()) ++count;
  return count;
}

// Negative indexes count from the end, so -1 is the last link and -2 the one before it; an index
// out of range gives null.
VoidLink* VoidList::GetLink(int index) const {
  if (index >= 0) {
    VoidLink* link = NextLink();
    for (; link && index > 0; --index) link = link->NextLink();
    return link;
  }
  VoidLink* link = PrevLink();
  for (; link && index < -1; ++index) link = link->PrevLink();
  return link;
}

void* VoidList::GetItem(int index) const {
  const VoidLink* link = GetLink(index);
  return link ? link->Item() : nullptr;
}

void* VoidListIterator::First() {
  current_ = list_->NextLink();
  return current_ ? current_->Item() : nullptr;
}

void* VoidListIterator::Next() {
  if (current_) current_ = current_->NextLink();
  return current_ ? current_->Item() : nullptr;
}

}  // namespace VUR
