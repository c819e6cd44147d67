#include "menu/live_elements.h"

#include <unordered_map>

#include "menu/menu_element.h"

namespace Menu::LiveElements {
namespace {

std::unordered_map<unsigned int, Element*>& live() {
  static std::unordered_map<unsigned int, Element*> elements;
  return elements;
}

}  // namespace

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

Element* Any() { return live().empty() ? nullptr : live().begin()->second; }

std::size_t Count() { return live().size(); }

}  // namespace Menu::LiveElements
