/*
 * Keeps one element type's pool. The derived constructor creates it; Reset and the destructor
 * first drop every address in it from the live-element registry; still_used lets ForEachActive
 * tell whether a slot it read ahead is still occupied.
 */
#include "obj/element_manager.h"

#include "obj/element_registry.h"

namespace Obj {

ElementManager::ElementManager(uint32_t order, uint32_t, uint32_t count) : order_(order), count_(count) {}

ElementManager::~ElementManager() {
  if (pool_ == nullptr || Mem::g_Manager == nullptr) return;
  leave_live_elements_in(pool_->GetFirstItemAddress(), pool_->GetLastItemAddress());
  // A pool made under an id that another pool held first cannot be named: it goes with the
  // memory manager.
  if (Mem::g_Manager->GetAllocator(pool_->GetId()) == pool_) Mem::g_Manager->DestroyAllocator(pool_->GetId());
}

void ElementManager::Initialize() {}

void ElementManager::Uninitialize() {}

void ElementManager::Reset() {
  if (pool_ == nullptr) return;
  // Entries leave before the blocks are freed, since no element destructor runs to remove them.
  leave_live_elements_in(pool_->GetFirstItemAddress(), pool_->GetLastItemAddress());
  pool_->Reset();
}

void ElementManager::CreateElementPool(checksum32 name, uint32_t size, const char* class_name) {
  if (Mem::g_Manager == nullptr) return;
  Mem::Pool* pool = Mem::g_Manager->CreatePool(Mem::g_Manager->GetRegion(Mem::region_main), name, size, count_,
                                               false, class_name, true);
  pool_ = static_cast<Mem::LinkedPool*>(pool);
}

bool ElementManager::still_used(int slot, const void* item) const {
  // Starting one slot before, GetNextItem lands on slot and returns item only if that slot still
  // holds that item.
  int probe = slot - 1;
  return pool_->GetNextItem(probe) == item && probe == slot;
}

}  // namespace Obj
