#pragma once
// The network id registry: 300 slots that map small ids to the network updater elements
// of game objects, so a message can name an object by id. Ids 0 to A-1 and A to B-1 are
// kept for elements whose first or second range flag is set; B to 299 are handed out in
// turn to every other element. The game is played on one console and never makes the
// registry: g_Manager stays null, and every entry point below that takes no manager
// answers as a game without network ids.
//
// Main thread only.

#include <array>
#include <cstdint>

#include "core/mem.h"

namespace Obj {
class NetUpdaterElement;
class Object;
}  // namespace Obj

namespace GameNetId {

inline constexpr int32_t kNoId = -1;
inline constexpr int32_t kSlotCount = 300;

class Manager : public Mem::Allocated {
 public:
  // The bounds are clamped to 0 <= A <= B <= 300.
  Manager(int32_t first_bound, int32_t second_bound);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // kNoId picks a free id from the element's range; any other id takes that slot, and
  // its former holder is registered again with a free id. Returns the element's id, or
  // kNoId when no id was free or the id lies outside 0 to 299 (the id may come from a
  // peer).
  int32_t Register(Obj::NetUpdaterElement* element, int32_t id);
  // Empties the slot and gives its element kNoId; kNoId or an id out of range does nothing.
  void UnRegister(int32_t id);
  // The id whose element belongs to the object, or kNoId.
  int32_t GetID(const Obj::Object* object) const;
  // Gives the object's "net_updater" element the id: its old id is freed, then the new
  // one registered unless it is kNoId. An object without that element is left alone.
  void SetID(const Obj::Object* object, int32_t id);
  // The same for the element itself.
  void SetElementId(Obj::NetUpdaterElement* element, int32_t id);

  // The element in the slot, or null (also for an id out of range).
  Obj::NetUpdaterElement* GetElement(int32_t id) const;
  int32_t GetLastId() const { return last_id_; }

 private:
  int32_t register_free(Obj::NetUpdaterElement* element);
  int32_t register_at(Obj::NetUpdaterElement* element, int32_t id);
  int32_t lowest_free(int32_t begin, int32_t end) const;
  int32_t next_free_after_last() const;
  void take(Obj::NetUpdaterElement* element, int32_t id);

  int32_t first_bound_;
  int32_t second_bound_;
  // Below the third range until the first id of it is handed out.
  int32_t last_id_;
  std::array<Obj::NetUpdaterElement*, kSlotCount> slots_{};
};

// Never made by this game.
extern Manager* g_Manager;

// The object's network id through g_Manager; kNoId without one.
int32_t GetID(const Obj::Object* object);
// SetID through g_Manager; nothing without one.
void SetID(const Obj::Object* object, int32_t id);

}  // namespace GameNetId
