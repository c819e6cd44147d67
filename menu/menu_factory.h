#pragma once
// The element types scripts name, and the class each makes.

#include "menu/menu_element.h"

namespace Menu {

// A new element of the type, not yet named or numbered; null for a type not in the table.
Element* ConstructElement(Element::Type type);

}  // namespace Menu
