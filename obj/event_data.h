#pragma once
// A component event as scripts describe it: an object, a position, an orientation and the
// event struct whose "components" name what to run. Whoever holds one builds the Event
// from it when the time comes (script sequences queue their actions so).

#include "core/link.h"
#include "core/math.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class Object;

// The rotation of three angles (radians, in x, y and z); the translation row is 0.
Math::Matrix RotationOfAngles(const Math::Vector& angles);

class EventData {
 public:
  EventData() = default;
  EventData(const EventData&) = delete;
  EventData& operator=(const EventData&) = delete;

  // "object" (its world position and matrix), then "pos" and "mat", which override them,
  // and "event". Absent keys keep what there was.
  void Init(const Qel::HBHandle<Qel::StructInterface>& description);

  Object* GetObject() const { return object_; }
  const Math::Vector& GetPosition() const { return position_; }
  const Math::Matrix& GetMatrix() const { return matrix_; }
  // Null when none was described.
  const Qel::HBHandle<Qel::StructInterface>& GetEventTable() const { return event_; }
  Link::Node<EventData>& GetLink() { return node_; }

 private:
  Link::Node<EventData> node_{this};
  Object* object_ = nullptr;
  Math::Vector position_{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Matrix matrix_;
  Qel::HBHandle<Qel::StructInterface> event_;
};

}  // namespace Obj
