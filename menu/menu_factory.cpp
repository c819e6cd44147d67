/*
 * Maps an element type checksum to a new element through a fixed table searched in order. Each
 * row's function heap-allocates a default-constructed element of its class.
 */
#include "menu/menu_factory.h"

#include "menu/menu_container.h"
#include "menu/menu_text.h"

namespace Menu {
namespace {

// Each instantiation gives one class a plain function pointer that a constexpr table row can hold.
template <class T>
Element* make() {
  return new T();
}

struct TypeRow {
  Element::Type type;
  Element* (*make)();
};

constexpr TypeRow kTypes[] = {
    {Names::kPanel, &make<Panel>},
    {Names::kPanelChoice, &make<PanelChoice>},
    {Names::kText, &make<Text>},
};

}  // namespace

Element* ConstructElement(Element::Type type) {
  for (const TypeRow& row : kTypes) {
    if (row.type == type) {
      return row.make();
    }
  }
  return nullptr;
}

}  // namespace Menu
