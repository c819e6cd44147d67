#pragma once
// The manager of a game element type (the element class's name followed by "Manager" is
// an alias of this). It makes the type's linked pool in main memory, under the checksum
// of the type name and named by the element class, and once a frame walks the pool's live
// elements in slot order, skipping those paused or whose object is dying. How it walks is
// the type's:
//   kFetchFirst  the next element is found before this one's Update(), so an element may
//                free itself during it;
//   kFetchAfter  the next element is found after this one's Update();
//   kFrameTime   as kFetchAfter with Update(float): the game clock's frame time in
//                seconds, read once before the walk, so every element sees the same;
//   kStepped     nothing: the physics manager steps the type through its category.

#include <cstdint>

#include "core/crc.h"
#include "engine/game_timer.h"
#include "obj/element.h"
#include "obj/element_manager.h"

namespace Obj {

enum class ElementWalk { kFetchFirst, kFetchAfter, kFrameTime, kStepped };

template <class TElement, ElementWalk walk>
class GameElementManager final : public ElementManager {
 public:
  GameElementManager(uint32_t order, checksum32 type, uint32_t size, uint32_t count)
      : ElementManager(order, size, count) {
    CreateElementPool(type, size, TElement::kClassName);
    Initialize();
  }

  void Update() override {
    if constexpr (walk == ElementWalk::kFetchFirst) {
      ForEachActive<TElement>([](TElement& element) { element.Update(); });
    } else if constexpr (walk == ElementWalk::kFetchAfter) {
      update_fetching_after([](TElement& element) { element.Update(); });
    } else if constexpr (walk == ElementWalk::kFrameTime) {
      const float frame_time = Tmr::g_Manager != nullptr ? Tmr::g_Manager->GetStepInSeconds() : 0.0f;
      update_fetching_after([frame_time](TElement& element) { element.Update(frame_time); });
    }
  }

 private:
  template <class Step>
  void update_fetching_after(Step step) {
    Mem::LinkedPool* pool = GetPool();
    if (pool == nullptr) return;
    int slot = -1;
    for (void* item = pool->GetFirstItem(slot); item != nullptr; item = pool->GetNextItem(slot)) {
      auto* element = static_cast<TElement*>(item);
      if ((element->GetFlags() & (Element::kDying | Element::kPaused)) == 0) step(*element);
    }
  }
};

}  // namespace Obj
