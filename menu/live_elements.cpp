/*
 * Keeps one map from element id to element, created on first use. The menu code asks it whether a
 * pointer or id still names an element that exists.
 */
#include "menu/live_elements.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "menu/menu_element.h"

namespace Menu::LiveElements {
namespace {

std::unordered_map<unsigned int, Element*>& live() {
  static std::unordered_map<unsigned int, Element*> elements;
  return elements;
}

}  // namespace

// A second Enter under the same id replaces the earlier entry.
void Enter(Element* element) { live()[element->GetId()] = element; }

void Forget(const Element* element) {
  const auto found = live().find(element->GetId());
  if (found != live().end() && found->second == element) {
    live().erase(found);
  }
}

Element* Find(unsigned int id) {
  const auto found = live().find(id);
  return found == live().end() ? nullptr : found->second;
}

// Compares addresses across the whole map without reading through them, so a deleted pointer can
// be tested. The cost is linear in the number of live elements.
bool IsLive(const Element* element) {
  for (const auto& [id, live_element] : live()) {
    if (live_element == element) {
      return true;
    }
  }
  return false;
}

std::vector<unsigned int> IdsNewestFirst() {
  std::vector<unsigned int> ids;
  for (const auto& entry : live()) {
    ids.push_back(entry.first);
  }
  // Sorting in descending order puts the highest ids first, and those are the ids handed out last.
  std::sort(ids.begin(), ids.end(), std::greater<unsigned int>());
  return ids;
}

std::size_t Count() { return live().size(); }

}  // namespace Menu::LiveElements
