#include "obj/base_partition_element.h"

#include "obj/game_message.h"
#include "obj/object.h"

namespace Obj {

BasePartitionElement::BasePartitionElement()
    : Spt::RefInterface<BasePartitionElement>(this), partition_box_(Gfx::Bbox::Empty()) {}

void BasePartitionElement::HandleMessage(GameMessage& message) { Notify(message); }

bool BasePartitionElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>&,
                                              Qel::Variant&) {
  if (name != kLeavePartitionZone) return false;
  tell_dependents(Message::kPartitionRefile, &partition_box_, false);
  return true;
}

void BasePartitionElement::Notify(GameMessage& message) {
  switch (message.GetId()) {
    case Message::kHide:
      SetFlags(kHidden);
      break;
    case Message::kUnhide:
      ClearFlags(kHidden);
      break;
    case Message::kPartitionBoxInside:
    case Message::kPartitionBoxOutside:
      if (const auto* box = static_cast<const Gfx::Bbox*>(message.GetPointer())) {
        partition_box_ = *box;
        if (message.GetId() == Message::kPartitionBoxInside) {
          SetFlags(kFiled);
        } else {
          ClearFlags(kFiled);
        }
      }
      break;
    case Message::kBoundingBoxChanged:
      if (!IsGlobal()) check_filing();
      break;
    default:
      break;
  }
}

// A filed element that left its partition box asks to be filed again; an unfiled one that
// came within it asks to be filed.
void BasePartitionElement::check_filing() {
  if (current_box_ == nullptr) return;
  if (IsFiled()) {
    if (!partition_box_.EncompassesBox(*current_box_)) tell_dependents(Message::kPartitionRefile, &partition_box_, true);
  } else if (current_box_->IntersectsBox(partition_box_)) {
    tell_dependents(Message::kPartitionFile, current_box_, true);
  }
}

void BasePartitionElement::tell_dependents(checksum32 message, const Gfx::Bbox* box, bool flag) {
  Object* owner = GetOwner();
  if (owner == nullptr) return;
  PartitionMessageData data;
  data.partition_element = this;
  data.box = box;
  data.flag = flag;
  owner->NotifyDependents(static_cast<int>(message), &data);
}

void BasePartitionElement::Hide() { set_hidden(true); }

void BasePartitionElement::Unhide() { set_hidden(false); }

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
          if (element == nullptr || element->GetBaseName() != kBaseName) continue;
          auto* partition_element = static_cast<BasePartitionElement*>(element);
          if (hide) {
            partition_element->Hide();
          } else {
            partition_element->Unhide();
          }
        }
        return Tsk::ProcessFuncResult::Continue;
      },
      &hidden, false);
}

}  // namespace Obj
