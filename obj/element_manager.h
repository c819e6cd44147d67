#pragma once
// The per-frame side of an element type: the manager owns the type's pool and, once a
// frame, walks it in slot order and steps every element that is neither paused nor dying.
// The object manager keeps all managers in one list, highest update order first.
//
// A per-type manager's constructor is the same for every type:
//   FooManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count)
//       : ElementManager(order, size, count) {
//     CreateElementPool(name, size, "FooElement");
//     Initialize();
//   }
// and its Update is ForEachActive<FooElement>(step). Types that the physics manager steps
// have an empty Update and are walked by category.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "obj/element.h"

namespace Obj {

class ElementManager : public Mem::Allocated {
 public:
  // The category of a manager whose type has none: the checksum of no name.
  static constexpr checksum32 kNoCategory = 0xFFFFFFFF;

  // Keeps order and count (the item size is the pool's business); category 0 until the
  // registering code sets it.
  ElementManager(uint32_t order, uint32_t size, uint32_t count);
  ElementManager(const ElementManager&) = delete;
  ElementManager& operator=(const ElementManager&) = delete;
  // Destroys the pool, then leaves the manager list.
  virtual ~ElementManager();

  virtual void Update() = 0;
  virtual void Initialize();
  virtual void Uninitialize();
  // Frees every block of the pool at once; no element destructor runs, so the elements'
  // objects must have let go of them already.
  virtual void Reset();

  uint32_t GetOrder() const { return order_; }
  uint32_t GetCount() const { return count_; }
  // Null when the pool could not be created (its region was full).
  Mem::LinkedPool* GetPool() const { return pool_; }
  checksum32 GetCategory() const { return category_; }
  void SetCategory(checksum32 category) { category_ = category; }
  // The checksum of the category name; a null name gives kNoCategory.
  void SetCategory(const char* name) { category_ = Crc::GenerateCRCFromString(name); }

  Link::Node<ElementManager>& GetLink() { return link_; }

  // Steps every element of the pool that is neither dying nor paused, in slot order (the
  // managers' Update, and the physics manager's walks of the stepped categories). The
  // next slot is found before the step runs, so a step may destroy its own element; when
  // the step frees that next slot too, the walk looks again from the current one.
  template <class T, class Step>
  void ForEachActive(Step step) {
    if (pool_ == nullptr) return;
    void* next = pool_->GetFirstItem(cursor_);
    while (next != nullptr) {
      const int current = cursor_;
      T* element = static_cast<T*>(next);
      next = pool_->GetNextItem(cursor_);
      if ((element->GetFlags() & (Element::kDying | Element::kPaused)) != 0) continue;
      step(*element);
      if (next != nullptr && !still_used(cursor_, next)) {
        cursor_ = current;
        next = pool_->GetNextItem(cursor_);
      }
    }
  }

 protected:
  // The walkable pool of `count` items of `size` bytes in main memory, registered as the
  // allocator `name`, with `class_name` as its debug name.
  void CreateElementPool(checksum32 name, uint32_t size, const char* class_name);

 private:
  bool still_used(int slot, const void* item) const;

  Link::Node<ElementManager> link_{this};
  uint32_t order_;
  uint32_t count_;
  Mem::LinkedPool* pool_ = nullptr;
  checksum32 category_ = 0;
  int32_t cursor_ = -1;
};

}  // namespace Obj
