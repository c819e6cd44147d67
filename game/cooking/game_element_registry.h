#pragma once
// Every element type that an object description may name, registered once at engine
// start, right after the element factory and the object manager are up, from one table in
// registration order: the engine's types first, then the game's. No other code registers
// element types.

namespace Obj {

// The engine's element types: the table's first rows.
void s_register_zav_elements();
// The engine's element types, then the game's. A type registered already keeps its first
// registration, and a manager that cannot be made leaves its type out.
void RegisterGameElements();

struct ElementTypeCount {
  int registered = 0;
  int managed = 0;  // of those, the types with a manager of their own
};

// What the element factory holds now.
ElementTypeCount CountElementTypes();

}  // namespace Obj
