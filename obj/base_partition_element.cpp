/*
 * Keeps a partition element's filing in step with its zone. Zone notices set the bounds and the
 * contained flag, and box changes trigger a check that asks the owner's dependents to file or
 * refile the element. Hide requests walk down the owner's child objects. Every notice to the zone
 * goes out through tell_dependents as a PartitionMessageData naming this element.
 */
#include "obj/base_partition_element.h"

#include "obj/game_message.h"
#include "obj/object.h"

namespace Obj {

BasePartitionElement::BasePartitionElement()
    : Spt::RefInterface<BasePartitionElement>(this), bounds_(Gfx::Bbox::Empty()) {}

void BasePartitionElement::BaseCopy(Element* target) const {
  auto* copy = static_cast<BasePartitionElement*>(target);
  copy->bounds_ = bounds_;
  // Clearing the whole flag byte first makes the copy carry exactly this element's flags, not a
  // mix with its own earlier ones.
  copy->ClearFlags(0xFF);
  copy->SetFlags(GetFlags());
}

// The bounds and the contained flag stay: the next check that finds the box outside the
// bounds files the element again.
bool BasePartitionElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>&,
                                              Qel::Variant&) {
  // This refile notice carries false as its flag, whereas the one from do_partition_check carries
  // true.
  if (name == kLeavePartitionZone) tell_dependents(Message::kPartitionRefile, &bounds_, false);
  return true;
}

void BasePartitionElement::Notify(GameMessage& message) {
  switch (message.GetId()) {
    case Message::kHide:
      Hide();
      break;
    case Message::kUnhide:
      Unhide();
      break;
    case Message::kPartitionBoxInside:
      set_bounds(message, true);
      break;
    case Message::kPartitionBoxOutside:
      set_bounds(message, false);
      break;
    case Message::kBoundingBoxChanged:
      // Global elements are never checked against bounds.
      if (!IsGlobal()) do_partition_check();
      break;
    default:
      break;
  }
}

void BasePartitionElement::set_bounds(const GameMessage& message, bool contained) {
  const auto* box = static_cast<const Gfx::Bbox*>(message.GetPointer());
  // A notice without a box changes neither the bounds nor the contained flag.
  if (box == nullptr) return;
  bounds_ = *box;
  if (contained) {
    SetFlags(kContained);
  } else {
    ClearFlags(kContained);
  }
}

void BasePartitionElement::do_partition_check() {
  if (tracked_box_ == nullptr) return;
  if (IsContained()) {
    // A contained element is refiled only once its tracked box is no longer wholly inside the
    // bounds.
    if (!bounds_.EncompassesBox(*tracked_box_)) tell_dependents(Message::kPartitionRefile, &bounds_, true);
  } else if (tracked_box_->IntersectsBox(bounds_)) {
    // An element that is not contained is filed as soon as its box touches the bounds, and the
    // notice sends the tracked box rather than the bounds.
    tell_dependents(Message::kPartitionFile, tracked_box_, true);
  }
}

void BasePartitionElement::tell_dependents(checksum32 message, const Gfx::Bbox* box, bool flag) {
  Object* owner = GetOwner();
  // Without an owner there are no dependents to tell, so the notice is dropped.
  if (owner == nullptr) return;
  PartitionMessageData data;
  data.partition_element = this;
  data.box = box;
  data.flag = flag;
  // data lives on this stack frame, so it is valid only for the duration of this call.
  owner->NotifyDependents(static_cast<int>(message), &data);
}

void BasePartitionElement::Hide() { set_hidden(true); }

void BasePartitionElement::Unhide() { set_hidden(false); }

// Each partition element of a child (one per class it is filed under) goes on with its
// own children, so the whole subtree follows and no class of a child stays findable.
void BasePartitionElement::set_hidden(bool hidden) {
  if (hidden) {
    SetFlags(kHidden);
  } else {
    ClearFlags(kHidden);
  }
  Object* owner = GetOwner();
  if (owner == nullptr) return;
  owner->ProcessChildObjects(
      [](Object* child, void* data) {
        const bool hide = *static_cast<bool*>(data);
        for (Element* element : child->GetElementList()) {
          // Only elements whose base name is the partition name are cast; all other elements are
          // skipped.
          if (element == nullptr || element->GetBaseName() != kBaseName) continue;
          auto* partition_element = static_cast<BasePartitionElement*>(element);
          if (hide) {
            partition_element->Hide();
          } else {
            partition_element->Unhide();
          }
        }
        // Continue means no child ends the walk early.
        return Tsk::ProcessFuncResult::Continue;
      },
      &hidden, false);
}

}  // namespace Obj
