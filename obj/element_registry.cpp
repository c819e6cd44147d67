#include "obj/element_registry.h"

#include <cstdint>
#include <unordered_set>

namespace Obj {

namespace {

std::unordered_set<uintptr_t>& live_elements() {
  static std::unordered_set<uintptr_t> live;
  return live;
}

uintptr_t address_of(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace

void enter_live_element(const Element* element) { live_elements().insert(address_of(element)); }

void leave_live_element(const Element* element) { live_elements().erase(address_of(element)); }

void leave_live_elements_in(const void* first, const void* last) {
  const uintptr_t low = address_of(first);
  const uintptr_t high = address_of(last);
  std::erase_if(live_elements(), [=](uintptr_t address) { return address >= low && address <= high; });
}

bool is_live_element(const void* element) {
  return element != nullptr && live_elements().contains(address_of(element));
}

}  // namespace Obj
